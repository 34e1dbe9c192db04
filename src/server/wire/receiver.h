#pragma once

#include "frame.h"

#include <QByteArray>

namespace wire {

// Assembles one reply (8-byte header and body) from the byte chunks the socket hands
// over. The length in the header is checked against the request's replyCapacity
// before any body byte is kept, so a hostile length costs no memory.
class ReplyReceiver
{
public:
    enum class Result
    {
        Idle, // no exchange open: the bytes were dropped
        NeedMore, // the exchange goes on
        Reply, // a complete reply: info() and body()
        OverLong, // bodyLength above the capacity: the whole body was skipped, info() as the caller sees it
        BadLength, // negative bodyLength: nothing more of this stream can be trusted
    };

    // Opens an exchange for the request whose header is given (its replyCapacity limits
    // the body; its word at offset 52 goes into an over-long reply's info). acceptEmpty:
    // a header with bodyLength 0 ends the exchange; otherwise such headers are skipped.
    // Bytes still buffered from before are dropped.
    void begin(const RequestHeader& request, bool acceptEmpty);
    // Ends the open exchange (error or time-out) and drops what is buffered.
    void abort();
    // Forgets everything, also the rest of a reply still being skipped: for a new
    // connection, whose stream starts with a fresh reply.
    void reset();
    bool isOpen() const { return m_open; }
    // Bytes of the current reply have been taken in: after an abort the stream no longer
    // starts at a reply header.
    bool isMidReply() const { return m_open && (m_headerRead || m_skip > 0 || !m_buffer.isEmpty()); }

    // Feeds the next chunk. After Reply, OverLong or BadLength the exchange is closed
    // and the rest of the chunk (another reply, say) is dropped.
    Result feed(const QByteArray& chunk);

    const ReplyInfo& info() const { return m_info; }
    const QByteArray& body() const { return m_body; }
    // The bodyLength the server announced, for the over-long messages.
    qint64 announcedLength() const { return m_announced; }
    qint32 capacity() const { return m_capacity; }
    // Bytes of the over-long body currently being skipped that are still to come.
    qint64 pendingSkip() const { return m_skip; }
    // The skipped body of the last over-long reply read as a decimal integer; 0 when it
    // is not one.
    qint64 droppedNumber() const;

private:
    Result finish(Result result);
    void keepDropped(const char* data, int size);

    QByteArray m_buffer;
    QByteArray m_body;
    // The first bytes of an over-long body, enough for any decimal integer.
    QByteArray m_droppedHead;
    ReplyInfo m_info;
    qint64 m_announced = 0;
    qint64 m_skip = 0;
    qint32 m_capacity = 0;
    quint16 m_requestWord52 = 0;
    bool m_acceptEmpty = false;
    bool m_open = false;
    bool m_headerRead = false;
};

} // namespace wire
