/*
 * Listens on a TCP port, wraps each accepted socket in a RefConnection and offers calls to inspect
 * what has arrived. start opens the store, seeds the switches and builds the service before it
 * listens, so a connection finds a service to ask; stop ends the connections first and closes the
 * store last. Values that other threads may read sit behind m_mutex, while queries to the store
 * are run in the server's own thread. A connection reports its end by a queued signal and is
 * deleted from the event loop.
 */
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

#ifdef Q_OS_UNIX
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace refserver {

namespace {

// One mutex for the whole process rather than one per server, so that the lines of two servers do
// not mix on standard error.
QMutex stderrMutex;
constexpr int kMaxLogLines = 10000;
// Qt 5's QTcpServer listens with a queue of 50, which drops connections when a few
// hundred clients connect at once; the kernel caps this at its somaxconn.
constexpr int kListenBacklog = 1024;

#ifdef Q_OS_UNIX
// Listens on a socket of our own, so that the backlog can be chosen, and hands it to
// server.
bool listenWithBacklog(QTcpServer* server, const QHostAddress& address, quint16 port, QString* error)
{
    // Zeroed on purpose: for Any the address bytes are never written, and an all-zero IPv6 address
    // is the wildcard. Any therefore takes the IPv6 branch, although family starts out as AF_INET.
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = AF_INET;
    const bool any = address == QHostAddress(QHostAddress::Any);
    if (any || address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        if (!any) {
            const Q_IPV6ADDR bytes = address.toIPv6Address();
            std::memcpy(&in6->sin6_addr, bytes.c, sizeof bytes.c);
            in6->sin6_scope_id = address.scopeId().toUInt();
        }
        family = AF_INET6;
        length = sizeof(sockaddr_in6);
    } else if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
        in4->sin_family = AF_INET;
        in4->sin_port = htons(port);
        in4->sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof(sockaddr_in);
    } else {
        *error = QStringLiteral("no IPv4 or IPv6 address");
        return false;
    }

    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const int on = 1;
    const int off = 0;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (any) // both protocols, as QHostAddress::Any does in Qt
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || ::listen(fd, kListenBacklog) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return false;
    }
    // On success the QTcpServer owns the descriptor and closes it; up to that point each failing
    // path has to close it here.
    if (!server->setSocketDescriptor(fd)) {
        *error = server->errorString();
        ::close(fd);
        return false;
    }
    return true;
}
#else
// Elsewhere Qt opens the socket itself, so kListenBacklog has no effect.
bool listenWithBacklog(QTcpServer* server, const QHostAddress& address, quint16 port, QString* error)
{
    if (server->listen(address, port))
        return true;
    *error = server->errorString();
    return false;
}
#endif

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
    // Lets start be called on a running server: the old connections are dropped and the store is
    // closed before it is opened again.
    stop();
    QString why;
    if (!m_store.open(m_databasePath, &why)) {
        log(why);
        if (error)
            *error = why;
        return false;
    }
    // A switch that cannot be seeded is only logged; the server starts all the same.
    for (const SwitchDef& s : qAsConst(m_scenario.switches)) {
        if (!m_store.seedSwitch(s.name, s.state))
            log(QStringLiteral("switch %1 not stored").arg(s.name));
    }
    m_service
        = std::make_unique<RefService>(m_scenario, m_store, m_keySuffix, [this](const QString& line) { log(line); });

    m_server = new QTcpServer(this);
    connect(m_server, &QTcpServer::newConnection, this, &RefServer::onNewConnection);
    if (!listenWithBacklog(m_server, address, port, &why)) {
        why = QStringLiteral("cannot listen on %1:%2: %3").arg(address.toString(), QString::number(port), why);
        log(why);
        if (error)
            *error = why;
        // Undoes the steps above in reverse order; the service was built on the store, so it goes
        // before the store is closed.
        delete m_server;
        m_server = nullptr;
        m_service.reset();
        m_store.close();
        return false;
    }
    // Set only after listening has succeeded. Address and port are read back from the socket
    // because port 0 lets the system choose one, and serverPort must report the chosen port.
    QMutexLocker lock(&m_mutex);
    m_running = true;
    m_address = m_server->serverAddress();
    m_port = m_server->serverPort();
    return true;
}

void RefServer::stop()
{
    {
        // Cleared before anything is torn down, so that a call from another thread that checks
        // from now on gives up instead of posting work to a server that is stopping.
        QMutexLocker lock(&m_mutex);
        m_running = false;
    }
    // Works on a copy with the member already empty. The disconnect keeps a finished signal sent
    // during abort from reaching onConnectionFinished, since the connection is deleted right here.
    const QList<RefConnection*> connections = m_connections;
    m_connections.clear();
    for (RefConnection* c : connections) {
        c->disconnect(this);
        c->abort();
        delete c;
    }
    // nextPendingConnection creates sockets as children of the server, so the connections that use
    // them had to go first.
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

// Runs f directly when called in the server's thread, where a blocking queued call would deadlock.
// From another thread it posts f and waits, which is why the callers' lambdas may capture locals
// by reference. If the server is not running, such a call skips f and the caller's initial value
// stands: an empty list or false.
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
    // Frame, payload and count change under one lock, so whoever sees the count rise finds a
    // request at least that recent.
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
        // Copied so that the slow write to standard error happens after m_mutex is released; the
        // two mutexes are never held together here.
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
    // Takes every waiting connection, as several may have queued up by the time this slot runs.
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket* socket = m_server->nextPendingConnection();
        auto* c = new RefConnection(socket, this);
        m_connections.append(c);
        // Queued, so that the connection has left the code that emitted the signal before the
        // server arranges its deletion.
        connect(c, &RefConnection::finished, this, &RefServer::onConnectionFinished, Qt::QueuedConnection);
    }
}

void RefServer::onConnectionFinished(RefConnection* connection)
{
    // A queued call may arrive after stop has deleted the connection. The pointer is only compared
    // with the list until it is found there, and not followed otherwise.
    if (m_connections.removeOne(connection))
        connection->deleteLater();
}

} // namespace refserver
