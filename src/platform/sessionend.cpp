/*
 * Gets unsaved state written before the session, the machine or the process ends, by calling one
 * save callback from several triggers. For sleep and shutdown it holds a logind delay lock, saves
 * when the warning arrives and then closes the lock; after waking it asks for a new one. Qt's
 * session and quit signals and a process exit handler cover the other endings. The callback may
 * run more than once in a run, so it has to tolerate repeated saving.
 */
#include "platform/sessionend.h"

#include "core/protocollog.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QSessionManager>
#include <QThread>

#include <cstdlib>

namespace {

const char kService[] = "org.freedesktop.login1";
const char kPath[] = "/org/freedesktop/login1";
const char kManager[] = "org.freedesktop.login1.Manager";

// The one armed object; the exit handler cannot take an argument.
SessionEnd* g_armed = nullptr;

// The pointer is cleared before saving, so the handler acts at most once for each arming, even if
// the save itself leads back here.
void saveOnExit()
{
    SessionEnd* armed = g_armed;
    g_armed = nullptr;
    if (!armed)
        return;
    // The objects belong to the GUI thread; an exit() from another thread saves nothing
    // rather than racing it.
    if (QThread::currentThread() != armed->thread()) {
        logLine(QStringLiteral("Sitzungsende: Programmende aus einem anderen Thread, nichts gesichert"), 'F');
        return;
    }
    armed->save(SessionEnd::Moment::AbruptExit);
}

QString momentText(SessionEnd::Moment moment)
{
    switch (moment) {
    case SessionEnd::Moment::SleepOrShutdown:
        return QStringLiteral("Ruhezustand oder Herunterfahren");
    case SessionEnd::Moment::SessionSave:
        return QStringLiteral("Ende der Sitzung");
    case SessionEnd::Moment::AbruptExit:
        return QStringLiteral("Programmende ohne Herunterfahren (Verbindung zur Anzeige verloren?)");
    }
    return QString();
}

} // namespace

// QDBusConnection has no default constructor, so a placeholder is needed until watchLogind
// supplies the real bus.
SessionEnd::SessionEnd(Save save, QObject* parent)
    : QObject(parent)
    , m_save(std::move(save))
    , m_bus(QString())
{ }

// Disarming comes first, so that the exit handler cannot reach a destroyed object.
SessionEnd::~SessionEnd()
{
    disarm();
    releaseInhibitor();
}

// Later calls do nothing once watching has begun. Without a connected bus m_watching stays false,
// so a later call may try again. The signals are subscribed before the lock is requested, so no
// warning is missed while it is held.
void SessionEnd::watchLogind(const QDBusConnection& bus)
{
    if (m_watching)
        return;
    m_bus = bus;
    if (!m_bus.isConnected()) {
        logLine(QStringLiteral("Sitzungsende: kein Systembus, Herunterfahren wird nicht aufgeschoben"), 'D');
        emit inhibitorUnavailable();
        return;
    }
    m_watching = true;
    const QString service = QString::fromLatin1(kService);
    const QString path = QString::fromLatin1(kPath);
    const QString manager = QString::fromLatin1(kManager);
    // This connect overload takes the slot as text, so a renamed slot or a changed bool argument
    // fails only at run time, not in the compiler.
    m_bus.connect(service, path, manager, QStringLiteral("PrepareForShutdown"), this, SLOT(onPrepareForShutdown(bool)));
    m_bus.connect(service, path, manager, QStringLiteral("PrepareForSleep"), this, SLOT(onPrepareForSleep(bool)));
    takeInhibitor();
}

// Does nothing without a QGuiApplication. A session end that also quits the program saves twice,
// once for each signal.
void SessionEnd::watchApplication()
{
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::commitDataRequest, this, &SessionEnd::onCommitDataRequest);
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { save(Moment::SessionSave); });
    }
}

void SessionEnd::armExitHook()
{
    // An exit handler cannot be removed, so it is registered once per process and finds its object
    // through g_armed. A failed registration is not repeated. With several objects the last one
    // armed wins.
    static const bool registered = std::atexit(saveOnExit) == 0;
    if (!registered) {
        logLine(QStringLiteral("Sitzungsende: Sicherung beim Programmende nicht eingerichtet"), 'F');
        return;
    }
    g_armed = this;
}

// Leaves the pointer alone when another object has been armed since.
void SessionEnd::disarm()
{
    if (g_armed == this)
        g_armed = nullptr;
}

void SessionEnd::save(Moment moment)
{
    logLine(QStringLiteral("Sitzungsende: %1, Stand wird gesichert").arg(momentText(moment)), 'D');
    if (m_save)
        m_save(moment);
}

// Does nothing while a request is pending or a lock is held, so there is at most one lock. The
// call is asynchronous and does not block the GUI thread while logind answers.
void SessionEnd::takeInhibitor()
{
    if (m_asking || m_inhibitor.isValid() || !m_bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService),
                                                       QString::fromLatin1(kPath),
                                                       QString::fromLatin1(kManager),
                                                       QStringLiteral("Inhibit"));
    // In delay mode logind waits only for a limited time, so a save that takes too long is
    // overtaken by the shutdown.
    call << QStringLiteral("sleep:shutdown") << QStringLiteral("TEV Online")
         << QStringLiteral("Offline-Buchungen und Einstellungen sichern") << QStringLiteral("delay");
    m_asking = true;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        m_asking = false;
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
        if (reply.isError() || !reply.value().isValid()) {
            // Once per run: a machine without logind says so at every wake-up otherwise.
            if (!m_noLogindLogged)
                logLine(QStringLiteral("Sitzungsende: logind nicht erreichbar (%1), Herunterfahren wird nicht "
                                       "aufgeschoben")
                            .arg(reply.isError() ? reply.error().name() : QStringLiteral("kein Dateideskriptor")),
                        'D');
            m_noLogindLogged = true;
            emit inhibitorUnavailable();
            return;
        }
        // Granted only after the machine began to go down: keeping it would hold it up.
        if (m_goingDown)
            return;
        // The stored copy keeps the descriptor, and with it the lock, open after the reply is
        // gone.
        m_inhibitor = reply.value();
        emit inhibitorTaken();
    });
}

void SessionEnd::releaseInhibitor()
{
    if (!m_inhibitor.isValid())
        return;
    // Closing our copy of the descriptor is what tells logind to go on.
    m_inhibitor = QDBusUnixFileDescriptor();
    emit inhibitorReleased();
}

void SessionEnd::onPrepareForShutdown(bool starting)
{
    prepare(starting);
}

void SessionEnd::onPrepareForSleep(bool starting)
{
    prepare(starting);
}

// The flag is set first, so that a lock granted late is recognised and dropped. Saving must finish
// before the release, because the machine may go down as soon as the lock is closed. If it wakes
// while a request is still pending, no second one is sent and the pending answer is kept.
void SessionEnd::prepare(bool starting)
{
    m_goingDown = starting;
    // false: awake again, or the shutdown was called off.
    if (!starting) {
        takeInhibitor();
        return;
    }
    save(Moment::SleepOrShutdown);
    releaseInhibitor();
}

void SessionEnd::onCommitDataRequest(QSessionManager& manager)
{
    Q_UNUSED(manager)
    save(Moment::SessionSave);
}
