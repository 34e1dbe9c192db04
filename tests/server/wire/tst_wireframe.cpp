/*
 * Pins the byte layout of the two fixed headers, 64 bytes for a request and 8 for a reply, and of
 * the user fields inside the request header. Encoders are compared with bytes written by hand, so
 * a moved field or a changed byte order fails even if encoder and decoder still agree with each
 * other. The decoders are also given input one byte too short and negative lengths.
 */
#include "server/wire/frame.h"
#include "support/testhome.h"
#include "wiretest.h"

using wiretest::hex;

class TestWireFrame : public QObject
{
    Q_OBJECT
private slots:
    void requestHeaders_data();
    void requestHeaders();
    void longFieldsAreCut();
    void decodeRequestHeader();
    void replyHeader_data();
    void replyHeader();
    void userFields_data();
    void userFields();
};

// Offsets in the 64 bytes: kind 0, reserved 1, family name 2 to 31, user field 32 to 51, two
// reserved words at 52 and 54, payload length 56, reply capacity 60. The rows encode while the
// table is built; the test function only compares.
void TestWireFrame::requestHeaders_data()
{
    QTest::addColumn<QByteArray>("encoded");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray id("0123456789abcdef");

    // kind | reserved | "DMSD" + 26 zeros | "Aent0123456789abcdef" | 0000 0000 | length | capacity
    QTest::newRow("login") << wire::buildRequestFrame(wire::loginHeader(wire::connectionUserField(id)), QByteArray())
                           << hex("07 00 444D5344 0000000000000000000000000000000000000000000000000000"
                                  "41656E74 30313233343536373839616263646566 0000 0000 00000000 00000040");
    // A logout differs from the login in two places: the kind is 1 instead of 7, and the reply
    // capacity is 0 instead of 64.
    QTest::newRow("logout") << wire::encodeRequestHeader(wire::logoutHeader(wire::connectionUserField(id)))
                            << hex("01 00 444D5344 0000000000000000000000000000000000000000000000000000"
                                   "41656E74 30313233343536373839616263646566 0000 0000 00000000 00000000");

    wire::RequestHeader dmsl = wire::packedHeader(wire::kFamilyDmsl, wire::requestUserField(id), 60000);
    // packedHeader() is given no payload length, so the caller has to set it before encoding. Here
    // 32 is 0x20.
    dmsl.payloadLength = 32;
    // "Aent" + 01 23 45 67 89 AB CD EF, zero-filled; 60000 = 0x0000EA60
    QTest::newRow("dmsl") << wire::encodeRequestHeader(dmsl)
                          << hex("0B 00 444D534C 0000000000000000000000000000000000000000000000000000"
                                 "41656E74 0123456789ABCDEF 0000000000000000 0000 0000"
                                 "00000020 0000EA60");
    wire::RequestHeader dmsh = wire::packedHeader(wire::kFamilyDmsh, wire::requestUserField(id), 60000);
    // The encoder writes the length as given and does not demand whole blocks. The value has two
    // different non-zero bytes, 01 and 23, so a swapped order would show.
    dmsh.payloadLength = 0x123;
    QTest::newRow("dmsh") << wire::encodeRequestHeader(dmsh)
                          << hex("0B 00 444D5348 0000000000000000000000000000000000000000000000000000"
                                 "41656E74 0123456789ABCDEF 0000000000000000 0000 0000"
                                 "00000123 0000EA60");
    wire::RequestHeader booking = wire::packedHeader(wire::kFamilyBooking, wire::requestUserField(id), 256);
    // 272 is 0x110 and 256 is 0x100. The two numbers differ, so exchanged fields would be noticed
    // too.
    booking.payloadLength = 272;
    QTest::newRow("z004") << wire::encodeRequestHeader(booking)
                          << hex("0B 00 7A303034 0000000000000000000000000000000000000000000000000000"
                                 "41656E74 0123456789ABCDEF 0000000000000000 0000 0000"
                                 "00000110 00000100");
    wire::RequestHeader record = wire::packedHeader(wire::kFamilyDmsd, wire::connectionUserField(id), 2048);
    // Low byte first would give 0201 and 0403. With the usual zeros in these words neither order
    // nor position could be checked.
    record.reserved52 = 0x0102;
    record.reserved54 = 0x0304;
    QTest::newRow("reserved words are big-endian")
        << wire::encodeRequestHeader(record)
        << hex("0B 00 444D5344 0000000000000000000000000000000000000000000000000000"
               "41656E74 30313233343536373839616263646566 0102 0304 00000000 00000800");
}

void TestWireFrame::requestHeaders()
{
    QFETCH(QByteArray, encoded);
    QFETCH(QByteArray, expected);
    QCOMPARE(encoded.toHex(), expected.toHex());
}

// Fields that are too long must be cut at their width and must not push later ones along: the
// total stays 64 bytes.
void TestWireFrame::longFieldsAreCut()
{
    wire::RequestHeader header;
    header.familyName = QByteArray(40, 'F');
    // The length is given explicitly because the constructor would otherwise end the text at the
    // zero byte itself, and the encoder's own stop would go untested.
    header.userField = QByteArray("ab\0cd", 5); // written up to its zero byte only
    const QByteArray encoded = wire::encodeRequestHeader(header);
    QCOMPARE(encoded.size(), 64);
    // A name that fills the field takes all 30 bytes, so there is no closing zero byte and a
    // reader must not rely on one.
    QCOMPARE(encoded.mid(2, 30), QByteArray(30, 'F'));
    QCOMPARE(encoded.mid(32, 20), QByteArray("ab") + QByteArray(18, '\0'));
    // Reserved words, length and capacity of a default header are all zero.
    QCOMPARE(encoded.mid(52), QByteArray(12, '\0'));
}

// Starts from bytes, not from an encoded header, so the decoder is judged without the encoder.
void TestWireFrame::decodeRequestHeader()
{
    const QByteArray bytes = hex("0B 00 444D534C 0000000000000000000000000000000000000000000000000000"
                                 "41656E74 0123456789ABCDEF 0000000000000000 0000 0000"
                                 "FFFFFFF0 0000EA60");
    wire::RequestHeader header;
    // One byte short of a header: the decoder must refuse instead of reading past the end.
    QVERIFY(!wire::decodeRequestHeader(bytes.left(63), &header));
    QVERIFY(wire::decodeRequestHeader(bytes, &header));
    QCOMPARE(header.requestKind, quint8(11));
    QCOMPARE(header.familyName, QByteArray("DMSL"));
    // The zero fill is removed on decoding: 12 bytes come back out of the 20-byte field.
    QCOMPARE(header.userField, hex("41656E74 0123456789ABCDEF"));
    // 0xFFFFFFF0 is 2^32 - 16, which is -16 as a signed 32-bit number. The decoder still returns
    // true, so checking the sign is left to the caller.
    QCOMPARE(header.payloadLength, qint32(-16)); // a hostile length is visible as negative
    QCOMPARE(header.replyCapacity, 60000);
}

// A reply header is status, one reserved byte, a reserved word and the body length, the last two
// high byte first. The second row gives each field a different value, so that a mix-up shows.
void TestWireFrame::replyHeader_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("reserved1");
    QTest::addColumn<int>("reserved2");
    QTest::addColumn<int>("bodyLength");
    QTest::newRow("login reply") << hex("00 00 0000 00000040") << 0 << 0 << 0 << 64;
    QTest::newRow("server error") << hex("0F 07 0102 00000010") << 15 << 7 << 0x0102 << 16;
    // The status is a signed byte: 0x80 is 128 - 256 = -128.
    QTest::newRow("status above 0x7F is negative") << hex("80 00 0000 00000500") << -128 << 0 << 0 << 1280;
    QTest::newRow("status 0xFF") << hex("FF 00 0000 00000000") << -1 << 0 << 0 << 0;
    QTest::newRow("negative length") << hex("00 00 0000 FFFFFFFF") << 0 << 0 << 0 << -1;
}

// Decodes, compares each field and encodes again. The way back must give the same 8 bytes even for
// a negative status or length, so no value may be clamped on the way.
void TestWireFrame::replyHeader()
{
    QFETCH(QByteArray, bytes);
    wire::ReplyInfo info;
    QVERIFY(!wire::decodeReplyHeader(bytes.left(7), &info));
    QVERIFY(wire::decodeReplyHeader(bytes, &info));
    // The casts are needed because QTEST compares with a column of type int and the types must
    // match exactly.
    QTEST(int(info.status), "status");
    QTEST(int(info.reserved1), "reserved1");
    QTEST(int(info.reserved2), "reserved2");
    QTEST(int(info.bodyLength), "bodyLength");
    QCOMPARE(wire::encodeReplyHeader(info).toHex(), bytes.toHex());
}

// Both forms begin with "Aent". The connection form then takes the identity's characters, up to 16
// and ending at a blank. The request form reads digit pairs as bytes, up to 16, and ends at a byte
// 00 or 20.
void TestWireFrame::userFields_data()
{
    QTest::addColumn<QByteArray>("deviceId");
    QTest::addColumn<QByteArray>("connectionForm");
    QTest::addColumn<QByteArray>("requestForm");
    QTest::newRow("usual identity") << QByteArray("0123456789abcdef")
                                    << hex("41656E74 30313233343536373839616263646566")
                                    << hex("41656E74 0123456789ABCDEF");
    // The first pair already gives the byte 00, so the request form is "Aent" alone, while the
    // connection form keeps the sixteen '0' characters.
    QTest::newRow("unset identity") << QByteArray("0000000000000000")
                                    << hex("41656E74 30303030303030303030303030303030") << hex("41656E74");
    QTest::newRow("byte 0x20 stops the request form")
        << QByteArray("1a20ffffffffffff") << hex("41656E74 31613230666666666666666666666666") << hex("41656E74 1A");
    // The blank acts differently in the two forms: it ends the connection form after "12ab", but
    // the request form passes over it and reads on to 56.
    QTest::newRow("blank stops the connection form")
        << QByteArray("12ab 56") << hex("41656E74 31326162") << hex("41656E74 12AB56");
    // The identity has 34 digits. The connection form keeps 16 characters, the request form 16
    // bytes from 32 digits, leaving out the final 11. Either way 4 + 16 = 20 bytes fill the user
    // field exactly.
    QTest::newRow("long identity is cut to 16")
        << QByteArray("0102030405060708090a0b0c0d0e0f1011") << hex("41656E74 30313032303330343035303630373038")
        << hex("41656E74 0102030405060708090A0B0C0D0E0F10");
}

void TestWireFrame::userFields()
{
    QFETCH(QByteArray, deviceId);
    QTEST(wire::connectionUserField(deviceId), "connectionForm");
    QTEST(wire::requestUserField(deviceId), "requestForm");
}

RT750_TEST_MAIN(TestWireFrame)
#include "tst_wireframe.moc"
