/*
 * Checks booking messages in both directions: request head, completion, offline mark, packed
 * frame, reply text and the server-side parser. Most expected bytes derive from the 28-byte head
 * in kHead, so a layout change has to start there. A request is built as a head, completed in
 * place and packed, and the frame header then takes the packed length. Functions ending in _data
 * supply the rows for the function named without that suffix.
 */
#include "server/wire/booking.h"
#include "server/wire/cipher.h"
#include "server/wire/frame.h"
#include "support/testhome.h"
#include "wiretest.h"

#include <zlib.h>

using wiretest::hex;

namespace {

// Local time, since no time spec is given; the head carries no zone either. Keep it in step with
// the digits in kHead and the literal in serverParses().
const QDateTime kTime(QDate(2024, 1, 15), QTime(7, 45, 30));
// 72 00 | 00 00 | 00 00 | FE 00 | '0' ' ' 'K' | "20240115074530" | 03 04 0C
const char kHead[] = "4800 0000 0000 FE00 30 20 4B 3230323430313135303734353330 03040C";

} // namespace

class TestBookingRequest : public QObject
{
    Q_OBJECT
private slots:
    void head();
    void completion_data();
    void completion();
    void offlineMark();
    void sentAsZ004();
    void replyText_data();
    void replyText();
    void serverParses_data();
    void serverParses();
};

void TestBookingRequest::head()
{
    QCOMPARE(wire::buildBookingHead(QLatin1Char('K'), kTime).toHex(), hex(kHead).toHex());
}

void TestBookingRequest::completion_data()
{
    QTest::addColumn<int>("expansion");
    QTest::addColumn<int>("blanks");
    // The head counts towards the 100: 28 + 22 + 50 blanks.
    QTest::newRow("short: blank fill to 100") << 22 << 50;
    QTest::newRow("empty expansion") << 0 << 72;
    QTest::newRow("exactly 100") << 72 << 0;
    // 28 + 120 = 148 is past 100, so nothing is cut or filled, but the 155 zero bytes still
    // follow: 303 in all.
    QTest::newRow("long: no fill") << 120 << 0;
}

void TestBookingRequest::completion()
{
    QFETCH(int, expansion);
    QFETCH(int, blanks);
    QByteArray request = hex(kHead);
    const QByteArray expanded(expansion, 'p');
    wire::completeBookingRequest(request, expanded);
    QCOMPARE(request.toHex(), (hex(kHead) + expanded + QByteArray(blanks, ' ') + QByteArray(155, '\0')).toHex());
}

void TestBookingRequest::offlineMark()
{
    QByteArray request = hex(kHead);
    QVERIFY(wire::setOfflineMark(request));
    // Offset 8 is the '0' after the eight leading bytes; everything from offset 9 on must survive
    // unchanged.
    QCOMPARE(request.at(8), '1');
    QCOMPARE(request.mid(9), hex(kHead).mid(9));
    // Too short to have an offset 8: refused and left as it was.
    QByteArray tooShort("abc");
    QVERIFY(!wire::setOfflineMark(tooShort));
    QCOMPARE(tooShort, QByteArray("abc"));
}

void TestBookingRequest::sentAsZ004()
{
    QByteArray request = wire::buildBookingHead(QLatin1Char('K'), kTime);
    // 28 + 14 bytes, 58 blanks up to 100, then 155 zeros make 255.
    wire::completeBookingRequest(request, "'000000012345'");
    QCOMPARE(request.size(), 255);

    wire::PayloadCipher cipher;
    QVERIFY(cipher.setKey(wiretest::sampleKey()));
    // Packing works in place, so payload.size() below is the packed length of 256.
    QByteArray payload = request;
    QCOMPARE(wire::packPayload(cipher, payload), 0);
    wire::RequestHeader header
        = wire::packedHeader(wire::kFamilyBooking, wire::requestUserField("0123456789abcdef"), 256);
    header.payloadLength = payload.size();
    const QByteArray frame = wire::buildRequestFrame(header, payload);

    // 255 bytes go out as 255 / 16 + 1 = 16 blocks.
    QCOMPARE(frame.left(64).toHex(),
             hex("0B 00 7A303034 0000000000000000000000000000000000000000000000000000"
                 "41656E74 0123456789ABCDEF 0000000000000000 0000 0000 00000100 00000100")
                 .toHex());
    QCOMPARE(frame.size(), 64 + 256);
    const QByteArray plain = wiretest::twofishEcb(wiretest::sampleKey(), frame.mid(64), false);
    // uncompress() takes length as the room available and writes back the bytes produced, hence
    // the truncate() afterwards. Fill behind the end of the zlib stream does not disturb it.
    QByteArray unpacked(300, '\0');
    uLongf length = 300;
    QCOMPARE(uncompress(reinterpret_cast<Bytef*>(unpacked.data()),
                        &length,
                        reinterpret_cast<const Bytef*>(plain.constData()),
                        uLong(plain.size())),
             Z_OK);
    unpacked.truncate(int(length));
    QCOMPARE(unpacked.toHex(), (hex(kHead) + "'000000012345'" + QByteArray(58, ' ') + QByteArray(155, '\0')).toHex());
}

void TestBookingRequest::replyText_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");
    // The leading status byte is not part of the text. A run of blanks shrinks to one, also at the
    // end, where it is not trimmed.
    QTest::newRow("blanks collapsed") << QByteArray("0Kommen   gebucht  07:45 ") << "Kommen gebucht 07:45 ";
    QTest::newRow("utf-8") << QByteArray("0M\xC3\xBCller") << QStringLiteral("M\u00fcller");
    // Without the explicit length the QByteArray would end at the first zero byte and the fill
    // would be lost.
    QTest::newRow("zero fill ends the text") << QByteArray("0ok\0\0\0", 6) << "ok";
    QTest::newRow("status byte only") << QByteArray("0") << "";
    QTest::newRow("empty") << QByteArray() << "";
}

void TestBookingRequest::replyText()
{
    QFETCH(QByteArray, body);
    QTEST(wire::bookingReplyText(body), "text");
}

void TestBookingRequest::serverParses_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("valid");
    QByteArray offline = hex(kHead) + "'P1'" + QByteArray(68, ' ') + QByteArray(155, '\0');
    offline[8] = '1';
    QTest::newRow("completed offline request") << offline << true;
    QTest::newRow("head only") << hex(kHead) << true;
    QTest::newRow("shorter than the head") << hex(kHead).left(27) << false;
    QByteArray badStart = hex(kHead);
    // Replaces the FE of the head start.
    badStart[6] = 0;
    QTest::newRow("wrong head start") << badStart << false;
    QByteArray badEnd = hex(kHead);
    badEnd[27] = 0x0D;
    QTest::newRow("wrong head end") << badEnd << false;
}

void TestBookingRequest::serverParses()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, valid);
    wire::BookingRequest request;
    QString error;
    QCOMPARE(wire::parseBookingRequest(payload, &request, &error), valid);
    QCOMPARE(error.isEmpty(), valid);
    if (!valid)
        return;
    QCOMPARE(request.offlineMark, payload.at(8));
    QCOMPARE(request.code, 'K');
    QCOMPARE(request.time, QByteArray("20240115074530"));
    QCOMPARE(request.bookingTime, kTime);
    // Blank fill and zero tail are stripped from the parameters; the row with the bare 28-byte
    // head has none.
    QCOMPARE(request.parameters, payload.size() > 28 ? QByteArray("'P1'") : QByteArray());
}

RT750_TEST_MAIN(TestBookingRequest)
#include "tst_bookingrequest.moc"
