#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

class QTcpServer;
class QTcpSocket;

namespace rt750test {

// A small HTTP/1.1 server on 127.0.0.1 for tests. It answers HEAD and GET for the
// resources the test put in place (404 for every other path), one request per
// connection, and can cut a body short or stall in the middle of it.
class HttpFixture : public QObject
{
    Q_OBJECT

public:
    struct Resource
    {
        int status = 200;
        QByteArray body;
        // Sent as Last-Modified when valid; lastModifiedText, when set, is sent instead
        // exactly as it stands.
        QDateTime lastModified;
        QByteArray lastModifiedText;
        // Body bytes to send before the fixture stops; -1 sends the whole body. The
        // Content-Length header always announces the whole body.
        int sendBytes = -1;
        // After sendBytes: keep the connection open (true) or close it (false).
        bool stall = false;
        // When above 0, the body goes out in pieces of chunkBytes, one every chunkDelayMs.
        // Qt reports download progress at most every 100 ms, so a body sent all at once
        // may show no progress at all before it stalls.
        int chunkBytes = 0;
        int chunkDelayMs = 0;
    };

    explicit HttpFixture(QObject* parent = nullptr);
    ~HttpFixture() override;

    bool start();
    quint16 port() const;
    QUrl url(const QString& path) const;

    void serve(const QString& path, const Resource& resource);
    void remove(const QString& path);

    // Requests seen so far, as method and path, in order.
    QList<QPair<QByteArray, QString>> requests;
    // Requests with that method, for every path or for one path.
    int requestCount(const QByteArray& method, const QString& path = QString()) const;

    // The Last-Modified form of a time (RFC 7231, always GMT).
    static QByteArray httpDate(const QDateTime& time);

signals:
    void requestReceived(const QByteArray& method, const QString& path);
    void stalled();

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const QByteArray& method, const QString& path);
    // The end of an answer: stall with the connection open, or close it.
    void endAnswer(QTcpSocket* socket, bool stall);

    QTcpServer* m_server;
    QHash<QString, Resource> m_resources;
    QHash<QTcpSocket*, QByteArray> m_pending;
};

} // namespace rt750test
