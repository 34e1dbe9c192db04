/*
 * Runs one exchange as a small state machine: begin() opens it, feed() moves it from the header to
 * either collecting the body or counting it off, and finish() closes it with the result. m_open,
 * m_headerRead and m_skip carry the state between calls, so a header or body may be split over
 * several chunks. The info and body of a finished exchange stay readable until the next begin() or
 * reset().
 */
#include "receiver.h"

#include "statuscodes.h"

namespace wire {

namespace {
constexpr int kDroppedHeadSize = 24;
} // namespace

void ReplyReceiver::begin(const RequestHeader& request, bool acceptEmpty)
{
    m_skip = 0;
    m_buffer.clear();
    m_body.clear();
    m_info = ReplyInfo();
    m_announced = 0;
    // A negative capacity counts as 0, so a reply with a body is then over-long.
    m_capacity = qMax<qint32>(0, request.replyCapacity);
    m_requestWord52 = request.reserved52;
    m_acceptEmpty = acceptEmpty;
    m_headerRead = false;
    m_open = true;
}

void ReplyReceiver::abort()
{
    m_open = false;
    m_headerRead = false;
    m_skip = 0;
    m_buffer.clear();
}

void ReplyReceiver::reset()
{
    abort();
    m_body.clear();
    m_droppedHead.clear();
    m_info = ReplyInfo();
    m_announced = 0;
}

qint64 ReplyReceiver::droppedNumber() const
{
    // A body longer than the 24 kept bytes, or one not yet fully arrived, would give a truncated
    // number, so it yields 0.
    if (m_announced <= 0 || m_announced > m_droppedHead.size())
        return 0;
    bool ok = false;
    const qint64 number = m_droppedHead.toLongLong(&ok, 10);
    return ok ? number : 0;
}

void ReplyReceiver::keepDropped(const char* data, int size)
{
    const int room = kDroppedHeadSize - m_droppedHead.size();
    if (room > 0)
        m_droppedHead.append(data, qMin(room, size));
}

ReplyReceiver::Result ReplyReceiver::finish(Result result)
{
    m_open = false;
    m_headerRead = false;
    m_buffer.clear();
    return result;
}

ReplyReceiver::Result ReplyReceiver::feed(const QByteArray& chunk)
{
    if (!m_open)
        return Result::Idle;
    if (m_skip > 0) {
        // The rest of an over-long body: counted off, never kept but for its first bytes.
        const int skipped = int(qMin<qint64>(m_skip, chunk.size()));
        keepDropped(chunk.constData(), skipped);
        m_skip -= skipped;
        if (m_skip > 0)
            return Result::NeedMore;
        return finish(Result::OverLong);
    }
    m_buffer.append(chunk);

    for (;;) {
        if (!m_headerRead) {
            if (m_buffer.size() < kReplyHeaderSize)
                return Result::NeedMore;
            decodeReplyHeader(m_buffer, &m_info);
            m_buffer.remove(0, kReplyHeaderSize);
            m_announced = m_info.bodyLength;
            if (m_info.bodyLength == 0) {
                if (m_acceptEmpty) {
                    m_body.clear();
                    return finish(Result::Reply);
                }
                // The loop looks for the next header in what is left of the same chunk.
                continue; // a bare header does not end this exchange
            }
            if (m_info.bodyLength < 0 || m_info.bodyLength > m_capacity) {
                const bool negative = m_info.bodyLength < 0;
                m_info.status = qint8(kStatusReplyOverCapacity);
                // The caller sees these replaced values; the server's own length survives in
                // m_announced, which was set before.
                m_info.reserved2 = m_requestWord52;
                m_info.bodyLength = m_capacity;
                m_body.clear();
                if (negative)
                    return finish(Result::BadLength);
                // Skip the body by count as it arrives, so the stream stays in step
                // without keeping any of it; the exchange ends when all of it is gone.
                m_droppedHead.clear();
                const int skipped = int(qMin<qint64>(m_announced, m_buffer.size()));
                keepDropped(m_buffer.constData(), skipped);
                // With capacity 64, an announced 100 and 40 body bytes already here, 60 remain for
                // later calls to count off.
                m_skip = m_announced - skipped;
                m_buffer.clear();
                if (m_skip > 0)
                    return Result::NeedMore;
                return finish(Result::OverLong);
            }
            m_headerRead = true;
        }
        // The header is already removed from the buffer and m_headerRead set, so the next call
        // resumes here with body bytes only.
        if (m_buffer.size() < m_info.bodyLength)
            return Result::NeedMore;
        m_body = m_buffer.left(m_info.bodyLength);
        return finish(Result::Reply);
    }
}

} // namespace wire
