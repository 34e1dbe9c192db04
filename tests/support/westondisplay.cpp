/*
 * Runs a headless weston as a child process on a socket in a temporary folder and hands clients
 * the environment that leads to it. start() first looks for the weston program and Qt's Wayland
 * plugin, then launches weston and polls until the socket file exists. Failures after those two
 * checks go through fail(), which also ends the process. rerunUnderWeston() puts this together: it
 * starts the compositor and runs the same program again with childVariable set. main() must test
 * that variable before calling it, or each run would start another.
 */
#include "westondisplay.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QStandardPaths>
#include <QTextStream>
#include <QThread>

namespace rt750test {

namespace {

// Applies twice in start(), to the launch and again to the wait for the socket, so a failing start
// can take up to 40 seconds.
const int kStartTimeoutMs = 20000;
const char* const kSocketName = "rt750-test";

} // namespace

WestonDisplay::~WestonDisplay()
{
    stop();
}

bool WestonDisplay::fail(const QString& error)
{
    // stop() leaves m_error and m_missing alone, so the message is still there for the caller
    // after the process has ended.
    m_error = error;
    stop();
    return false;
}

QString WestonDisplay::socketPath() const
{
    // This matches the socket weston creates because start() gives weston the same name and sets
    // its XDG_RUNTIME_DIR to m_runtime.
    return m_runtime.filePath(QLatin1String(kSocketName));
}

bool WestonDisplay::start()
{
    stop();
    m_missing.clear();
    m_error.clear();
    const QString program = QStandardPaths::findExecutable(QStringLiteral("weston"));
    if (program.isEmpty()) {
        // A filled m_missing is what separates a skip from a failure: rerunUnderWeston() returns 0
        // when it is set and 1 when only m_error is.
        m_missing = QStringLiteral("weston");
        m_error = QStringLiteral("weston is not installed");
        return false;
    }
    const QString plugin
        = QLibraryInfo::location(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms/libqwayland-generic.so");
    if (!QFileInfo::exists(plugin)) {
        m_missing = QStringLiteral("qtwayland5");
        m_error = QStringLiteral("Qt's Wayland platform (qtwayland5) is not installed");
        return false;
    }
    if (!m_runtime.isValid())
        return fail(QStringLiteral("no runtime folder for weston"));
    // The runtime folder is private, as a session's is; weston refuses any other.
    QFile::setPermissions(m_runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    // Without these two variables weston does not learn of the display of the session the test was
    // started from.
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("DISPLAY"));
    m_weston.setProcessEnvironment(env);
    m_weston.setProcessChannelMode(QProcess::MergedChannels);
    // The merged output goes to a file, so no pipe has to be drained while weston runs, and the
    // text can be quoted if the socket never appears.
    m_weston.setStandardOutputFile(m_runtime.filePath(QStringLiteral("weston.log")));
    // No shell's panel, lock screen or idle blanking: only the windows of the client.
    m_weston.start(program,
                   {QStringLiteral("--backend=headless-backend.so"),
                    QStringLiteral("--socket=%1").arg(QLatin1String(kSocketName)),
                    QStringLiteral("--idle-time=0"),
                    QStringLiteral("--width=1280"),
                    QStringLiteral("--height=1024")});
    if (!m_weston.waitForStarted(kStartTimeoutMs))
        return fail(QStringLiteral("weston did not start"));
    // The socket appears once weston accepts clients.
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!deadline.hasExpired()) {
        if (QFileInfo(socketPath()).exists())
            return true;
        // No event loop runs here, so state() alone would not notice that weston has exited. The
        // wait of 0 ms lets QProcess check without blocking, and an early exit ends the loop at
        // once instead of after the full timeout.
        if (m_weston.state() != QProcess::Running || m_weston.waitForFinished(0))
            break;
        QThread::msleep(20);
    }
    QFile log(m_runtime.filePath(QStringLiteral("weston.log")));
    const QString output = log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString();
    return fail(QStringLiteral("weston did not open its socket:\n") + output);
}

void WestonDisplay::stop()
{
    // Makes stop() harmless before the first start and when repeated, as start(), fail() and the
    // destructor all call it.
    if (m_weston.state() == QProcess::NotRunning)
        return;
    m_weston.terminate();
    // weston gets 5 seconds to end by itself before it is killed. The second wait collects the
    // killed process.
    if (!m_weston.waitForFinished(5000)) {
        m_weston.kill();
        m_weston.waitForFinished(5000);
    }
}

QProcessEnvironment WestonDisplay::environment(QProcessEnvironment base) const
{
    base.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    base.insert(QStringLiteral("WAYLAND_DISPLAY"), socketPath());
    base.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    // Nothing to fall back to: a client that reached an X server would prove nothing.
    base.remove(QStringLiteral("DISPLAY"));
    base.remove(QStringLiteral("XAUTHORITY"));
    return base;
}

int rerunUnderWeston(int argc, char** argv, const char* childVariable)
{
    // QProcess, applicationFilePath() and arguments() below rely on this object. The second run
    // builds its own in its own process.
    QCoreApplication app(argc, argv);
    WestonDisplay weston;
    if (!weston.start()) {
        if (!weston.missing().isEmpty()) {
            QTextStream(stdout) << "SKIP   : " << weston.error() << '\n';
            return 0;
        }
        QTextStream(stderr) << weston.error() << '\n';
        return 1;
    }
    QProcessEnvironment env = weston.environment();
    env.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    // Under the leak checker: the EGL driver's allocations are known by their whole stack
    // only (its own frames have no frame pointers).
    const QString sanitizer = QStringLiteral("ASAN_OPTIONS");
    // Options already set are kept and the new one is appended: "detect_leaks=1" becomes
    // "detect_leaks=1:fast_unwind_on_malloc=0". Without the variable nothing is added.
    if (env.contains(sanitizer))
        env.insert(sanitizer, env.value(sanitizer) + QStringLiteral(":fast_unwind_on_malloc=0"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), app.arguments().mid(1));
    child.waitForFinished(240000);
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : 1;
}

} // namespace rt750test
