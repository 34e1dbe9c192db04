/*
 * Shows desktop notifications through D-Bus calls and ties the ids the service hands out to the
 * caller's named slots. Each show() gives its slot a new serial and sends Notify without waiting;
 * the reply handler records the id only while that serial is still the slot's latest. Incoming
 * signals carry just the id, so they are matched against the recorded ids, and those matching none
 * are held until a reply names theirs.
 */
#include "platform/notifications.h"

#include "core/protocollog.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QGuiApplication>
#include <QVariantMap>

namespace {

const char kService[] = "org.freedesktop.Notifications";
const char kPath[] = "/org/freedesktop/Notifications";
const char kInterface[] = "org.freedesktop.Notifications";

QDBusMessage call(const char* method)
{
    return QDBusMessage::createMethodCall(
        QLatin1String(kService), QLatin1String(kPath), QLatin1String(kInterface), QLatin1String(method));
}

} // namespace

QDBusConnection desktopSessionBus()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A session bus counts as present when its address is set or its socket exists in the runtime
    // directory. Otherwise the connection is built from a name under which nothing was opened, so
    // isConnected() is false.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
        && (runtime.isEmpty() || !QFileInfo::exists(runtime + QStringLiteral("/bus"))))
        return QDBusConnection(QStringLiteral("rt750-no-session-bus"));
    return QDBusConnection::sessionBus();
}

Notifications::Notifications(QObject* parent)
    : QObject(parent)
    , m_bus(desktopSessionBus())
{
    if (!m_bus.isConnected())
        return;
    m_bus.connect(QLatin1String(kService),
                  QLatin1String(kPath),
                  QLatin1String(kInterface),
                  QStringLiteral("ActionInvoked"),
                  this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(QLatin1String(kService),
                  QLatin1String(kPath),
                  QLatin1String(kInterface),
                  QStringLiteral("NotificationClosed"),
                  this,
                  SLOT(onNotificationClosed(uint, uint)));
}

Notifications::~Notifications() = default;

void Notifications::show(
    const QString& slot, const QString& summary, const QString& body, const QStringList& actions, int timeoutMs)
{
    if (!m_bus.isConnected()) {
        if (!m_failureLogged)
            logLine(QStringLiteral("Benachrichtigungen: kein Sitzungsbus"), 'D');
        m_failureLogged = true;
        return;
    }
    QVariantMap hints;
    const QString desktopEntry = QGuiApplication::desktopFileName();
    if (!desktopEntry.isEmpty())
        hints.insert(QStringLiteral("desktop-entry"), desktopEntry);
    QDBusMessage message = call("Notify");
    // The recorded id asks the service to replace that notification; 0 asks for a new one. The
    // argument types form the D-Bus signature, hence the explicit qint32.
    message << QGuiApplication::applicationDisplayName() << m_ids.value(slot, 0u) << desktopEntry << summary << body
            << actions << hints << qint32(timeoutMs);
    const quint64 serial = ++m_nextSerial;
    m_serials.insert(slot, serial);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, slot, serial](QDBusPendingCallWatcher* w) {
        onNotifyFinished(w, slot, serial);
    });
}

void Notifications::onNotifyFinished(QDBusPendingCallWatcher* watcher, const QString& slot, quint64 serial)
{
    watcher->deleteLater();
    const QDBusPendingReply<uint> reply = *watcher;
    if (reply.isError()) {
        if (!m_failureLogged)
            logLine(QStringLiteral("Benachrichtigungen: %1").arg(reply.error().message()), 'D');
        m_failureLogged = true;
        return;
    }
    m_failureLogged = false;
    const uint id = reply.value();
    // Two quick shows in an empty slot both send 0. If the first reply brings id 7, its serial is
    // outdated and 7 is not the slot's id, so 7 is closed. Had both replaced a recorded 7, the ids
    // match and it stays.
    if (m_serials.value(slot) != serial) {
        // A later show() or a close() for the slot went out before this one was answered.
        m_early.remove(id);
        if (m_ids.value(slot) != id) {
            QDBusMessage message = call("CloseNotification");
            message << id;
            m_bus.asyncCall(message);
        }
        return;
    }
    // Recorded before the replay: the handlers look the slot up by id and would otherwise put the
    // signals back into m_early.
    m_ids.insert(slot, id);
    for (const EarlySignal& early : m_early.take(id)) {
        if (early.closed)
            onNotificationClosed(id, 0);
        else
            onActionInvoked(id, early.action);
    }
}

void Notifications::keepEarly(uint id, const EarlySignal& signal)
{
    // The bus also carries other programs' notifications: a bounded memory of them.
    constexpr int kMostKept = 32;
    // The limit counts ids: with 32 held, a signal for another one empties the table first.
    if (m_early.size() >= kMostKept && !m_early.contains(id))
        m_early.clear();
    m_early[id].append(signal);
}

void Notifications::close(const QString& slot)
{
    // The new serial outdates a Notify still awaiting its reply, so that notification is closed
    // when its id arrives.
    m_serials.insert(slot, ++m_nextSerial);
    // Taken out before the service reports the closing, which then finds no slot and emits no
    // closed().
    const uint id = m_ids.take(slot);
    if (id == 0 || !m_bus.isConnected())
        return;
    QDBusMessage message = call("CloseNotification");
    message << id;
    m_bus.asyncCall(message);
}

bool Notifications::isShown(const QString& slot) const
{
    return m_ids.contains(slot);
}

void Notifications::onActionInvoked(uint id, const QString& action)
{
    // key() gives an empty string for an unknown id, so slot names must not be empty.
    const QString slot = m_ids.key(id);
    if (slot.isEmpty()) {
        keepEarly(id, {false, action});
        return;
    }
    emit actionInvoked(slot, action);
}

void Notifications::onNotificationClosed(uint id, uint)
{
    const QString slot = m_ids.key(id);
    if (slot.isEmpty()) {
        keepEarly(id, {true, QString()});
        return;
    }
    // Removed before the signal, so a receiver sees isShown() false and can show in the slot
    // afresh.
    m_ids.remove(slot);
    emit closed(slot);
}
