/*
 * Answers a program's tray and notification calls from objects inside the test process and keeps
 * what was sent for the test to read. DBusStandIn::start creates the subclass's object in a
 * separate thread and publishes it on the bus; stop withdraws and deletes it there. The test reads
 * the records from its own thread, so the object's mutex guards them, while signals a test asks
 * for are posted to the object's thread. The records live in that object and are gone after stop.
 */
#include "support/dbusstandins.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QMetaObject>
#include <QMutexLocker>

namespace rt750test {

namespace {

// The class is exported with ExportAllContents, so the names of its properties, slots and signals
// are the D-Bus interface itself; renaming one changes what clients can call.
class Watcher : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    // Constant true, so a client that looks for a tray host before registering its icon finds one.
    bool isHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const
    {
        // Called for the D-Bus property in the object's thread and through registeredItems from
        // the test's thread.
        QMutexLocker lock(&mutex);
        return registered;
    }

    mutable QMutex mutex;
    QStringList registered;

public slots:
    void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message)
    {
        // An item may register by path; then its sender names it.
        const QString name = service.startsWith(QLatin1Char('/')) ? message.service() : service;
        {
            // The inner block frees the mutex before the signal goes out, so a slot connected to
            // it could call items() without a deadlock.
            QMutexLocker lock(&mutex);
            registered.append(name);
        }
        emit StatusNotifierItemRegistered(name);
    }
    void RegisterStatusNotifierHost(const QString&) { }

signals:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();
};

// Plays the notification server. As in the watcher, slots and signals form the exported interface,
// so their signatures must keep the argument order and types of the D-Bus specification.
class NotificationService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    mutable QMutex mutex;
    QList<RecordedNotification> notifications;
    QList<uint> closes;
    uint lastId = 0;
    // Sent from inside Notify, so they reach the client before Notify's reply.
    bool dismissAtOnce = false;

public slots:
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
    uint Notify(const QString& appName,
                uint replacesId,
                const QString&,
                const QString& summary,
                const QString& body,
                const QStringList& actions,
                const QVariantMap& hints,
                int timeout)
    {
        QMutexLocker lock(&mutex);
        RecordedNotification n;
        // An id of 0 means a new notification, which is why numbering starts at 1. Two new ones
        // get 1 and 2; a call replacing 1 then keeps id 1 and lastId stays at 2.
        n.id = replacesId != 0 ? replacesId : ++lastId;
        n.replacesId = replacesId;
        n.appName = appName;
        n.summary = summary;
        n.body = body;
        n.actions = actions;
        n.hints = hints;
        n.timeout = timeout;
        // A replacement is appended too and does not overwrite the earlier entry, so the list
        // holds one entry per call.
        notifications.append(n);
        if (dismissAtOnce)
            emit NotificationClosed(n.id, 2);
        return n.id;
    }
    void CloseNotification(uint id)
    {
        {
            QMutexLocker lock(&mutex);
            closes.append(id);
        }
        // Reason 3 stands for a close requested by this call, unlike 2 for the user. The id is not
        // looked up, so an unknown one gets the signal as well.
        emit NotificationClosed(id, 3);
    }
    // The return value is the first D-Bus result, and the three reference parameters become the
    // further ones.
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion)
    {
        vendor = QStringLiteral("rt750 tests");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("stand-in");
    }

signals:
    void NotificationClosed(uint id, uint reason);
    void ActionInvoked(uint id, const QString& actionKey);
};

int g_connections = 0;

} // namespace

DBusStandIn::DBusStandIn(const QString& service, const QString& path)
    : m_service(service)
    , m_path(path)
    , m_connectionName(QStringLiteral("rt750-standin-%1").arg(++g_connections))
{ }

DBusStandIn::~DBusStandIn()
{
    stop();
}

bool DBusStandIn::start()
{
    if (m_object)
        return true;
    m_context = new QObject;
    // The context object gives invokeMethod a target in the new thread; the lambdas below run
    // wherever it lives.
    m_context->moveToThread(&m_thread);
    m_thread.start();
    bool ok = false;
    QObject* created = nullptr;
    // The blocking call waits for the lambda, which makes it sound to capture locals by reference.
    // Calling start or stop from m_thread itself would deadlock.
    QMetaObject::invokeMethod(
        m_context,
        [&] {
            QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName);
            created = createObject();
            // The service name comes last, so a client that sees the name also finds the object.
            // It fails if another owner holds the name.
            ok = bus.isConnected() && bus.registerObject(m_path, created, QDBusConnection::ExportAllContents)
                && bus.registerService(m_service);
        },
        Qt::BlockingQueuedConnection);
    // Stored even after a failure, because stop takes the object to delete from here.
    m_object = created;
    if (!ok)
        stop();
    return ok;
}

void DBusStandIn::stop()
{
    // Tests the thread, not m_object, so a failed start is cleaned up too and a repeated stop does
    // nothing.
    if (!m_thread.isRunning())
        return;
    QObject* object = m_object;
    m_object = nullptr;
    QMetaObject::invokeMethod(
        m_context,
        [&] {
            QDBusConnection bus(m_connectionName);
            bus.unregisterService(m_service);
            bus.unregisterObject(m_path);
            // Deleted in the thread it lives in, and only after it has been taken off the bus.
            delete object;
            QDBusConnection::disconnectFromBus(m_connectionName);
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    delete m_context; // its thread has ended
    m_context = nullptr;
}

TrayHostStandIn::TrayHostStandIn()
    : DBusStandIn(QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"))
{ }

// Stops while the derived part still exists; the base destructor's own stop then finds the thread
// ended and returns.
TrayHostStandIn::~TrayHostStandIn()
{
    stop();
}

QObject* TrayHostStandIn::createObject()
{
    return new Watcher;
}

QStringList TrayHostStandIn::registeredItems() const
{
    auto* watcher = static_cast<Watcher*>(object());
    return watcher ? watcher->items() : QStringList();
}

NotificationStandIn::NotificationStandIn()
    : DBusStandIn(QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"))
{ }

NotificationStandIn::~NotificationStandIn()
{
    stop();
}

QObject* NotificationStandIn::createObject()
{
    return new NotificationService;
}

QList<RecordedNotification> NotificationStandIn::notifications() const
{
    auto* service = static_cast<NotificationService*>(object());
    if (!service)
        return {};
    // Held while the return value is copied, as Notify may be appending in the other thread.
    QMutexLocker lock(&service->mutex);
    return service->notifications;
}

QList<uint> NotificationStandIn::closeCalls() const
{
    auto* service = static_cast<NotificationService*>(object());
    if (!service)
        return {};
    QMutexLocker lock(&service->mutex);
    return service->closes;
}

void NotificationStandIn::invokeAction(uint id, const QString& action)
{
    // The service lives in another thread, so the lambda is queued and this returns before the
    // signal is sent; a test has to wait for its effect.
    if (auto* service = static_cast<NotificationService*>(object()))
        QMetaObject::invokeMethod(service, [service, id, action] { emit service->ActionInvoked(id, action); });
}

void NotificationStandIn::setDismissAtOnce(bool atOnce)
{
    // Takes effect at once for Notify calls that start afterwards, without a detour through the
    // event loop.
    if (auto* service = static_cast<NotificationService*>(object())) {
        QMutexLocker lock(&service->mutex);
        service->dismissAtOnce = atOnce;
    }
}

void NotificationStandIn::dismiss(uint id)
{
    // Queued like invokeAction, and not entered in closeCalls, which holds only what clients asked
    // for.
    if (auto* service = static_cast<NotificationService*>(object()))
        QMetaObject::invokeMethod(service, [service, id] { emit service->NotificationClosed(id, 2); });
}

} // namespace rt750test

#include "dbusstandins.moc"
