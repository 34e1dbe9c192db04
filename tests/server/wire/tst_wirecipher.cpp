/*
 * Checks the packing of payloads and replies and the way back: zlib compression, zero fill to
 * whole 16-byte blocks, then Twofish in ECB mode. Expected bytes are built by a second route, with
 * zlib called directly and wiretest::twofishEcb, so an error in the wire code cannot cancel itself
 * out in a round trip. Qt Test runs init() and cleanup() around each test function and each data
 * row, so every row starts with a keyed m_cipher and an empty m_messages, which collects what the
 * cipher error hook reports.
 */
#include "server/wire/cipher.h"
#include "server/wire/switchbody.h"
#include "support/testhome.h"
#include "wiretest.h"

#include <zlib.h>

using wiretest::hex;

namespace {

// The zlib stream of "OK" as one stored block: header 78 01, block 01 0200 FDFF "OK",
// Adler-32 00EB009B.
const char kStoredOk[] = "7801 01 0200 FDFF 4F4B 00EB009B";

// Unpacks without the wire code. Zero bytes after the stream do no harm, because uncompress()
// stops at the end of the zlib stream. A failure returns a marker text and not an empty array,
// which the row with the empty payload would take for success.
QByteArray uncompressDirect(const QByteArray& data, int capacity)
{
    QByteArray out(capacity, '\0');
    uLongf length = uLongf(capacity);
    if (uncompress(reinterpret_cast<Bytef*>(out.data()),
                   &length,
                   reinterpret_cast<const Bytef*>(data.constData()),
                   uLong(data.size()))
        != Z_OK)
        return QByteArray("<uncompress failed>");
    // On entry length was the room in the buffer; uncompress() has replaced it by the number of
    // bytes written.
    out.truncate(int(length));
    return out;
}

} // namespace

class TestWireCipher : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void selfTestPasses();
    void keyMaterial_data();
    void keyMaterial();
    void wrongKeyLengthIsReported();
    void packedPayload_data();
    void packedPayload();
    void packedReply_data();
    void packedReply();
    void unpackHandMadeReply();
    void packedEmptyReplyBytes();
    void partialLastBlockIsZeroCompleted();
    void unpackFailures_data();
    void unpackFailures();
    void serverUnpacksRequest();
    void packingErrorArgument();

private:
    // Keyed by init(). Tests of the unkeyed state make their own cipher object.
    wire::PayloadCipher m_cipher;
    // Filled through the hook's lambda, so a test can compare the exact messages of its own run.
    QStringList m_messages;
};

// Clears the messages before the hook is set, so that a message from setKey() would already belong
// to the coming test. A failing QVERIFY here makes Qt Test skip the test function.
void TestWireCipher::init()
{
    m_messages.clear();
    wire::setCipherErrorHook([this](const QString& message) { m_messages.append(message); });
    QVERIFY(m_cipher.setKey(wiretest::sampleKey()));
}

// The hook's lambda holds this object's address, and the hook outlives a single test. Without the
// reset, a later cipher error could call into a destroyed object.
void TestWireCipher::cleanup()
{
    wire::setCipherErrorHook(nullptr);
}

void TestWireCipher::selfTestPasses()
{
    QVERIFY(wire::cipherSelfTest());
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(QLatin1Char('\n'))));
}

// The key material is 32 bytes: the user field in 20 and the suffix in 12. The two parts are
// filled differently when short: "Aent12" gets 14 zero bytes, "abc" gets 9 blanks. A 16-byte
// suffix keeps its first 12 bytes.
void TestWireCipher::keyMaterial_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QByteArray>("suffix");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("usual") << QByteArray("Aent0123456789abcdef") << QByteArray(wire::kDefaultKeySuffix)
                           << hex("41656E74 30313233343536373839616263646566 5445564F6E6C696E65373530");
    QTest::newRow("other identity, other key")
        << QByteArray("Aent0123456789abcdee") << QByteArray("TEVOnline750")
        << hex("41656E74 30313233343536373839616263646565 5445564F6E6C696E65373530");
    QTest::newRow("short field zero-filled, short suffix blank-filled")
        << QByteArray("Aent12") << QByteArray("abc")
        << hex("41656E74 3132 0000000000000000000000000000 616263 202020202020202020");
    QTest::newRow("long suffix cut") << QByteArray("Aent0123456789abcdef") << QByteArray("0123456789ABCDEF")
                                     << hex("41656E74 30313233343536373839616263646566 303132333435363738394142");
}

void TestWireCipher::keyMaterial()
{
    QFETCH(QByteArray, field);
    QFETCH(QByteArray, suffix);
    QFETCH(QByteArray, expected);
    QCOMPARE(wire::buildKeyMaterial(field, suffix).toHex(), expected.toHex());
}

// Twofish as such also knows 16-byte keys, but setKey() must refuse one here. The refusal has to
// show in three places: the return value, isReady() and one message through the hook. After it,
// encryptBlocks() gives an empty result.
void TestWireCipher::wrongKeyLengthIsReported()
{
    wire::PayloadCipher cipher;
    QVERIFY(!cipher.setKey(QByteArray(16, 'k')));
    QVERIFY(!cipher.isReady());
    QCOMPARE(m_messages, QStringList{QStringLiteral("Twofish_prepare_key: illegal key length")});
    QVERIFY(cipher.encryptBlocks(QByteArray(16, 'x')).isEmpty());
    // packPayload() works in place, so on failure the caller's bytes must still be there
    // unchanged.
    QByteArray payload("abc");
    QCOMPARE(wire::packPayload(cipher, payload), wire::kPackCipherNotReady);
    QCOMPARE(payload, QByteArray("abc"));
}

// The size of a packed request follows the plain length n, as n / 16 + 1 blocks: 22 bytes give 2
// blocks (32), and 32 bytes give 3 (48) although zlib shrinks them to less than one. Only when the
// compressed stream is longer than that does the size grow, as in the last row, where 15 / 16 + 1
// would be one block.
void TestWireCipher::packedPayload_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("packedSize");
    QTest::newRow("empty") << QByteArray() << 16;
    QTest::newRow("22 bytes") << QByteArray("'LBUCH','1234','2024'") + 'x' << 32;
    QTest::newRow("32 bytes") << QByteArray(32, 'a') << 48;
    // 15 bytes that do not compress need 26 bytes compressed: two blocks, not one.
    QTest::newRow("incompressible") << hex("8F3A11C2D9E04B7765F21D0C9AB3E4") << 32;
}

// Takes the packed bytes apart in steps: size, zlib header, content, exact stream, fill. A failure
// thus tells which stage went wrong.
void TestWireCipher::packedPayload()
{
    QFETCH(QByteArray, payload);
    QFETCH(int, packedSize);
    QByteArray packed = payload;
    QCOMPARE(wire::packPayload(m_cipher, packed), 0);
    QCOMPARE(packed.size(), packedSize);

    // Decipher with nettle directly: a zlib stream (default level, header 78 9C) of the
    // payload, then zero bytes up to the end of the last block.
    const QByteArray plain = wiretest::twofishEcb(wiretest::sampleKey(), packed, false);
    QCOMPARE(plain.left(2).toHex(), QByteArray("789c"));
    QCOMPARE(uncompressDirect(plain, 1000), payload);
    QByteArray expectedStream(1000, '\0');
    uLongf length = 1000;
    compress(reinterpret_cast<Bytef*>(expectedStream.data()),
             &length,
             reinterpret_cast<const Bytef*>(payload.constData()),
             uLong(payload.size()));
    // Comparing the stream itself, not just its content, pins the compression level: another level
    // could unpack to the same payload and still give other bytes.
    QCOMPARE(plain.left(int(length)).toHex(), expectedStream.left(int(length)).toHex());
    // The fill is everything after the stream, and it must be zero throughout. For the empty
    // payload the stream has 8 bytes, which leaves 8 zero bytes in the block.
    QCOMPARE(plain.mid(int(length)), QByteArray(packedSize - int(length), '\0'));
}

// Replies are not sized by the n / 16 + 1 rule for requests. What matters is that the packed body
// still fits the capacity the client announced, which for the status record is no more than the
// record's own plain size.
void TestWireCipher::packedReply_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("packedSize"); // 0: whatever the compressed form needs, up to the capacity
    // A request of 32 bytes takes three blocks; its reply only what zlib leaves of it.
    QTest::newRow("32 repeated bytes: one block") << QByteArray(32, 'a') << 256 << 16;
    QByteArray status(1280, '\0');
    // Each text is as long as the range it replaces (12 bytes), so the record keeps its 1280 bytes
    // and later offsets do not move.
    status.replace(80, 12, "000010001001");
    status.replace(114, 12, "Anna Brenner");
    QTest::newRow("full status record within its capacity") << status << 1280 << 0;
    QByteArray buttons(2048, '\0');
    buttons.replace(96, 27, "Kommen              zB'$p'");
    QTest::newRow("full button list within its capacity") << buttons << 2048 << 0;
    wire::SwitchRecord open;
    open.r[0] = 1;
    QTest::newRow("switch reply within its capacity") << wire::switchReplyBody(open) << 112 << 0;
}

// Checks both directions on one body: packReply() against bytes built independently, then
// unpackReply() on that result back to the body.
void TestWireCipher::packedReply()
{
    QFETCH(QByteArray, body);
    QFETCH(int, capacity);
    QFETCH(int, packedSize);
    QByteArray packed = body;
    QCOMPARE(wire::packReply(m_cipher, packed), 0);
    // Rows with 0 leave the exact size open, since it depends on how well zlib compresses the
    // record.
    if (packedSize > 0)
        QCOMPARE(packed.size(), packedSize);
    QVERIFY2(packed.size() <= capacity, qPrintable(QString::number(packed.size())));

    // zlib called directly, zero bytes to the end of the last block, nettle.
    QByteArray stream(4096, '\0');
    uLongf length = 4096;
    QCOMPARE(compress(reinterpret_cast<Bytef*>(stream.data()),
                      &length,
                      reinterpret_cast<const Bytef*>(body.constData()),
                      uLong(body.size())),
             Z_OK);
    // Rounds up to whole blocks: 20 becomes 35 / 16 * 16 = 32, while 32 stays 32. The buffer was
    // zero-filled, so the bytes kept beyond length already are the fill.
    stream.truncate(int((length + 15) / 16 * 16));
    QCOMPARE(packed.toHex(), wiretest::twofishEcb(wiretest::sampleKey(), stream, true).toHex());

    // unpackReply() takes the length to unpack from info, not from the array, so it has to be set
    // first.
    wire::ReplyInfo info;
    info.bodyLength = packed.size();
    // The status row has 1280 plain bytes and a capacity of 1280, so a body that fills the
    // capacity exactly must be accepted.
    QCOMPARE(wire::unpackReply(m_cipher, packed, info, capacity), 0);
    QCOMPARE(packed.toHex(), body.toHex());
}

// Uses a fixed stream, so this test needs no compressor at all and unpacking is checked on its
// own.
void TestWireCipher::unpackHandMadeReply()
{
    // The stream has 2 + 5 + 2 + 4 = 13 bytes, so three zero bytes complete the block. Its
    // Adler-32 can be checked by hand: the low half is 1 + 79 + 75 = 155 (0x9B), the high half 80
    // + 155 = 235 (0xEB).
    const QByteArray stream = hex(kStoredOk).leftJustified(16, '\0');
    QByteArray body = wiretest::twofishEcb(wiretest::sampleKey(), stream, true);
    wire::ReplyInfo info;
    info.bodyLength = 16;
    QCOMPARE(wire::unpackReply(m_cipher, body, info, 256), 0);
    QCOMPARE(body, QByteArray("OK"));
    // On success bodyLength changes from the packed length, 16, to the plain length, 2.
    QCOMPARE(info.bodyLength, 2);
}

void TestWireCipher::packedEmptyReplyBytes()
{
    // The zlib stream of no data: header 78 9C, an empty final fixed block 03 00,
    // Adler-32 00000001; one block with eight zero bytes after it.
    QByteArray packed;
    QCOMPARE(wire::packReply(m_cipher, packed), 0);
    QCOMPARE(packed.toHex(),
             wiretest::twofishEcb(wiretest::sampleKey(), hex("789C 0300 00000001 0000000000000000"), true).toHex());

    // As with packPayload(), a missing key must leave the body as it was.
    wire::PayloadCipher unkeyed;
    QByteArray body("abc");
    QCOMPARE(wire::packReply(unkeyed, body), wire::kPackCipherNotReady);
    QCOMPARE(body, QByteArray("abc"));
}

// The 20 input bytes end inside the second block. decryptBlocks() must act as if 12 zero bytes
// followed and return both blocks, 32 bytes, instead of dropping the last four.
void TestWireCipher::partialLastBlockIsZeroCompleted()
{
    const QByteArray data = hex("00112233445566778899AABBCCDDEEFF 01020304");
    const QByteArray expected = wiretest::twofishEcb(wiretest::sampleKey(), data + QByteArray(12, '\0'), false);
    QCOMPARE(m_cipher.decryptBlocks(data).toHex(), expected.toHex());
}

// Most rows spoil just one thing in an otherwise valid call, so the code can be traced to one
// cause. The last row is no failure: an empty body returns 0.
void TestWireCipher::unpackFailures_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("bodyLength");
    QTest::addColumn<int>("capacity");
    QTest::addColumn<bool>("keyed");
    QTest::addColumn<int>("code");
    // A valid one-block body, shared by the rows in which the length or the key is at fault.
    const QByteArray ok = wiretest::twofishEcb(wiretest::sampleKey(), hex(kStoredOk).leftJustified(16, '\0'), true);
    QTest::newRow("does not decipher") << hex("00112233445566778899AABBCCDDEEFF") << 16 << 256 << true << Z_DATA_ERROR;
    QTest::newRow("enciphered under another key")
        << wiretest::twofishEcb(QByteArray(32, 'x'), hex(kStoredOk).leftJustified(16, '\0'), true) << 16 << 256 << true
        << Z_DATA_ERROR;
    QByteArray repeated(64, '\0');
    uLongf length = 64;
    // The temporary array lives until the end of this full expression, so its pointer stays valid
    // during the call.
    compress(reinterpret_cast<Bytef*>(repeated.data()),
             &length,
             reinterpret_cast<const Bytef*>(QByteArray(300, 'a').constData()),
             300);
    repeated.truncate(int(length));
    // 300 equal bytes compress to no more than one block, so the announced length of 16 is right
    // and only the plain size, 300 against a capacity of 256, causes the error.
    const QByteArray big = wiretest::twofishEcb(wiretest::sampleKey(), repeated.leftJustified(16, '\0'), true);
    QTest::newRow("unpacks to more than the capacity") << big << 16 << 256 << true << Z_BUF_ERROR;
    QTest::newRow("length beyond the buffer") << ok << 17 << 256 << true << wire::kPackBadInput;
    QTest::newRow("negative length") << ok << -1 << 256 << true << wire::kPackBadInput;
    QTest::newRow("no key") << ok << 16 << 256 << false << wire::kPackCipherNotReady;
    QTest::newRow("no body: nothing to do") << QByteArray() << 0 << 256 << true << 0;
}

// Whatever the code, body and info must come back untouched. The status of 3 is there to be
// recognised afterwards, as a value the function would not leave by resetting info.
void TestWireCipher::unpackFailures()
{
    QFETCH(QByteArray, body);
    QFETCH(int, bodyLength);
    QFETCH(int, capacity);
    QFETCH(bool, keyed);
    wire::PayloadCipher unkeyed;
    wire::ReplyInfo info;
    info.status = 3;
    info.bodyLength = bodyLength;
    QByteArray work = body;
    QTEST(wire::unpackReply(keyed ? m_cipher : unkeyed, work, info, capacity), "code");
    QCOMPARE(work, body);
    QCOMPARE(info.bodyLength, bodyLength);
    QCOMPARE(int(info.status), 3);
}

void TestWireCipher::serverUnpacksRequest()
{
    const QByteArray payload("'LBUCH','000000012345','20240115'");
    QByteArray packed = payload;
    QCOMPARE(wire::packPayload(m_cipher, packed), 0);
    QByteArray plain;
    QCOMPARE(wire::unpackRequest(m_cipher, packed, &plain), 0);
    QCOMPARE(plain, payload);
    // Only non-zero is required here, since the exact zlib code depends on what these 48 bytes
    // happen to decipher to.
    QVERIFY(wire::unpackRequest(m_cipher, QByteArray(48, 'j'), &plain) != 0);
    // An empty request is an error, while unpackReply() accepts an empty reply body and returns 0.
    QCOMPARE(wire::unpackRequest(m_cipher, QByteArray(), &plain), wire::kPackBadInput);
}

// Codes down to -6, the lowest that zlib defines, are shown as their number. Anything beyond,
// including the wire code's own errors, gets the fixed text.
void TestWireCipher::packingErrorArgument()
{
    QCOMPARE(wire::packingErrorArgument(Z_DATA_ERROR), QStringLiteral("-3"));
    QCOMPARE(wire::packingErrorArgument(-6), QStringLiteral("-6"));
    QCOMPARE(wire::packingErrorArgument(-7), QStringLiteral("Unbekannter Fehler"));
    QCOMPARE(wire::packingErrorArgument(wire::kPackCipherNotReady), QStringLiteral("Unbekannter Fehler"));
}

// The include after this line brings in the meta-object code; it is needed because the Q_OBJECT
// class is declared in a .cpp file and not in a header.
RT750_TEST_MAIN(TestWireCipher)
#include "tst_wirecipher.moc"
