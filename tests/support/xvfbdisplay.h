#pragma once

#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace rt750test {

// An X server of its own on a free display, optionally with openbox on it, for what the
// offscreen platform cannot show. It needs no application object, so a process can start
// it before its own QApplication connects; both servers end with the object, and with
// this process should it crash.
class XvfbDisplay
{
public:
    struct Options
    {
        QSize screen{1280, 1024};
        int dpi = 0; // 0: Xvfb's own
        bool windowManager = false;
        // The desktop's font and scale setting, Xft.dpi in the root window's resources
        // (as xrdb writes it); 0: none.
        int xftDpi = 0;
    };

    XvfbDisplay() = default;
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // True once the server (and the manager) answer. Otherwise missing() names a program
    // that is not installed (the caller skips), or error() says what did not start.
    bool start(const Options& options);
    bool start() { return start(Options()); }
    void stop();

    QString missing() const { return m_missing; }
    QString error() const { return m_error; }
    QString display() const { return m_display; } // ":N"

    // base with DISPLAY and QT_QPA_PLATFORM=xcb set, for a child process on this display.
    QProcessEnvironment environment(QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) const;
    // The same for this process; before its application object exists.
    void useInThisProcess() const;

private:
    bool fail(const QString& error);
    bool startServer(const QString& program, const Options& options);
    bool startManager(const QString& program, const QString& probe);
    bool setXftDpi(int dpi);

    pid_t m_server = -1;
    pid_t m_manager = -1;
    QString m_display;
    QString m_missing;
    QString m_error;
};

// How a test program runs its cases again on a display of its own.
struct XvfbRerun
{
    XvfbDisplay::Options display;
    // Set to "1" for the second run, which sees it and runs the cases.
    const char* childVariable = "RT750_XVFB_CHILD";
    // Under dbus-run-session: a session bus of its own, none of the user's.
    bool ownSessionBus = false;
    // More variables for the second run, "NAME=value" each.
    QStringList environment;
};

// Starts the display, then this program again there with the same arguments; that run's
// exit code is ours, 0 with a skip message when a program is missing. It makes its own
// application object: call it from main() before there is one.
int rerunUnderXvfb(int argc, char** argv, const XvfbRerun& rerun);

} // namespace rt750test

// main() of a test that runs its cases on a display of its own: the first run starts the
// display and the program again there; that run runs TestClass as RT750_TEST_MAIN would,
// whose main() is a plain function inside the namespace. Needs support/testhome.h.
#define RT750_XVFB_TEST_MAIN(TestClass, rerunOptions)                                                                  \
    namespace rt750xvfbrun {                                                                                           \
    RT750_TEST_MAIN(TestClass)                                                                                         \
    }                                                                                                                  \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        const rt750test::XvfbRerun rerun = rerunOptions;                                                               \
        if (!qEnvironmentVariableIsSet(rerun.childVariable))                                                           \
            return rt750test::rerunUnderXvfb(argc, argv, rerun);                                                       \
        return rt750xvfbrun::main(argc, argv);                                                                         \
    }
