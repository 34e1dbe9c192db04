// Unpacks an arbitrary reply body under a fixed key, as every caller of a packed request
// does after the exchange.
//
// Input: byte 0 mode, bytes 1-2 capacity (big-endian, unsigned), byte 3 delta, then the body.
//   mode bits 0-1  bodyLength: 0 the body's size, 1 size - delta, 2 size + delta, 3 -(delta + 1)
//   mode bit 2     the capacity is negated
//   mode bit 3     the body is plain: it is enciphered first, so the input steers the zlib stream
//   mode bit 4     round trip: the body is a reply text, packed and then unpacked in a buffer
//                  of the capacity, zero-filled, as the caller allocates it
//   mode bit 5     with bit 4: packed as the server packs a reply (zlib data padded to whole
//                  blocks only), which can be much shorter than the text; otherwise as a request

#include "fuzzsupport.h"

#include <cstdint>
#include <zlib.h>

namespace {

wire::PayloadCipher& fixedCipher()
{
    static wire::PayloadCipher cipher;
    return cipher;
}

bool sameInfo(const wire::ReplyInfo& a, const wire::ReplyInfo& b)
{
    return a.status == b.status && a.reserved1 == b.reserved1 && a.reserved2 == b.reserved2
        && a.bodyLength == b.bodyLength;
}

QByteArray packLikeServer(const wire::PayloadCipher& cipher, const QByteArray& text)
{
    uLongf length = compressBound(uLong(text.size()));
    QByteArray compressed(int(length), '\0');
    FUZZ_CHECK(compress(reinterpret_cast<Bytef*>(compressed.data()),
                        &length,
                        reinterpret_cast<const Bytef*>(text.constData()),
                        uLong(text.size()))
               == Z_OK);
    compressed.truncate(int(length));
    return cipher.encryptBlocks(compressed);
}

void roundTrip(const wire::PayloadCipher& cipher, const QByteArray& text, int capacity, bool serverForm)
{
    QByteArray packed = text;
    if (serverForm) {
        packed = packLikeServer(cipher, text);
    } else {
        FUZZ_CHECK(wire::packPayload(cipher, packed) == 0);
        FUZZ_CHECK(packed.size() > text.size());
    }
    FUZZ_CHECK(packed.size() % wire::kCipherBlockSize == 0);

    QByteArray buffer = packed;
    if (capacity > buffer.size())
        buffer.append(capacity - buffer.size(), '\0');
    wire::ReplyInfo info;
    info.status = 0;
    info.bodyLength = packed.size();
    const int code = wire::unpackReply(cipher, buffer, info, capacity);
    const bool fits = capacity >= 1 && packed.size() <= capacity && text.size() <= capacity;
    FUZZ_CHECK((code == 0) == fits);
    if (code == 0) {
        FUZZ_CHECK(info.bodyLength == text.size());
        FUZZ_CHECK(buffer == text);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(fuzzsupport::quietMessages);
    FUZZ_CHECK(fixedCipher().setKey(fuzzsupport::keyMaterial()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr size_t kControlSize = 4;
    if (size < kControlSize)
        return 0;
    const int mode = data[0];
    int capacity = data[1] << 8 | data[2];
    if (mode & 4)
        capacity = -capacity;
    const int delta = data[3];
    const QByteArray input
        = QByteArray::fromRawData(reinterpret_cast<const char*>(data + kControlSize), int(size - kControlSize));
    const wire::PayloadCipher& cipher = fixedCipher();

    if (mode & 0x10) {
        roundTrip(cipher, input, capacity, mode & 0x20);
        return 0;
    }

    // Raw data on the input itself, so that a read past the body is a read past the input.
    QByteArray body = (mode & 8) ? cipher.encryptBlocks(input) : input;
    wire::ReplyInfo info;
    info.status = qint8(delta);
    info.reserved1 = quint8(mode);
    info.reserved2 = 0xBEEF;
    switch (mode & 3) {
    case 0:
        info.bodyLength = body.size();
        break;
    case 1:
        info.bodyLength = body.size() - delta;
        break;
    case 2:
        info.bodyLength = body.size() + delta;
        break;
    default:
        info.bodyLength = -(delta + 1);
        break;
    }

    const QByteArray bodyBefore = body;
    const wire::ReplyInfo infoBefore = info;
    const int code = wire::unpackReply(cipher, body, info, capacity);
    if (code != 0 || infoBefore.bodyLength == 0) {
        FUZZ_CHECK(body == bodyBefore);
        FUZZ_CHECK(sameInfo(info, infoBefore));
        return 0;
    }
    FUZZ_CHECK(infoBefore.bodyLength > 0 && infoBefore.bodyLength <= bodyBefore.size());
    FUZZ_CHECK(info.bodyLength >= 0 && info.bodyLength <= capacity);
    FUZZ_CHECK(body.size() == info.bodyLength);
    FUZZ_CHECK(info.status == infoBefore.status && info.reserved1 == infoBefore.reserved1
               && info.reserved2 == infoBefore.reserved2);
    return 0;
}
