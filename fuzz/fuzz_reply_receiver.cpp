// Feeds a byte stream, cut into chunks, through the reply receiver as the socket would.
//
// Input: byte 0 flags, bytes 1-2 own capacity (big-endian, signed), bytes 3-6 chunk
// lengths, then the stream.
//   flags bit 0     accept empty for the first exchange; each following exchange toggles it
//   flags bits 1-3  capacity index (see fuzzsupport::capacityFor); 7 takes bytes 1-2
//   flags bit 4     the request's word at offset 52 is 0x1234 instead of 0
//   flags bit 5     an empty chunk after every chunk
// The chunk lengths are used in turn: 1-239 that many bytes, 240-255 the rest of the
// stream, 0 ends the open exchange (time-out) and opens the next one.
// A new exchange is opened whenever the previous one has ended.

#include "fuzzsupport.h"
#include "server/wire/receiver.h"

#include <cstdint>

namespace {

using wire::ReplyReceiver;
using Result = ReplyReceiver::Result;

struct Outcome
{
    Result result = Result::NeedMore;
    wire::ReplyInfo info;
    QByteArray body;
    qint64 announced = 0;
};

bool sameOutcome(const Outcome& a, const Outcome& b)
{
    return a.result == b.result && a.info.status == b.info.status && a.info.reserved1 == b.info.reserved1
        && a.info.reserved2 == b.info.reserved2 && a.info.bodyLength == b.info.bodyLength && a.body == b.body
        && a.announced == b.announced;
}

// What a finished exchange promises its caller, whatever the bytes were.
void checkResult(const ReplyReceiver& receiver, Result result, const wire::RequestHeader& request, bool acceptEmpty)
{
    const wire::ReplyInfo& info = receiver.info();
    FUZZ_CHECK(receiver.capacity() == qMax<qint32>(0, request.replyCapacity));
    FUZZ_CHECK(receiver.pendingSkip() >= 0);
    // Every feed here goes to an open exchange.
    FUZZ_CHECK(result != Result::Idle);
    switch (result) {
    case Result::Idle:
        break;
    case Result::NeedMore:
        FUZZ_CHECK(receiver.isOpen());
        break;
    case Result::Reply:
        FUZZ_CHECK(!receiver.isOpen());
        FUZZ_CHECK(info.bodyLength >= 0 && info.bodyLength <= receiver.capacity());
        FUZZ_CHECK(receiver.body().size() == info.bodyLength);
        FUZZ_CHECK(receiver.announcedLength() == info.bodyLength);
        FUZZ_CHECK(info.bodyLength > 0 || acceptEmpty);
        break;
    case Result::OverLong:
        FUZZ_CHECK(!receiver.isOpen());
        FUZZ_CHECK(receiver.announcedLength() > receiver.capacity());
        FUZZ_CHECK(info.status == -1);
        FUZZ_CHECK(info.bodyLength == receiver.capacity());
        FUZZ_CHECK(info.reserved2 == request.reserved52);
        FUZZ_CHECK(receiver.body().isEmpty());
        FUZZ_CHECK(receiver.pendingSkip() <= receiver.announcedLength());
        break;
    case Result::BadLength:
        FUZZ_CHECK(!receiver.isOpen());
        FUZZ_CHECK(receiver.announcedLength() < 0);
        FUZZ_CHECK(info.status == -1);
        FUZZ_CHECK(info.bodyLength >= 0 && info.bodyLength <= receiver.capacity());
        FUZZ_CHECK(receiver.body().isEmpty());
        break;
    }
}

Outcome outcomeOf(const ReplyReceiver& receiver, Result result)
{
    return {result, receiver.info(), receiver.body(), receiver.announcedLength()};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(fuzzsupport::quietMessages);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr size_t kControlSize = 7;
    if (size < kControlSize)
        return 0;
    const int flags = data[0];
    const qint32 own = qint16(quint16(data[1] << 8 | data[2]));
    const uint8_t* lengths = data + 3;
    const char* stream = reinterpret_cast<const char*>(data + kControlSize);
    const int streamSize = int(size - kControlSize);

    wire::RequestHeader request = wire::packedHeader(wire::kFamilyDmsl,
                                                     wire::requestUserField(QByteArrayLiteral("1a2b3c4d5e6f7081")),
                                                     fuzzsupport::capacityFor((flags >> 1) & 7, own));
    request.reserved52 = (flags & 0x10) ? 0x1234 : 0;
    bool acceptEmpty = flags & 1;
    const bool emptyChunks = flags & 0x20;

    // The first reply does not depend on how the stream was cut, as long as nothing
    // ended the exchange before it.
    Outcome whole;
    {
        ReplyReceiver receiver;
        receiver.begin(request, acceptEmpty);
        const Result result = receiver.feed(QByteArray::fromRawData(stream, streamSize));
        checkResult(receiver, result, request, acceptEmpty);
        whole = outcomeOf(receiver, result);
    }

    ReplyReceiver receiver;
    receiver.begin(request, acceptEmpty);
    bool first = true;
    bool interrupted = false;
    int pos = 0;
    int turn = 0;
    int idleTurns = 0;
    while (pos < streamSize) {
        const int length = lengths[turn++ % 4];
        if (length == 0) {
            receiver.abort();
            FUZZ_CHECK(!receiver.isOpen());
            interrupted = true;
            acceptEmpty = !acceptEmpty;
            receiver.begin(request, acceptEmpty);
            if (++idleTurns >= 4)
                break; // every length is 0
            continue;
        }
        idleTurns = 0;
        const int take = length >= 240 ? streamSize - pos : qMin(length, streamSize - pos);
        // Raw data on the input itself: a read past the chunk is a read past the input.
        const Result result = receiver.feed(QByteArray::fromRawData(stream + pos, take));
        pos += take;
        checkResult(receiver, result, request, acceptEmpty);
        if (result == Result::NeedMore) {
            if (emptyChunks)
                FUZZ_CHECK(receiver.feed(QByteArray()) == Result::NeedMore);
            continue;
        }
        if (first && !interrupted)
            FUZZ_CHECK(sameOutcome(outcomeOf(receiver, result), whole));
        first = false;
        acceptEmpty = !acceptEmpty;
        receiver.begin(request, acceptEmpty);
    }
    if (first && !interrupted)
        FUZZ_CHECK(whole.result == Result::NeedMore);
    return 0;
}
