/*
 * Runs the reference server for tests in two ways: inside the test process on a thread of its own,
 * or as the built program in a child process. In the first, start() configures the server object,
 * moves it to the thread and opens its port there; the accessors then call the object directly and
 * give an empty value, 0 or -1 while there is none. In the second, start() launches the program
 * and takes the port from its first output line. Both ask for port 0, so the system picks a free
 * one.
 */
#include "refserverfixture.h"

#ifdef RT750_HAVE_REFSERVER

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>

namespace rt750test {

RefServerFixture::RefServerFixture()
{
    m_thread.setObjectName(QStringLiteral("refserver"));
}

RefServerFixture::~RefServerFixture()
{
    stop();
}

bool RefServerFixture::start(const RefServerOptions& options)
{
    stop();
    m_server = new refserver::RefServer;
    m_server->setScenario(options.scenario);
    m_server->setDatabasePath(options.databasePath);
    m_server->setKeySuffix(options.keySuffix);
    m_server->setFaults(options.faults);
    // Must come from the thread that created the object, since a QObject can only be pushed away
    // from the thread it lives in.
    m_server->moveToThread(&m_thread);
    m_thread.start();

    bool ok = false;
    QString error;
    refserver::RefServer* server = m_server;
    // Runs start() on the server's own thread, so what it opens belongs there. The blocking call
    // keeps ok and error alive until the lambda has written them; made from that same thread it
    // would deadlock.
    QMetaObject::invokeMethod(
        m_server,
        [server, &ok, &error] { ok = server->start(QHostAddress(QHostAddress::LocalHost), 0, &error); },
        Qt::BlockingQueuedConnection);
    if (!ok) {
        qWarning("reference server did not start: %s", qPrintable(error));
        stop();
    }
    return ok;
}

void RefServerFixture::stop()
{
    if (!m_server)
        return;
    refserver::RefServer* server = m_server;
    // The server stops while its event loop can still take the call; after quit() the blocking
    // call would wait for ever.
    if (m_thread.isRunning()) {
        QMetaObject::invokeMethod(
            m_server, [server] { server->stop(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    // Its thread has ended, so nothing else can touch it any more.
    delete m_server;
    m_server = nullptr;
}

quint16 RefServerFixture::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

void RefServerFixture::setFaults(const refserver::Faults& faults)
{
    if (m_server)
        m_server->setFaults(faults);
}

QList<refserver::StoredBooking> RefServerFixture::bookings() const
{
    return m_server ? m_server->bookings() : QList<refserver::StoredBooking>();
}

QByteArray RefServerFixture::lastRequest() const
{
    return m_server ? m_server->lastRequest() : QByteArray();
}

QByteArray RefServerFixture::lastPayload() const
{
    return m_server ? m_server->lastPayload() : QByteArray();
}

int RefServerFixture::switchState(const QString& name) const
{
    int state = -1;
    if (!m_server || !m_server->switchState(name, &state))
        return -1;
    return state;
}

RefServerProcess::~RefServerProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString RefServerProcess::executable()
{
    QString buildDir = qEnvironmentVariable("RT750_BUILD_DIR");
    if (buildDir.isEmpty()) // tests live in <build>/tests/<folder>/
        buildDir = QCoreApplication::applicationDirPath() + QStringLiteral("/../..");
    return QDir::cleanPath(buildDir + QStringLiteral("/refserver/rt750-refserver"));
}

bool RefServerProcess::start(const QStringList& arguments, int timeoutMs)
{
    m_line.clear();
    m_port = 0;
    m_process.setProgram(executable());
    m_process.setArguments(QStringList{QStringLiteral("--port"), QStringLiteral("0")} + arguments);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.setReadChannel(QProcess::StandardOutput);
    m_process.start();
    if (!m_process.waitForStarted(timeoutMs)) {
        m_line = m_process.errorString();
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    // Slices of at most 100 ms let the loop notice a full line, an early exit or the timeout. The
    // timer starts after waitForStarted(), so the whole call can last nearly twice timeoutMs.
    while (!m_process.canReadLine() && m_process.state() == QProcess::Running && timer.elapsed() < timeoutMs)
        m_process.waitForReadyRead(100);
    if (!m_process.canReadLine()) {
        m_line = QString::fromLocal8Bit(m_process.readAllStandardOutput() + m_process.readAllStandardError());
        return false;
    }
    m_line = QString::fromLocal8Bit(m_process.readLine()).trimmed();
    static const QRegularExpression pattern(QStringLiteral("^listening on (.+):(\\d+)$"));
    const QRegularExpressionMatch match = pattern.match(m_line);
    if (!match.hasMatch())
        return false;
    m_port = static_cast<quint16>(match.captured(2).toUInt());
    return m_port != 0;
}

int RefServerProcess::terminate(int timeoutMs)
{
    if (m_process.state() == QProcess::NotRunning)
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    m_process.terminate();
    // After a timeout the program is still running, and the destructor kills it.
    if (!m_process.waitForFinished(timeoutMs))
        return -1;
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

} // namespace rt750test

#endif
