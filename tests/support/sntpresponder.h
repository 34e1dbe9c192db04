#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QObject>

class QUdpSocket;

namespace rt750test {

// A loopback SNTP server for tests: a UDP socket on 127.0.0.1 at a free port that
// answers every request the way the test chose.
class SntpResponder : public QObject
{
    Q_OBJECT

public:
    enum class Mode
    {
        Answer, // a full 48-byte reply with the chosen transmit seconds
        Silent, // no reply at all
        Short // only the first shortLength bytes of the reply
    };

    explicit SntpResponder(QObject* parent = nullptr);
    ~SntpResponder() override;

    // Binds the socket; false when that failed.
    bool start();
    quint16 port() const;

    // The transmit time of the next replies, as NTP seconds or as a date and time.
    void answerWith(quint32 ntpSeconds);
    void answerWith(const QDateTime& time);
    void setMode(Mode mode) { m_mode = mode; }
    void setShortLength(int bytes) { m_shortLength = bytes; }
    // Replies leave this many milliseconds after the request came in.
    void setDelay(int milliseconds) { m_delayMs = milliseconds; }

    int requestCount() const { return m_requests; }
    QByteArray lastRequest() const { return m_lastRequest; }
    int repliesSent() const { return m_replies; }

    // The reply datagram the responder sends for request now.
    QByteArray reply(const QByteArray& request) const;

signals:
    void requestReceived();
    void replySent();

private:
    void onReadyRead();
    void send(const QByteArray& datagram, const QHostAddress& peer, quint16 peerPort);

    QUdpSocket* m_socket;
    Mode m_mode = Mode::Answer;
    quint32 m_seconds = 0;
    int m_shortLength = 40;
    int m_delayMs = 0;
    int m_requests = 0;
    int m_replies = 0;
    QByteArray m_lastRequest;
};

} // namespace rt750test
