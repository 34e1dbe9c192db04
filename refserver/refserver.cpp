#include "refserver.h"

#include "refconnection.h"
#include "refservice.h"

#include "server/wire/cipher.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <cstdio>

namespace refserver {

namespace {

QMutex stderrMutex;
constexpr int kMaxLogLines = 10000;

} // namespace

RefServer::RefServer(QObject* parent)
    : QObject(parent)
    , m_scenario(builtInScenario())
    , m_keySuffix(wire::kDefaultKeySuffix)
{ }

RefServer::~RefServer()
{
    stop();
}

void RefServer::setScenario(const Scenario& scenario)
{
    m_scenario = scenario;
}

void RefServer::setDatabasePath(const QString& path)
{
    m_databasePath = path;
}

void RefServer::setKeySuffix(const QByteArray& suffix)
{
    m_keySuffix = suffix;
}

void RefServer::setEchoLog(bool echo)
{
    m_echoLog = echo;
}

bool RefServer::start(const QHostAddress& address, quint16 port, QString* error)
{
    stop();
    QString why;
    if (!m_store.open(m_databasePath, &why)) {
        log(why);
        if (error)
            *error = why;
        return false;
    }
    for (const SwitchDef& s : qAsConst(m_scenario.switches)) {
        if (!m_store.seedSwitch(s.name, s.state))
            log(QStringLiteral("switch %1 not stored").arg(s.name));
    }
    m_service
        = std::make_unique<RefService>(m_scenario, m_store, m_keySuffix, [this](const QString& line) { log(line); });

    m_server = new QTcpServer(this);
    connect(m_server, &QTcpServer::newConnection, this, &RefServer::onNewConnection);
    if (!m_server->listen(address, port)) {
        why = QStringLiteral("cannot listen on %1:%2: %3")
                  .arg(address.toString())
                  .arg(port)
                  .arg(m_server->errorString());
        log(why);
        if (error)
            *error = why;
        delete m_server;
        m_server = nullptr;
        m_service.reset();
        m_store.close();
        return false;
    }
    QMutexLocker lock(&m_mutex);
    m_running = true;
    m_address = m_server->serverAddress();
    m_port = m_server->serverPort();
    return true;
}

void RefServer::stop()
{
    {
        QMutexLocker lock(&m_mutex);
        m_running = false;
    }
    const QList<RefConnection*> connections = m_connections;
    m_connections.clear();
    for (RefConnection* c : connections) {
        c->disconnect(this);
        c->abort();
        delete c;
    }
    delete m_server;
    m_server = nullptr;
    m_service.reset();
    m_store.close();
}

bool RefServer::isListening() const
{
    QMutexLocker lock(&m_mutex);
    return m_running;
}

QHostAddress RefServer::serverAddress() const
{
    QMutexLocker lock(&m_mutex);
    return m_address;
}

quint16 RefServer::serverPort() const
{
    QMutexLocker lock(&m_mutex);
    return m_port;
}

void RefServer::setFaults(const Faults& faults)
{
    QMutexLocker lock(&m_mutex);
    m_faults = faults;
}

Faults RefServer::faults() const
{
    QMutexLocker lock(&m_mutex);
    return m_faults;
}

template <typename F>
void RefServer::runInServerThread(F&& f) const
{
    if (QThread::currentThread() == thread()) {
        f();
        return;
    }
    // The SQL connection belongs to the server's thread. Nothing to ask once it stopped.
    if (!isListening())
        return;
    QMetaObject::invokeMethod(const_cast<RefServer*>(this), std::forward<F>(f), Qt::BlockingQueuedConnection);
}

QList<StoredBooking> RefServer::bookings() const
{
    QList<StoredBooking> result;
    runInServerThread([this, &result] { result = m_store.bookings(); });
    return result;
}

bool RefServer::switchState(const QString& name, int* state) const
{
    bool found = false;
    runInServerThread([this, &name, state, &found] { found = m_store.switchState(name, state); });
    return found;
}

QByteArray RefServer::lastRequest() const
{
    QMutexLocker lock(&m_mutex);
    return m_lastRequest;
}

QByteArray RefServer::lastPayload() const
{
    QMutexLocker lock(&m_mutex);
    return m_lastPayload;
}

QStringList RefServer::logLines() const
{
    QMutexLocker lock(&m_mutex);
    return m_log;
}

int RefServer::exchangeCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_exchanges;
}

void RefServer::recordRequest(const QByteArray& frame, const QByteArray& plainPayload)
{
    QMutexLocker lock(&m_mutex);
    m_lastRequest = frame;
    m_lastPayload = plainPayload;
    ++m_exchanges;
}

void RefServer::log(const QString& line)
{
    bool echo;
    {
        QMutexLocker lock(&m_mutex);
        m_log.append(line);
        // A long-running demo server must not grow without end.
        if (m_log.size() > kMaxLogLines)
            m_log.erase(m_log.begin(), m_log.begin() + (m_log.size() - kMaxLogLines));
        echo = m_echoLog;
    }
    if (echo) {
        QMutexLocker lock(&stderrMutex);
        const QByteArray text = QStringLiteral("refserver %1 %2\n")
                                    .arg(QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss.zzz")), line)
                                    .toLocal8Bit();
        std::fputs(text.constData(), stderr);
        std::fflush(stderr);
    }
}

void RefServer::onNewConnection()
{
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket* socket = m_server->nextPendingConnection();
        auto* c = new RefConnection(socket, this);
        m_connections.append(c);
        connect(c, &RefConnection::finished, this, &RefServer::onConnectionFinished, Qt::QueuedConnection);
    }
}

void RefServer::onConnectionFinished(RefConnection* connection)
{
    if (m_connections.removeOne(connection))
        connection->deleteLater();
}

} // namespace refserver
