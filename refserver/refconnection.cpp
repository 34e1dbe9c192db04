/*
 * Serves one client connection: it cuts the byte stream into request frames, has the service
 * answer each one, and sends the replies with the requested faults applied. Input gathers in
 * m_buffer until a frame is complete; output goes through the queue m_out, which one timer drains
 * in order, so delays, pieces and the final close cannot overtake each other. Once m_closing is
 * set no further request is handled, but what is already queued still goes out unless the
 * connection is aborted or lost.
 */
#include "refconnection.h"

#include "refserver.h"

#include <QTcpSocket>

namespace refserver {

namespace {

constexpr int kPieceGapMs = 10;

} // namespace

RefConnection::RefConnection(QTcpSocket* socket, RefServer* server)
    : m_socket(socket)
    , m_server(server)
{
    // Makes the socket a child of this object, so that it is deleted along with it.
    m_socket->setParent(this);
    // Pieces must leave as separate segments, not coalesced by Nagle's algorithm.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &RefConnection::pump);
    connect(m_socket, &QTcpSocket::readyRead, this, &RefConnection::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &RefConnection::onDisconnected);
    m_server->log(QStringLiteral("connection from %1:%2")
                      .arg(m_socket->peerAddress().toString(), QString::number(m_socket->peerPort())));
}

RefConnection::~RefConnection() = default;

// Drops unsent output. The state is set before the socket is aborted because that can run
// onDisconnected, and so emit finished, before this call returns.
void RefConnection::abort()
{
    m_timer.stop();
    m_out.clear();
    m_closing = true;
    m_socket->abort();
}

void RefConnection::onReadyRead()
{
    // Input after the decision to close is read and thrown away.
    if (m_closing) {
        m_socket->readAll();
        return;
    }
    m_buffer.append(m_socket->readAll());
    processBuffer();
}

void RefConnection::onDisconnected()
{
    m_timer.stop();
    m_out.clear();
    m_closing = true;
    m_server->log(QStringLiteral("connection closed (card %1)").arg(m_session.card));
    // Emitted last, so that no member is touched after the receiver has dealt with the connection.
    emit finished(this);
}

// One read may hold several frames or only part of one. The loop handles each complete frame and
// leaves the rest in m_buffer, where the header is decoded again when more bytes arrive.
void RefConnection::processBuffer()
{
    while (!m_closing && m_buffer.size() >= wire::kRequestHeaderSize) {
        wire::RequestHeader header;
        wire::decodeRequestHeader(m_buffer, &header);
        if (header.payloadLength < 0 || header.payloadLength > kMaxRequestPayload) {
            // Without a trustworthy length the stream cannot be cut into frames any more.
            m_server->recordRequest(m_buffer.left(wire::kRequestHeaderSize), QByteArray());
            m_server->log(QStringLiteral("refused frame: payload length %1; closing").arg(header.payloadLength));
            enqueue(
                {wire::buildReplyFrame(kStatusBadData,
                                       QStringLiteral("Nutzdatenlänge %1 ungültig").arg(header.payloadLength).toUtf8()),
                 0,
                 false});
            // An entry with close set is a marker: it waits its turn behind the refusal and
            // whatever was queued earlier.
            enqueue({QByteArray(), 0, true});
            m_buffer.clear();
            m_closing = true;
            return;
        }
        // Cannot overflow or turn negative, because the payload length was bounded above.
        const int frameSize = wire::kRequestHeaderSize + header.payloadLength;
        if (m_buffer.size() < frameSize)
            return;
        const QByteArray frame = m_buffer.left(frameSize);
        m_buffer.remove(0, frameSize);

        // A copy, so that one request is handled and answered under the same set of faults.
        const Faults faults = m_server->faults();
        QByteArray plain;
        const Reply reply
            = m_server->service().handle(m_session, header, frame.mid(wire::kRequestHeaderSize), faults, &plain);
        // Recorded before the reply is sent, so the record exists by the time the client has its
        // answer.
        m_server->recordRequest(frame, plain);
        sendReply(header, reply, faults);

        // Requests that get no reply count too. Further frames in m_buffer are not handled once
        // the limit is reached.
        ++m_exchanges;
        if (faults.closeAfterExchanges > 0 && m_exchanges >= faults.closeAfterExchanges) {
            m_server->log(QStringLiteral("closing after %1 exchanges (fault)").arg(m_exchanges));
            enqueue({QByteArray(), 0, true});
            m_closing = true;
        }
    }
}

// Works in a fixed order: pack the body, check or exceed the capacity, build the frame, then alter
// the frame as a whole.
void RefConnection::sendReply(const wire::RequestHeader& header, const Reply& reply, const Faults& faults)
{
    if (!reply.send)
        return;
    if (reply.target == QLatin1String("login") && faults.noLoginReply) {
        m_server->log(QStringLiteral("login reply withheld (fault)"));
        return;
    }
    const bool faulty = faults.appliesTo(reply.target);
    const qint32 capacity = header.replyCapacity;
    qint8 status = reply.status;
    QByteArray body = reply.body;

    if (reply.packed) {
        if (faulty && faults.badBody) {
            // Deciphers to bytes that are no zlib stream.
            body = m_session.cipher.encryptBlocks(QByteArray(32, char(0xA5)));
        } else {
            QByteArray packed = body;
            const int rc = wire::packReply(m_session.cipher, packed);
            // A failed packing still gets an answer, as plain text under an error status.
            if (rc != 0) {
                m_server->log(QStringLiteral("packing the %1 reply failed: %2").arg(reply.target, QString::number(rc)));
                status = kStatusBadData;
                packed = QByteArrayLiteral("Packen fehlgeschlagen");
            }
            body = packed;
        }
    }
    // The fault pads with zeros: capacity 112 and a 20-byte body give 128 bytes. Otherwise a
    // packed reply must fit both packed and as text, since the client unpacks it into a buffer of
    // that capacity; a 1000-byte text is refused at capacity 999 however small it packs.
    if (faulty && faults.overlongBody) {
        if (capacity >= 0 && body.size() <= capacity + 16)
            body.append(QByteArray(capacity + 16 - body.size(), '\0'));
    } else if (capacity >= 0 && (body.size() > capacity || (reply.packed && reply.body.size() > capacity))) {
        m_server->log(QStringLiteral("%1 reply of %2 bytes exceeds the capacity %3")
                          .arg(reply.target, QString::number(reply.body.size()), QString::number(capacity)));
        status = kStatusReplyLongerThanRequested;
        // Sent unpacked and cut to fit as well; capacity 0 leaves an empty body.
        body = QByteArrayLiteral("Antwort zu lang").left(capacity);
    }

    QByteArray frame = wire::buildReplyFrame(status, body);
    if (faulty && faults.emptyHeader == Faults::EmptyHeader::Instead)
        frame = wire::buildReplyFrame(0, QByteArray());
    else if (faulty && faults.emptyHeader == Faults::EmptyHeader::Before)
        frame.prepend(wire::buildReplyFrame(0, QByteArray()));
    if (faulty && faults.twoReplies)
        frame.append(frame);
    // Only the first header in the frame is changed. With EmptyHeader::Before that is the empty
    // one, not the reply's.
    if (faulty && faults.announcedLength != 0) {
        wire::ReplyInfo info;
        wire::decodeReplyHeader(frame, &info);
        info.bodyLength = faults.announcedLength;
        frame.replace(0, wire::kReplyHeaderSize, wire::encodeReplyHeader(info));
    }
    if (faulty && faults.cutMidway) {
        m_server->log(QStringLiteral("%1 reply cut after %2 of %3 bytes (fault)")
                          .arg(reply.target, QString::number(frame.size() / 2), QString::number(frame.size())));
        frame.truncate(frame.size() / 2);
        enqueue({frame, qMax(0, faults.delayMs), false});
        enqueue({QByteArray(), 0, true});
        m_closing = true;
        return;
    }

    const int delay = faulty ? qMax(0, faults.delayMs) : 0;
    // A 20-byte frame with pieceSize 8 leaves as 8, 8 and 4 bytes. Only the first piece waits for
    // the configured delay.
    if (faulty && faults.pieceSize > 0) {
        for (int i = 0; i < frame.size(); i += faults.pieceSize)
            enqueue({frame.mid(i, faults.pieceSize), i == 0 ? delay : kPieceGapMs, false});
    } else {
        enqueue({frame, delay, false});
    }
}

// Starts the queue only when it is idle; otherwise pump() gets to the entry later, and its delay
// counts from the moment the entry before it was written.
void RefConnection::enqueue(const Out& out)
{
    m_out.append(out);
    if (m_timer.isActive() || m_out.size() > 1)
        return;
    // Without a delay the bytes go out at once: a zero timer would cost the reply
    // another pass through the event loop.
    if (out.delayMs > 0)
        m_timer.start(out.delayMs);
    else
        pump();
}

// Sends one entry and starts the timer for the next.
void RefConnection::pump()
{
    if (m_out.isEmpty())
        return;
    const Out out = m_out.takeFirst();
    if (out.close) {
        m_out.clear();
        m_socket->flush();
        // Lets bytes still waiting in the socket go out before the connection closes.
        m_socket->disconnectFromHost();
        return;
    }
    m_socket->write(out.data);
    m_socket->flush();
    // If the write ended in a disconnect, onDisconnected has emptied the queue and no timer is
    // started.
    if (!m_out.isEmpty())
        m_timer.start(m_out.first().delayMs);
}

} // namespace refserver
