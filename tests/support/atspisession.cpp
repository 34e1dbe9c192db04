/*
 * Sets up a private accessibility session on an X display and reads a program's accessible tree
 * through it. AtSpiSession runs a D-Bus session daemon and the AT-SPI bus launcher as child
 * processes, waits until the launcher's address is on the root window and then sets the two status
 * properties. Its environment() is meaningful only after start() has succeeded, because it hands
 * on the bus address read there. AtSpiTree keeps a Python script running for one process id and
 * talks to it over its standard input and output, one command line at a time; the tree, events,
 * presses and text input all pass through command().
 */
#include "support/atspisession.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

namespace rt750test {

namespace {

constexpr int kStartMs = 10000;
constexpr int kCommandMs = 20000;

// Asks first and kills only after three seconds without an exit. A process that never started or
// has already ended returns at once, so stop() may run repeatedly: after a failure, by hand and
// from the destructor.
void end(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

// The root window's AT_SPI_BUS property as xprop prints it; empty while it is not set.
QString rootProperty(const QProcessEnvironment& environment)
{
    QProcess xprop;
    xprop.setProcessEnvironment(environment);
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("AT_SPI_BUS")});
    if (!xprop.waitForFinished(5000) || xprop.exitCode() != 0)
        return QString();
    const QString out = QString::fromLocal8Bit(xprop.readAllStandardOutput());
    // An answer without a unix: address counts as not set, even when xprop itself exits with 0.
    return out.contains(QLatin1String("unix:")) ? out.trimmed() : QString();
}

} // namespace

AtSpiSession::~AtSpiSession()
{
    stop();
}

QString AtSpiSession::busLauncher()
{
    for (const char* path : {"/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher"}) {
        if (QFileInfo(QString::fromLatin1(path)).isExecutable())
            return QString::fromLatin1(path);
    }
    return QString();
}

// Ends whatever start() had already launched, so a failed start leaves no daemon behind. It
// returns false so that callers can report and leave in one statement.
bool AtSpiSession::fail(const QString& error)
{
    m_error = error;
    stop();
    return false;
}

// A false result has two forms: m_missing names a tool that is not installed, found before
// anything is launched, while m_error describes a step that failed.
bool AtSpiSession::start(const QProcessEnvironment& base)
{
    for (const char* program : {"dbus-daemon", "dbus-send", "xprop"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) {
            m_missing = QString::fromLatin1(program);
            return false;
        }
    }
    const QString launcher = busLauncher();
    if (launcher.isEmpty()) {
        m_missing = QStringLiteral("at-spi-bus-launcher (at-spi2-core)");
        return false;
    }

    m_dbus.setProcessEnvironment(base);
    m_dbus.setProcessChannelMode(QProcess::SeparateChannels);
    // With --nofork the daemon stays our direct child, so end() reaches it; --print-address=1
    // writes its address to standard output, where the loop below reads it.
    m_dbus.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!m_dbus.waitForStarted(kStartMs))
        return fail(QStringLiteral("dbus-daemon did not start"));
    // One deadline covers both the wait for the address and the later wait for the root property:
    // if 3 s have passed when the launcher is up, 7 s remain for the property.
    QDeadlineTimer deadline(kStartMs);
    while (!m_dbus.canReadLine() && !deadline.hasExpired())
        m_dbus.waitForReadyRead(100);
    m_sessionBus = QString::fromLocal8Bit(m_dbus.readLine()).trimmed();
    if (m_sessionBus.isEmpty())
        return fail(QStringLiteral("dbus-daemon printed no address"));

    QProcessEnvironment env = base;
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_sessionBus);
    m_launcher.setProcessEnvironment(env);
    m_launcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_launcher.start(launcher, {QStringLiteral("--launch-immediately")});
    if (!m_launcher.waitForStarted(kStartMs))
        return fail(QStringLiteral("at-spi-bus-launcher did not start"));
    // The launcher publishes the address once its bus runs; nothing signals that.
    while (rootProperty(env).isEmpty()) {
        // A launcher that has exited can no longer publish anything, so the wait ends early.
        if (deadline.hasExpired() || m_launcher.state() == QProcess::NotRunning)
            return fail(QStringLiteral("AT_SPI_BUS did not appear on the root window"));
        QThread::msleep(50);
    }
    // What a screen reader sets when it starts; programs read it to switch their bridge on.
    for (const char* property : {"IsEnabled", "ScreenReaderEnabled"}) {
        QProcess set;
        set.setProcessEnvironment(env);
        // With --print-reply dbus-send waits for the answer, so a refused call shows in its exit
        // code.
        set.start(QStringLiteral("dbus-send"),
                  {QStringLiteral("--session"),
                   QStringLiteral("--print-reply"),
                   QStringLiteral("--dest=org.a11y.Bus"),
                   QStringLiteral("/org/a11y/bus"),
                   QStringLiteral("org.freedesktop.DBus.Properties.Set"),
                   QStringLiteral("string:org.a11y.Status"),
                   QStringLiteral("string:") + QLatin1String(property),
                   QStringLiteral("variant:boolean:true")});
        if (!set.waitForFinished(kStartMs) || set.exitCode() != 0)
            return fail(QStringLiteral("org.a11y.Status.%1 could not be set: %2")
                            .arg(QLatin1String(property), QString::fromLocal8Bit(set.readAllStandardError())));
    }
    return true;
}

void AtSpiSession::stop()
{
    // The launcher goes first, while the session bus it is connected to still runs.
    end(m_launcher);
    end(m_dbus);
}

QProcessEnvironment AtSpiSession::environment(QProcessEnvironment base) const
{
    base.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_sessionBus);
    base.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Inherited values could switch accessibility on by force or point to another bus; without
    // them the program depends on what start() has set up.
    for (const char* forced : {"QT_ACCESSIBILITY", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "AT_SPI_BUS_ADDRESS"})
        base.remove(QLatin1String(forced));
    return base;
}

AtSpiTree::~AtSpiTree()
{
    // The script gets the chance to leave by itself before end() terminates it.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.write("quit\n");
        if (!m_process.waitForFinished(3000))
            end(m_process);
    }
}

QString AtSpiTree::script()
{
    // A compiler launcher may give this file's name relative to the build folder, where
    // the compiler ran, rather than to the folder the test runs in.
    const QString file = QStringLiteral(__FILE__);
    QFileInfo source(file);
    if (source.isRelative() && !qEnvironmentVariableIsEmpty("RT750_BUILD_DIR"))
        source = QFileInfo(QDir(qEnvironmentVariable("RT750_BUILD_DIR")), file);
    return source.absolutePath() + QStringLiteral("/atspi_tree.py");
}

bool AtSpiTree::start(qint64 programPid, const QProcessEnvironment& environment)
{
    // The system's interpreter: the bindings come from the distribution's packages.
    const QString python = QStringLiteral("/usr/bin/python3");
    if (!QFileInfo(python).isExecutable()) {
        m_missing = python;
        return false;
    }
    QProcess probe;
    // Tried in a process of its own, so that absent bindings are reported as missing instead of
    // ending the script later.
    probe.start(python,
                {QStringLiteral("-c"),
                 QStringLiteral("import gi; gi.require_version('Atspi', '2.0'); from gi.repository import Atspi")});
    if (!probe.waitForFinished(kStartMs) || probe.exitCode() != 0) {
        m_missing = QStringLiteral("python3-pyatspi (the Atspi bindings)");
        return false;
    }
    if (!QFile::exists(script())) {
        m_missing = script();
        return false;
    }
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(python, {script(), QString::number(programPid)});
    return m_process.waitForStarted(kStartMs);
}

// An answer is any number of lines closed by a line holding a single dot. Lines starting with
// "error" go to m_lastError and are not returned; on a time-out the lines received so far are
// returned and m_lastError is set.
QStringList AtSpiTree::command(const QString& line)
{
    QStringList lines;
    m_lastError.clear();
    if (m_process.state() != QProcess::Running) {
        m_lastError = QStringLiteral("the tree walker is not running");
        return lines;
    }
    m_process.write(line.toUtf8() + '\n');
    QDeadlineTimer deadline(kCommandMs);
    while (!deadline.hasExpired()) {
        if (!m_process.canReadLine() && !m_process.waitForReadyRead(100))
            continue;
        while (m_process.canReadLine()) {
            // canReadLine() has ensured a complete line, so the character cut off is its line
            // feed.
            const QString answer = QString::fromUtf8(m_process.readLine()).chopped(1);
            if (answer == QLatin1String("."))
                return lines;
            if (answer.startsWith(QLatin1String("error")))
                m_lastError = answer;
            else
                lines.append(answer);
        }
    }
    m_lastError = QStringLiteral("no answer to ") + line;
    return lines;
}

QList<AtSpiNode> AtSpiTree::dump()
{
    QList<AtSpiNode> nodes;
    for (const QString& line : command(QStringLiteral("dump"))) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        // A node is seven tab-separated fields. For example, depth 2 and extents "10,20,80,24"
        // give a node at level 2 with a rectangle at 10,20 of 80x24; without exactly four numbers
        // the extents stay null.
        if (fields.size() != 7)
            continue;
        AtSpiNode node;
        node.depth = fields.at(0).toInt();
        node.role = fields.at(1);
        node.name = fields.at(2);
        node.description = fields.at(3);
        node.states = fields.at(4).split(QLatin1Char(','), Qt::SkipEmptyParts);
        const QStringList rect = fields.at(5).split(QLatin1Char(','));
        if (rect.size() == 4)
            node.extents = QRect(rect.at(0).toInt(), rect.at(1).toInt(), rect.at(2).toInt(), rect.at(3).toInt());
        node.actions = fields.at(6).split(QLatin1Char(','), Qt::SkipEmptyParts);
        nodes.append(node);
    }
    return nodes;
}

bool AtSpiTree::press(const QString& role, const QString& name)
{
    // The tab separates the two arguments because role names may contain spaces. Only the single
    // line "ok" counts as success; an error leaves the list empty and so gives false.
    return command(QStringLiteral("press ") + role + QLatin1Char('\t') + name) == QStringList{QStringLiteral("ok")};
}

QStringList AtSpiTree::events()
{
    // An empty list can also come from a failed command; m_lastError tells the two apart.
    return command(QStringLiteral("events"));
}

bool AtSpiTree::setText(const QString& name, const QString& text)
{
    // The command is one line split at a tab, so neither argument may contain a line break, nor
    // the name a tab.
    return command(QStringLiteral("settext ") + name + QLatin1Char('\t') + text) == QStringList{QStringLiteral("ok")};
}

} // namespace rt750test
