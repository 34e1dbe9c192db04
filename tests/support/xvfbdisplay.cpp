/*
 * Runs a private Xvfb, and openbox if asked, as directly forked children, so that no application
 * object is needed. start() finds the programs, launches the server and reads its display number
 * from a pipe; the manager and the Xft.dpi setting come after that, because they reach the server
 * through environment(), which uses m_display. spawn(), readFrom() and endProcess() do the process
 * work for these steps. rerunUnderXvfb() starts such a display and runs the program again on it,
 * with childVariable telling the second run to go on to its cases.
 */
#include "xvfbdisplay.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTextStream>
#include <QThread>

#include <vector>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace rt750test {

namespace {

const int kStartTimeoutMs = 20000;

// Everything is prepared before fork: the child only calls what is safe after a fork
// of a threaded process. outputFd, when given, becomes the child's standard output;
// keepFd stays open across exec.
pid_t spawn(const QString& program,
            const QStringList& arguments,
            const QProcessEnvironment& environment,
            int outputFd = -1,
            int keepFd = -1)
{
    const QByteArray path = program.toLocal8Bit();
    QList<QByteArray> argBytes{path};
    for (const QString& a : arguments)
        argBytes.append(a.toLocal8Bit());
    QList<QByteArray> envBytes;
    for (const QString& e : environment.toStringList())
        envBytes.append(e.toLocal8Bit());
    // argv and envp hold pointers into argBytes and envBytes, so both lists must stay alive and
    // unchanged until execve. The loops go by reference to get the lists' own bytes, not those of
    // a copy.
    std::vector<char*> argv;
    for (QByteArray& a : argBytes)
        argv.push_back(a.data());
    // execve finds the end of both arrays by a null pointer.
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (QByteArray& e : envBytes)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);

    const pid_t pid = ::fork();
    // The child asks for SIGTERM on its parent's death, so it ends even when no destructor runs.
    // Linux ties this to the thread that forked: call start() from a thread that lives as long as
    // the display is needed.
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // dup2 does not carry over close-on-exec, so the new standard input and output survive
        // execve while devNull itself closes. Standard error stays that of the test, which keeps
        // the servers' messages visible.
        if (devNull >= 0) {
            ::dup2(devNull, STDIN_FILENO);
            if (outputFd < 0)
                ::dup2(devNull, STDOUT_FILENO);
        }
        if (outputFd >= 0)
            ::dup2(outputFd, STDOUT_FILENO);
        // The flag is cleared in the child alone. In the parent it stays set, so other programs
        // started from there do not inherit the descriptor.
        if (keepFd >= 0)
            ::fcntl(keepFd, F_SETFD, 0);
        ::execve(path.constData(), argv.data(), envp.data());
        ::_exit(127);
    }
    if (devNull >= 0)
        ::close(devNull);
    // Negative only when fork failed. A failed execve shows up later: the exit code 127 makes
    // setXftDpi() fail, and the closed pipe gives startServer() an empty number.
    return pid;
}

// Reads fd until it closes, a newline arrives (untilNewline) or the deadline passes.
QByteArray readFrom(int fd, bool untilNewline, const QDeadlineTimer& deadline)
{
    QByteArray text;
    pollfd wait{fd, POLLIN, 0};
    // The text is gathered over several reads because a number may arrive in pieces, such as "1"
    // and then "2\n". A poll that times out or fails ends the loop, and what has arrived so far is
    // returned.
    while (!(untilNewline && text.contains('\n')) && !deadline.hasExpired()
           && ::poll(&wait, 1, int(qMax<qint64>(1, deadline.remainingTime()))) > 0) {
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // 0 is the end of the stream, which comes only when no process holds the write end any
        // more. Callers therefore close their own copy of it before they read.
        if (n <= 0)
            break;
        text.append(buffer, int(n));
    }
    return text;
}

void endProcess(pid_t& pid)
{
    // This guard is vital: kill() with -1 would signal every process the user may signal, and with
    // 0 the whole process group.
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    QDeadlineTimer deadline(5000);
    // waitpid gives 0 while the child runs. Its pid (now collected) or -1 (no such child) ends the
    // loop.
    while (::waitpid(pid, nullptr, WNOHANG) == 0) {
        if (deadline.hasExpired()) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            break;
        }
        QThread::msleep(10);
    }
    // Through the reference this resets the caller's member, so a second stop() cannot signal a
    // stranger that got the same pid.
    pid = -1;
}

} // namespace

XvfbDisplay::~XvfbDisplay()
{
    stop();
}

bool XvfbDisplay::fail(const QString& error)
{
    // m_missing is kept, so setXftDpi() can name a missing program and still clean up through
    // here.
    m_error = error;
    stop();
    return false;
}

bool XvfbDisplay::start(const Options& options)
{
    stop();
    m_missing.clear();
    m_error.clear();
    // The order counts: programs is filled in the same order, and below 0 is Xvfb, 1 openbox and 2
    // xprop.
    QStringList needed{QStringLiteral("Xvfb")};
    if (options.windowManager)
        needed << QStringLiteral("openbox") << QStringLiteral("xprop");
    QStringList programs;
    for (const QString& name : needed) {
        programs.append(QStandardPaths::findExecutable(name));
        if (programs.last().isEmpty()) {
            m_missing = name;
            m_error = QStringLiteral("%1 is not installed").arg(name);
            // Nothing has been started yet, so a plain return is enough here.
            return false;
        }
    }
    if (!startServer(programs.at(0), options))
        return false;
    if (options.windowManager && !startManager(programs.at(1), programs.at(2)))
        return false;
    // With xftDpi at 0 the start is complete and xprop is not needed. With 144 the result is that
    // of setXftDpi(144).
    return options.xftDpi <= 0 || setXftDpi(options.xftDpi);
}

bool XvfbDisplay::setXftDpi(int dpi)
{
    // Looked up again because start() searches for xprop only when a window manager is wanted.
    const QString xprop = QStandardPaths::findExecutable(QStringLiteral("xprop"));
    if (xprop.isEmpty()) {
        m_missing = QStringLiteral("xprop");
        return fail(QStringLiteral("xprop is not installed"));
    }
    const QStringList arguments{QStringLiteral("-root"),
                                QStringLiteral("-f"),
                                QStringLiteral("RESOURCE_MANAGER"),
                                QStringLiteral("8s"),
                                QStringLiteral("-set"),
                                QStringLiteral("RESOURCE_MANAGER"),
                                QStringLiteral("Xft.dpi:\t%1\n").arg(dpi)};
    pid_t pid = spawn(xprop, arguments, environment());
    int status = 0;
    // status is looked at only after waitpid has returned this pid, so the order of the conditions
    // matters.
    if (pid <= 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return fail(QStringLiteral("Xft.dpi not set"));
    return true;
}

bool XvfbDisplay::startServer(const QString& program, const Options& options)
{
    int fds[2];
    // Both ends are close-on-exec; spawn() lifts that for the write end in the Xvfb child, which
    // gets it as keepFd.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return fail(QStringLiteral("no pipe for Xvfb's display number"));
    // Xvfb is told the descriptor's number, which stays the same across fork and exec. The default
    // options give the screen "1280x1024x24".
    QStringList arguments{QStringLiteral("-displayfd"),
                          QString::number(fds[1]),
                          QStringLiteral("-screen"),
                          QStringLiteral("0"),
                          QStringLiteral("%1x%2x24").arg(options.screen.width()).arg(options.screen.height())};
    if (options.dpi > 0)
        arguments << QStringLiteral("-dpi") << QString::number(options.dpi);
    arguments << QStringLiteral("-nolisten") << QStringLiteral("tcp");
    m_server = spawn(program, arguments, QProcessEnvironment::systemEnvironment(), -1, fds[1]);
    ::close(fds[1]);
    // Xvfb writes the number of the display it found free once it accepts connections.
    const QByteArray number
        = m_server > 0 ? readFrom(fds[0], true, QDeadlineTimer(kStartTimeoutMs)).trimmed() : QByteArray();
    ::close(fds[0]);
    // Covers a failed fork, a server that exits before it writes, and a timeout.
    if (number.isEmpty())
        return fail(QStringLiteral("Xvfb did not start"));
    // "99\n" was trimmed to "99" and becomes ":99". From here on environment() leads to this
    // server.
    m_display = QLatin1Char(':') + QString::fromLatin1(number);
    return true;
}

bool XvfbDisplay::startManager(const QString& program, const QString& probe)
{
    const QProcessEnvironment env = environment();
    m_manager = spawn(program, {QStringLiteral("--sm-disable")}, env);
    if (m_manager <= 0)
        return fail(QStringLiteral("openbox did not start"));
    // The manager is ready once it has announced itself on the root window.
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!deadline.hasExpired()) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            break;
        pid_t xprop = spawn(probe, {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")}, env, fds[1]);
        ::close(fds[1]);
        // Reads to the end of the stream, not to a newline, since xprop exits after its answer.
        // The 5 seconds keep one stuck probe from using up the whole start time.
        const QByteArray answer = xprop > 0 ? readFrom(fds[0], false, QDeadlineTimer(5000)) : QByteArray();
        ::close(fds[0]);
        // Collects the probe whether it has exited or hangs, and does nothing if its fork failed.
        endProcess(xprop);
        // xprop prints "window id" when the property is set. Before that it reports that there is
        // none, and the loop tries again.
        if (answer.contains("window id"))
            return true;
        // Any result but 0 means the manager is gone and already collected. m_manager is reset so
        // that the stop() inside fail() does not signal that pid.
        if (::waitpid(m_manager, nullptr, WNOHANG) != 0) {
            m_manager = -1;
            break;
        }
        QThread::msleep(50);
    }
    return fail(QStringLiteral("openbox did not start"));
}

void XvfbDisplay::stop()
{
    // The manager goes first because it is a client of the server and would otherwise lose its
    // connection.
    endProcess(m_manager);
    endProcess(m_server);
    m_display.clear();
}

QProcessEnvironment XvfbDisplay::environment(QProcessEnvironment base) const
{
    // m_display is empty before startServer() has succeeded and after stop(), so take the
    // environment while the server runs.
    base.insert(QStringLiteral("DISPLAY"), m_display);
    base.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // The server takes every local client; a user's authority file is for other displays.
    base.remove(QStringLiteral("XAUTHORITY"));
    return base;
}

void XvfbDisplay::useInThisProcess() const
{
    // These changes hold for the whole process and are not undone by stop().
    qputenv("DISPLAY", m_display.toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("XAUTHORITY");
}

int rerunUnderXvfb(int argc, char** argv, const XvfbRerun& rerun)
{
    QCoreApplication app(argc, argv);
    const QString busRunner = QStringLiteral("dbus-run-session");
    // Checked before the display is started, so a skip costs no server start.
    if (rerun.ownSessionBus && QStandardPaths::findExecutable(busRunner).isEmpty()) {
        QTextStream(stdout) << "SKIP   : " << busRunner << " is not installed\n";
        return 0;
    }
    XvfbDisplay x;
    if (!x.start(rerun.display)) {
        if (!x.missing().isEmpty()) {
            QTextStream(stdout) << "SKIP   : " << x.error() << '\n';
            return 0;
        }
        QTextStream(stderr) << x.error() << '\n';
        return 1;
    }
    QProcessEnvironment env = x.environment();
    env.insert(QString::fromLatin1(rerun.childVariable), QStringLiteral("1"));
    // Splits at the first "=" only: "A=b=c" sets A to "b=c".
    for (const QString& variable : rerun.environment)
        env.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
    QString program = QCoreApplication::applicationFilePath();
    QStringList arguments = app.arguments().mid(1);
    if (rerun.ownSessionBus) {
        // Takes away the address of the user's bus; dbus-run-session sets that of the new one for
        // its child.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        // "--" ends the options of dbus-run-session, so that test arguments such as "-v1" reach
        // the test program.
        arguments = QStringList{QStringLiteral("--"), program} + arguments;
        program = busRunner;
    }
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(program, arguments);
    child.waitForFinished(240000);
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : 1;
}

} // namespace rt750test
