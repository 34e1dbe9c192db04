/*
 * Serves prepared resources over HTTP on the loopback address, driven by the event loop of its
 * thread. A new connection gets a buffer in m_pending, onReadyRead() fills it until the request
 * head is complete, and answer() then writes the headers and as much of the body as the resource
 * allows. endAnswer() either closes the connection or leaves it open and reports the stall. A
 * socket with no buffer in m_pending has had its request handled.
 */
#include "httpfixture.h"

#include <QHostAddress>
#include <QLocale>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace rt750test {

namespace {

// The request head must arrive within this; a longer one is answered 400.
constexpr int kMaxRequestHead = 16 * 1024;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

HttpFixture::HttpFixture(QObject* parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &HttpFixture::onNewConnection);
}

HttpFixture::~HttpFixture() = default;

bool HttpFixture::start()
{
    // Port 0 lets the system pick a free port, so port() and url() are of use only after this
    // succeeds.
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 HttpFixture::port() const
{
    return m_server->serverPort();
}

QUrl HttpFixture::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

void HttpFixture::serve(const QString& path, const Resource& resource)
{
    // Replaces an earlier resource at the same path. answer() works on a copy, so an answer
    // already under way is not affected.
    m_resources.insert(path, resource);
}

void HttpFixture::remove(const QString& path)
{
    m_resources.remove(path);
}

int HttpFixture::requestCount(const QByteArray& method, const QString& path) const
{
    int count = 0;
    for (const auto& request : requests) {
        // A null path, the default argument, counts requests for each path.
        if (request.first == method && (path.isNull() || request.second == path))
            ++count;
    }
    return count;
}

QByteArray HttpFixture::httpDate(const QDateTime& time)
{
    // The time is converted to UTC first, so 14:00 at UTC+2 gives 12:00:00 GMT. The C locale keeps
    // the day and month names English on any system.
    return QLocale::c().toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")).toLatin1();
}

void HttpFixture::onNewConnection()
{
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        m_pending.insert(socket, QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket]() {
            m_pending.remove(socket);
            // Deletion is deferred because this runs inside a signal of the socket itself.
            socket->deleteLater();
        });
    }
}

void HttpFixture::onReadyRead(QTcpSocket* socket)
{
    if (!m_pending.contains(socket)) {
        // Bytes after the handled request are read and dropped; each connection gets one answer.
        socket->readAll();
        return;
    }
    QByteArray& head = m_pending[socket];
    head.append(socket->readAll());
    const int end = head.indexOf("\r\n\r\n");
    if (end < 0) {
        // Tested only while the end of the head is missing: 16384 bytes may still wait for more,
        // 16385 get the 400. Such a request does not appear in requests.
        if (head.size() > kMaxRequestHead) {
            m_pending.remove(socket);
            socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
        }
        return;
    }
    // Must come before the remove below, which destroys the buffer that head refers to. "GET /a
    // HTTP/1.1" splits into GET, /a and the version; value() yields an empty item where a part is
    // missing.
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    m_pending.remove(socket);
    const QByteArray method = requestLine.value(0);
    const QString path = QString::fromLatin1(requestLine.value(1));
    requests.append({method, path});
    // Sent after the request is recorded and before the answer is chosen, so a directly connected
    // slot can still call serve() for this very request.
    emit requestReceived(method, path);
    answer(socket, method, path);
}

void HttpFixture::answer(QTcpSocket* socket, const QByteArray& method, const QString& path)
{
    Resource resource;
    if (method != "GET" && method != "HEAD") {
        resource.status = 400;
    } else if (m_resources.contains(path)) {
        resource = m_resources.value(path);
    } else {
        resource.status = 404;
        resource.body = "not found";
    }
    QByteArray response = "HTTP/1.1 " + QByteArray::number(resource.status) + ' ' + reasonPhrase(resource.status)
        + "\r\nContent-Type: application/octet-stream\r\nContent-Length: " + QByteArray::number(resource.body.size())
        + "\r\nConnection: close\r\n";
    if (!resource.lastModifiedText.isEmpty())
        response += "Last-Modified: " + resource.lastModifiedText + "\r\n";
    else if (resource.lastModified.isValid())
        response += "Last-Modified: " + httpDate(resource.lastModified) + "\r\n";
    response += "\r\n";
    socket->write(response);
    // HEAD ends after the headers, which announce the length of the body that GET would have.
    if (method != "GET") {
        socket->disconnectFromHost();
        return;
    }
    // For a body of 1000 bytes, sendBytes of 300 sends 300, while 5000 or -1 sends all 1000.
    const int sent = resource.sendBytes < 0 ? resource.body.size() : qMin(resource.sendBytes, resource.body.size());
    const QByteArray body = resource.body.left(sent);
    // stall has no effect while sendBytes is -1.
    const bool stall = resource.sendBytes >= 0 && resource.stall;
    if (resource.chunkBytes <= 0 || resource.chunkDelayMs <= 0 || body.isEmpty()) {
        socket->write(body);
        endAnswer(socket, stall);
        return;
    }
    auto* timer = new QTimer(socket);
    // Shared, because the lambda's captures are constant but the remaining bytes must shrink from
    // tick to tick.
    auto rest = std::make_shared<QByteArray>(body);
    const int chunk = resource.chunkBytes;
    // A body of 250 bytes in chunks of 100 goes out as 100, 100 and 50, the first after one delay.
    // The timer is a child of the socket, so it ends with it if the client leaves early.
    connect(timer, &QTimer::timeout, socket, [this, socket, timer, rest, chunk, stall]() {
        socket->write(rest->left(chunk));
        rest->remove(0, chunk);
        if (rest->isEmpty()) {
            timer->stop();
            endAnswer(socket, stall);
        }
    });
    timer->start(resource.chunkDelayMs);
}

void HttpFixture::endAnswer(QTcpSocket* socket, bool stall)
{
    if (stall) {
        // Hands buffered bytes to the system before stalled() tells the test that the answer has
        // stopped.
        socket->flush();
        emit stalled();
        return;
    }
    // Closes only after the data still waiting in the socket has been written.
    socket->disconnectFromHost();
}

} // namespace rt750test
