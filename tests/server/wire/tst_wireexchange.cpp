/*
 * Follows complete exchanges between client and server, except for a socket. Requests are built by
 * the wire functions, then split into the 64-byte header, compared with bytes written by hand, and
 * the payload, deciphered and unpacked without the wire code. Replies go the other way: they are
 * built independently, fed to ReplyReceiver and unpacked with unpackReply(). The login is the one
 * exchange that travels plain; the others are compressed and enciphered with the sample key.
 */
#include "server/wire/wire.h"
#include "support/testhome.h"
#include "wiretest.h"

#include <zlib.h>

using wiretest::hex;

// Whole exchanges as they travel: the request frame (header by hand, payload checked
// after deciphering it with nettle directly) and the reply frame taken apart again.
namespace {

// One identity serves both user fields: connectionUserField() sends its 16 characters as they are,
// requestUserField() turns the digit pairs into 8 bytes.
const QByteArray kId("0123456789abcdef");
// The first 56 bytes of a packed DMSD request: 2 + 4 + 26 + 20 + 4. Each row appends the two
// 4-byte numbers, payload length and reply capacity, to reach 64.
const char kDmsdHead[] = "0B 00 444D5344 0000000000000000000000000000000000000000000000000000"
                         "41656E74 30313233343536373839616263646566 0000 0000";
// Starts after the family name, which differs from row to row: 6 bytes in front and these 50 make
// the same 56.
const char kRequestFormHead[] = "0000000000000000000000000000000000000000000000000000"
                                "41656E74 0123456789ABCDEF 0000000000000000 0000 0000";

// Both directions in one helper, chosen by the flag. The buffer of 70000 bytes leaves room above
// the largest reply capacity used in the requests, 60000. A failure gives a marker text, so it
// shows up in the comparison instead of passing as empty data.
QByteArray zlibDirect(const QByteArray& data, bool inflate)
{
    QByteArray out(70000, '\0');
    uLongf length = uLongf(out.size());
    const auto* in = reinterpret_cast<const Bytef*>(data.constData());
    auto* dst = reinterpret_cast<Bytef*>(out.data());
    const int code
        = inflate ? uncompress(dst, &length, in, uLong(data.size())) : compress(dst, &length, in, uLong(data.size()));
    if (code != Z_OK)
        return QByteArray("<zlib failed>");
    out.truncate(int(length));
    return out;
}

// Builds a request as a client would. The order matters: packPayload() replaces the body in place,
// and only then is the length known that the header must carry. The caller's header stays
// unchanged, as the length goes into a copy.
QByteArray packed(const wire::RequestHeader& header, const QByteArray& payload)
{
    wire::PayloadCipher cipher;
    cipher.setKey(wiretest::sampleKey());
    QByteArray body = payload;
    wire::packPayload(cipher, body);
    wire::RequestHeader h = header;
    h.payloadLength = body.size();
    return wire::buildRequestFrame(h, body);
}

} // namespace

class TestWireExchange : public QObject
{
    Q_OBJECT
private slots:
    void loginExchange();
    void packedRequests_data();
    void packedRequests();
    void packedReplies_data();
    void packedReplies();
};

// The login request has no payload, so the frame is the header alone and no key is needed. The
// capacity 0x40 asks for the 64 bytes of the login record.
void TestWireExchange::loginExchange()
{
    const QByteArray frame = wire::buildRequestFrame(wire::loginHeader(wire::connectionUserField(kId)), QByteArray());
    QCOMPARE(frame.toHex(),
             hex("07 00 444D5344 0000000000000000000000000000000000000000000000000000"
                 "41656E74 30313233343536373839616263646566 0000 0000 00000000 00000040")
                 .toHex());

    // Reply: status 0, 64 bytes: free, prefix "RI", codes "TV01" and "TV02".
    const QByteArray reply = hex("00 00 0000 00000040 | 00 5249 54563031 54563032") + QByteArray(53, '\0');
    wire::ReplyReceiver receiver;
    receiver.begin(wire::loginHeader(wire::connectionUserField(kId)), false);
    // The reply is 8 header bytes and 64 body bytes (11 written out, 53 zero), given in one piece.
    // One call must be enough to complete it.
    QCOMPARE(receiver.feed(reply), wire::ReplyReceiver::Result::Reply);
    QCOMPARE(receiver.body().size(), wire::kLoginRecordSize);
    QVERIFY(!wire::loginLocked(receiver.body()));
    QCOMPARE(wire::accountPrefix(receiver.body()), QByteArray("RI"));
    // Code indexes start at 0: index 1 is "TV02", and index 2 is the first group of zero bytes and
    // so not set.
    QVERIFY(wire::buttonListCodeSet(receiver.body(), 1));
    QVERIFY(!wire::buttonListCodeSet(receiver.body(), 2));
    QCOMPARE(wire::buttonListCode(receiver.body(), 1), QByteArray("TV02"));
}

// The length in each expected header follows from the plain payload as (n / 16 + 1) * 16. The
// status request has 30 bytes, giving 2 blocks or 0x20; the button list request has 38, giving 3
// blocks or 0x30. The capacities are 1280 = 0x500, 2048 = 0x800, 60000 = 0xEA60 and 112 = 0x70.
void TestWireExchange::packedRequests_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArray>("payload");
    const QByteArray status = hex("04 0C 4B41 000000000000000000000000000000000000 0123456789ABCDEF");
    QTest::newRow("status record") << packed(
        wire::packedHeader(wire::kFamilyDmsd, wire::connectionUserField(kId), 1280),
        wire::recordRequestPayload(wire::statusRecordRequest(kId)))
                                   << hex(kDmsdHead) + hex("00000020 00000500") << status;
    const QByteArray buttons
        = hex("1A 01 544556414B 000000000000000000000000000000 414B 5249 54563031 3230323430313135");
    QTest::newRow("button list") << packed(
        wire::packedHeader(wire::kFamilyDmsd, wire::connectionUserField(kId), 2048),
        wire::recordRequestPayload(wire::buttonListRequest("RI", "TV01", "20240115")))
                                 << hex(kDmsdHead) + hex("00000030 00000800") << buttons;
    const QByteArray list("'LBUCH','000000012345','20240115'");
    QTest::newRow("dmsl") << packed(wire::packedHeader(wire::kFamilyDmsl, wire::requestUserField(kId), 60000), list)
                          << hex("0B 00 444D534C") + hex(kRequestFormHead) + hex("00000030 0000EA60") << list;
    QTest::newRow("dmsh") << packed(wire::packedHeader(wire::kFamilyDmsh, wire::requestUserField(kId), 60000),
                                    QByteArray("'INFO'"))
                          << hex("0B 00 444D5348") + hex(kRequestFormHead) + hex("00000010 0000EA60")
                          << QByteArray("'INFO'");
    // The name field is 32 bytes wide and filled with blanks, while the rest of the switch body is
    // filled with zero bytes.
    const QByteArray name = QByteArray("Tor1") + QByteArray(28, ' ');
    // The body has 32 + 8 + 32 = 72 bytes, so 72 / 16 + 1 = 5 blocks, or 0x50. Its third byte
    // after the name is 5 here and 7 in the next row, the digits that end the fourth and the fifth
    // argument.
    QTest::newRow("switch query") << packed(wire::packedHeader(wire::kFamilyDmsm, wire::requestUserField(kId), 112),
                                            wire::switchQueryBody(QStringLiteral("'Tor1','s','a','xx5','yy7'")))
                                  << hex("0B 00 444D534D") + hex(kRequestFormHead) + hex("00000050 00000070")
                                  << name + hex("0A 00 05 00 000000 01") + QByteArray(32, '\0');
    wire::SwitchRecord open;
    open.r[0] = 1;
    // A set request is as long as a query, 32 + 12 + 28 = 72 bytes, so both rows expect the same
    // header.
    QTest::newRow("switch set") << packed(wire::packedHeader(wire::kFamilyDmsm, wire::requestUserField(kId), 112),
                                          wire::switchSetBody(QStringLiteral("'Tor1','s','a','xx5','yy7'"), open))
                                << hex("0B 00 444D534D") + hex(kRequestFormHead) + hex("00000050 00000070")
                                << name + hex("14 01 07 00 000000 01 00000000") + QByteArray(28, '\0');
}

// The header is compared in clear, since it is never enciphered; only the bytes from offset 64 on
// go through the cipher.
void TestWireExchange::packedRequests()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, payload);
    QCOMPARE(frame.left(64).toHex(), header.toHex());
    // payloadLength: n / 16 + 1 blocks of 16 bytes.
    QCOMPARE(frame.size() - 64, (payload.size() / 16 + 1) * 16);
    const QByteArray plain = wiretest::twofishEcb(wiretest::sampleKey(), frame.mid(64), false);
    // The zero fill after the stream needs no removal, because zlib stops at the stream's own end.
    QCOMPARE(zlibDirect(plain, true).toHex(), payload.toHex());
}

// One row for each kind of reply, with the capacity that the client would announce for it. Only
// the plain body differs in form; packing and framing are the same for all, so the test body needs
// no special cases.
void TestWireExchange::packedReplies_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<int>("capacity");
    QByteArray status(kStatusRecordSize, '\0');
    // The text has exactly the 11 bytes it replaces, so the name at 370 below lands at its proper
    // offset.
    status.replace(114, 11, "Anna Becker");
    status.replace(370, 2, "AN");
    QTest::newRow("status record") << status << kStatusRecordSize;
    QByteArray buttons(kButtonListRecordSize, '\0');
    buttons.replace(4, 4, "HOME");
    buttons.replace(96, 27, "Kommen              zK'$p'");
    QTest::newRow("button list") << buttons << kButtonListRecordSize;
    // The field line is added before the row, and data() then gives the plain body as the server
    // would pack it.
    wire::ListReplyWriter list;
    list.addFields(QStringLiteral("Anwesende"), {QStringLiteral("Name")});
    list.addRow({QStringLiteral("Anna Becker")});
    QTest::newRow("dmsl list") << list.data() << wire::kListReplyCapacity;
    QTest::newRow("dmsh text") << QByteArray("Willkommen") << wire::kListReplyCapacity;
    wire::SwitchRecord closed;
    closed.r[0] = 1;
    QTest::newRow("switch query") << wire::switchReplyBody(closed) << wire::kSwitchReplyCapacity;
    QTest::newRow("booking") << QByteArray("0Kommen 07:45 gebucht") << wire::kBookingReplyCapacity;
}

void TestWireExchange::packedReplies()
{
    QFETCH(QByteArray, plain);
    QFETCH(int, capacity);
    // The server's side built independently: zlib, zero fill to whole blocks, nettle.
    QByteArray stream = zlibDirect(plain, false);
    // The outer % 16 matters when the stream already ends on a block: 16 - 0 would add a whole
    // block of zeros, 16 % 16 adds none. A stream of 13 bytes gets 3.
    stream.append((16 - stream.size() % 16) % 16, '\0');
    const QByteArray body = wiretest::twofishEcb(wiretest::sampleKey(), stream, true);
    QByteArray frame = hex("00 00 0000") + QByteArray(4, '\0') + body;
    // The length is written high byte first; char() keeps the low 8 bits of each shifted value. A
    // body of 32 bytes gives 00 00 00 20.
    frame[4] = char(body.size() >> 24);
    frame[5] = char(body.size() >> 16);
    frame[6] = char(body.size() >> 8);
    frame[7] = char(body.size());

    wire::ReplyReceiver receiver;
    receiver.begin(wire::packedHeader(wire::kFamilyDmsd, "Aent", capacity), false);
    wire::ReplyReceiver::Result result = wire::ReplyReceiver::Result::NeedMore;
    // Pieces of 7 bytes are shorter than the 8-byte header, so the header itself arrives split and
    // the second piece holds its last byte together with 6 body bytes. The receiver must keep
    // state between calls. The loop ends at the first result other than NeedMore, so an early
    // error is not covered up by further data.
    for (int i = 0; i < frame.size() && result == wire::ReplyReceiver::Result::NeedMore; i += 7)
        result = receiver.feed(frame.mid(i, 7));
    QCOMPARE(result, wire::ReplyReceiver::Result::Reply);
    wire::PayloadCipher cipher;
    QVERIFY(cipher.setKey(wiretest::sampleKey()));
    // Body and info are copied because unpackReply() rewrites both.
    QByteArray reply = receiver.body();
    wire::ReplyInfo info = receiver.info();
    QCOMPARE(wire::unpackReply(cipher, reply, info, capacity), 0);
    // The length now counts plain bytes; before the call it was the length of the enciphered body.
    QCOMPARE(info.bodyLength, plain.size());
    QCOMPARE(reply.toHex(), plain.toHex());
}

RT750_TEST_MAIN(TestWireExchange)
#include "tst_wireexchange.moc"
