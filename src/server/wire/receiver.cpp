#include "receiver.h"

namespace wire {

void ReplyReceiver::begin(const RequestHeader& request, bool acceptEmpty)
{
    m_buffer.clear();
    m_body.clear();
    m_info = ReplyInfo();
    m_announced = 0;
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
    m_buffer.clear();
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
    int start = 0;
    if (m_skip > 0) {
        const int skipped = int(qMin<qint64>(m_skip, chunk.size()));
        m_skip -= skipped;
        start = skipped;
    }
    if (!m_open)
        return Result::Idle;
    m_buffer.append(chunk.constData() + start, chunk.size() - start);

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
                continue; // a bare header does not end this exchange
            }
            if (m_info.bodyLength < 0 || m_info.bodyLength > m_capacity) {
                const bool negative = m_info.bodyLength < 0;
                m_info.status = -1;
                m_info.reserved2 = m_requestWord52;
                m_info.bodyLength = m_capacity;
                m_body.clear();
                if (negative)
                    return finish(Result::BadLength);
                // Skip the body by count as it arrives, so the stream stays in step
                // without keeping any of it.
                const int skipped = int(qMin<qint64>(m_announced, m_buffer.size()));
                m_skip = m_announced - skipped;
                return finish(Result::OverLong);
            }
            m_headerRead = true;
        }
        if (m_buffer.size() < m_info.bodyLength)
            return Result::NeedMore;
        m_body = m_buffer.left(m_info.bodyLength);
        return finish(Result::Reply);
    }
}

} // namespace wire
