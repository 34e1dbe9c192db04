/*
 * Answers SNTP requests on a loopback UDP socket with a time the test chose. Each arriving
 * datagram is counted, kept and announced, then reply() builds a full packet, which the mode may
 * drop or cut and the delay may postpone. start() has to bind the socket before port() has a
 * number to give.
 */
#include "sntpresponder.h"

#include <QTimer>
#include <QUdpSocket>
#include <QtEndian>

namespace rt750test {

namespace {

constexpr int kPacketSize = 48;
constexpr quint32 kUnixOffset = 2208988800u;

} // namespace

SntpResponder::SntpResponder(QObject* parent)
    : QObject(parent)
    , m_socket(new QUdpSocket(this))
{
    connect(m_socket, &QUdpSocket::readyRead, this, &SntpResponder::onReadyRead);
}

SntpResponder::~SntpResponder() = default;

bool SntpResponder::start()
{
    return m_socket->bind(QHostAddress(QHostAddress::LocalHost), 0);
}

quint16 SntpResponder::port() const
{
    return m_socket->localPort();
}

void SntpResponder::answerWith(quint32 ntpSeconds)
{
    m_seconds = ntpSeconds;
    // Goes back to full answers, so setMode() for a short or silent reply must come after
    // answerWith().
    m_mode = Mode::Answer;
}

void SntpResponder::answerWith(const QDateTime& time)
{
    // The Unix epoch itself becomes 2208988800. The sum wraps at 32 bits as NTP seconds do: Unix
    // second 2085978496 gives 0.
    answerWith(static_cast<quint32>(time.toSecsSinceEpoch()) + kUnixOffset);
}

QByteArray SntpResponder::reply(const QByteArray& request) const
{
    QByteArray datagram(kPacketSize, '\0');
    datagram[0] = '\x1C'; // version 3, mode 4 (server)
    datagram[1] = '\x01'; // stratum 1
    // Origin timestamp: the request's transmit timestamp, as a server would copy it.
    if (request.size() >= kPacketSize)
        datagram.replace(24, 8, request.mid(40, 8));
    // Only the whole seconds are written; the fraction in the four bytes after each stays zero.
    qToBigEndian<quint32>(m_seconds, datagram.data() + 32); // receive
    qToBigEndian<quint32>(m_seconds, datagram.data() + 40); // transmit
    return datagram;
}

void SntpResponder::onReadyRead()
{
    while (m_socket->hasPendingDatagrams()) {
        QByteArray request(static_cast<int>(qMax<qint64>(m_socket->pendingDatagramSize(), 0)), '\0');
        QHostAddress peer;
        quint16 peerPort = 0;
        const qint64 n = m_socket->readDatagram(request.data(), request.size(), &peer, &peerPort);
        if (n < 0)
            break;
        request.truncate(static_cast<int>(n));
        ++m_requests;
        m_lastRequest = request;
        emit requestReceived();

        // The mode is read after requestReceived(), so a directly connected slot can still change
        // how this request is answered.
        if (m_mode == Mode::Silent)
            continue;
        QByteArray datagram = reply(request);
        // The default of 40 bytes ends just before the transmit timestamp.
        if (m_mode == Mode::Short)
            datagram.truncate(qBound(0, m_shortLength, kPacketSize));
        // The reply is already built, so a later answerWith() does not alter it. With this as
        // context, the timer is dropped if the responder is destroyed first.
        if (m_delayMs > 0)
            QTimer::singleShot(m_delayMs, this, [this, datagram, peer, peerPort] { send(datagram, peer, peerPort); });
        else
            send(datagram, peer, peerPort);
    }
}

void SntpResponder::send(const QByteArray& datagram, const QHostAddress& peer, quint16 peerPort)
{
    m_socket->writeDatagram(datagram, peer, peerPort);
    ++m_replies;
    emit replySent();
}

} // namespace rt750test
