#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace rt750test {

// A Wayland compositor of its own: weston's headless backend on a socket in a private
// runtime folder, for what a Wayland session does differently from X11 (the compositor,
// not the program, places top-level windows). It ends with the object.
class WestonDisplay
{
public:
    WestonDisplay() = default;
    ~WestonDisplay();
    WestonDisplay(const WestonDisplay&) = delete;
    WestonDisplay& operator=(const WestonDisplay&) = delete;

    // True once the compositor's socket is there. Otherwise missing() names what is not
    // installed (the caller skips), or error() says what did not start.
    bool start();
    void stop();

    QString missing() const { return m_missing; }
    QString error() const { return m_error; }
    // The socket's full path; Wayland clients take it as WAYLAND_DISPLAY.
    QString socketPath() const;

    // base for a client of this compositor only: Qt's Wayland platform, no X display.
    QProcessEnvironment environment(QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) const;

private:
    bool fail(const QString& error);

    QTemporaryDir m_runtime;
    QProcess m_weston;
    QString m_missing;
    QString m_error;
};

// Starts the compositor, then this program again as its client with the same arguments
// and childVariable set to "1"; that run's exit code is ours, 0 with a skip message when
// weston or Qt's Wayland platform is not installed. Call it from main() before there is
// an application object.
int rerunUnderWeston(int argc, char** argv, const char* childVariable);

} // namespace rt750test
