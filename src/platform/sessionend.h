#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

#include <functional>

class QSessionManager;

// Saves the run's state before the session, the machine or the display goes away.
//
// - Sleep and shutdown: a delay inhibitor of logind ("sleep:shutdown", mode "delay") on
//   the system bus keeps the machine waiting until the state is saved; the inhibitor is
//   released right after, and taken again when the machine wakes up or the shutdown was
//   called off. Without a system bus or logind nothing happens but one log line.
// - The desktop session's end: its save request and the application's aboutToQuit.
// - The display going away: Qt's X11 plugin ends the process with exit() when the
//   connection to the X server breaks, so neither the event loop's return nor aboutToQuit
//   comes; the process's exit handlers still run, on the GUI thread, with every object
//   alive. One of them saves unless the normal shutdown has been reached (disarm()).
class SessionEnd : public QObject
{
    Q_OBJECT

public:
    enum class Moment
    {
        SleepOrShutdown,
        SessionSave, // the session manager's request or aboutToQuit
        AbruptExit, // exit() without the normal shutdown: no dialogs, no display
    };
    using Save = std::function<void(Moment)>;

    explicit SessionEnd(Save save, QObject* parent = nullptr);
    ~SessionEnd() override;

    // Asks logind for the inhibitor (without waiting for the answer) and listens for its
    // PrepareForShutdown and PrepareForSleep signals.
    void watchLogind(const QDBusConnection& bus = QDBusConnection::systemBus());
    // The session manager's save request and aboutToQuit.
    void watchApplication();
    // From here on an exit() of the process saves first; disarm() ends that.
    void armExitHook();
    void disarm();

    bool holdsInhibitor() const { return m_inhibitor.isValid(); }

    // Runs the save now (for the exit handler and tests).
    void save(Moment moment);

signals:
    void inhibitorTaken();
    void inhibitorReleased();
    // No system bus, or logind did not grant the inhibitor.
    void inhibitorUnavailable();

private slots:
    void onPrepareForShutdown(bool starting);
    void onPrepareForSleep(bool starting);

private:
    void takeInhibitor();
    void releaseInhibitor();
    void prepare(bool starting);
    void onCommitDataRequest(QSessionManager& manager);

    Save m_save;
    QDBusConnection m_bus;
    QDBusUnixFileDescriptor m_inhibitor;
    bool m_watching = false;
    bool m_asking = false;
    bool m_goingDown = false;
    bool m_noLogindLogged = false;
};
