#pragma once

#include "faults.h"
#include "refservice.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTimer>

class QTcpSocket;

namespace refserver {

class RefServer;

// One client connection: cuts the byte stream into request frames, lets the service
// answer them and writes the replies, misbehaving as the faults say.
class RefConnection : public QObject
{
    Q_OBJECT
public:
    RefConnection(QTcpSocket* socket, RefServer* server);
    ~RefConnection() override;

    void abort();

signals:
    void finished(RefConnection* connection);

private slots:
    void onReadyRead();
    void onDisconnected();
    void pump();

private:
    struct Out
    {
        QByteArray data;
        int delayMs = 0;
        bool close = false;
    };

    void processBuffer();
    void sendReply(const wire::RequestHeader& header, const Reply& reply, const Faults& faults);
    void enqueue(const Out& out);

    QTcpSocket* m_socket;
    RefServer* m_server;
    Session m_session;
    QByteArray m_buffer;
    QList<Out> m_out;
    QTimer m_timer;
    int m_exchanges = 0;
    bool m_closing = false;
};

} // namespace refserver
