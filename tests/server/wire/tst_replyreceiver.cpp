/*
 * Drives ReplyReceiver through whole exchanges: begin() opens one with the request's capacity,
 * feed() takes chunks as they arrive, and the result says whether more is needed, a reply is ready
 * or its length was refused. A reply is an 8-byte header (status, a reserved byte, a reserved
 * word, a big-endian body length) followed by the body. Chunk borders may fall anywhere, and bytes
 * outside an open exchange are discarded. The last case passes a received body on to
 * unpackReply().
 */
#include "server/wire/cipher.h"
#include "server/wire/receiver.h"
#include "support/testhome.h"
#include "wiretest.h"

using wiretest::hex;
using Result = wire::ReplyReceiver::Result;

// addColumn<Result>() needs the type known to QMetaType. The macro has to stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(Result)

namespace {

// The capacity limits the body length the receiver accepts. word52 comes back as reserved2 when a
// length is refused, see badLength().
wire::RequestHeader request(qint32 capacity, quint16 word52 = 0)
{
    wire::RequestHeader header = wire::packedHeader(wire::kFamilyDmsl, QByteArray("Aent"), capacity);
    header.reserved52 = word52;
    return header;
}

} // namespace

class TestReplyReceiver : public QObject
{
    Q_OBJECT
private slots:
    void splitReply_data();
    void splitReply();
    void twoRepliesInOneChunk();
    void truncatedReplyIsAborted();
    void bytesBetweenExchangesAreDropped();
    void emptyHeader_data();
    void emptyHeader();
    void badLength_data();
    void badLength();
    void overLongBodyIsSkippedToItsEnd();
    void droppedNumber_data();
    void droppedNumber();
    void resetForgetsAHalfSkippedBody();
    void packedReplyInPieces();
};

void TestReplyReceiver::splitReply_data()
{
    QTest::addColumn<QList<int>>("cuts");
    // The cuts are absolute offsets into the 13-byte frame. With none, the loop is skipped and the
    // whole frame goes in at once.
    QTest::newRow("one chunk") << QList<int>{};
    QTest::newRow("header split") << QList<int>{3};
    QTest::newRow("header, then body in bytes") << QList<int>{8, 9, 10, 11};
    QTest::newRow("header and part of body") << QList<int>{10};
}

void TestReplyReceiver::splitReply()
{
    QFETCH(QList<int>, cuts);
    const QByteArray frame = hex("07 01 0203 00000005 48616C6C6F"); // status 7, body "Hallo"
    wire::ReplyReceiver receiver;
    receiver.begin(request(16), false);
    int from = 0;
    for (int cut : cuts) {
        // Each piece before the last must leave the exchange open, also at offset 8, where the
        // header is complete but the body has not begun.
        QCOMPARE(receiver.feed(frame.mid(from, cut - from)), Result::NeedMore);
        from = cut;
    }
    QCOMPARE(receiver.feed(frame.mid(from)), Result::Reply);
    QCOMPARE(int(receiver.info().status), 7);
    QCOMPARE(int(receiver.info().reserved1), 1);
    QCOMPARE(int(receiver.info().reserved2), 0x0203);
    QCOMPARE(receiver.info().bodyLength, 5);
    QCOMPARE(receiver.body(), QByteArray("Hallo"));
    // A finished reply closes the exchange, but info() and body() stay readable.
    QVERIFY(!receiver.isOpen());
}

void TestReplyReceiver::twoRepliesInOneChunk()
{
    wire::ReplyReceiver receiver;
    receiver.begin(request(16), false);
    QCOMPARE(receiver.feed(hex("00 00 0000 00000002 4142 | 00 00 0000 00000002 4344")), Result::Reply);
    QCOMPARE(receiver.body(), QByteArray("AB"));
    // The second reply was dropped with the first one's chunk.
    receiver.begin(request(16), false);
    QCOMPARE(receiver.feed(hex("00 00 0000 00000001 45")), Result::Reply);
    QCOMPARE(receiver.body(), QByteArray("E"));
}

void TestReplyReceiver::truncatedReplyIsAborted()
{
    wire::ReplyReceiver receiver;
    receiver.begin(request(16), false);
    // Eight bytes are announced and four arrive, so the exchange would wait for the rest.
    QCOMPARE(receiver.feed(hex("00 00 0000 00000008 41424344")), Result::NeedMore);
    receiver.abort(); // time-out
    QVERIFY(!receiver.isOpen());
    // The late rest of the aborted reply is not taken for a new header.
    QCOMPARE(receiver.feed(hex("45464748")), Result::Idle);
    receiver.begin(request(16), false);
    QCOMPARE(receiver.feed(hex("00 00 0000 00000001 5A")), Result::Reply);
    QCOMPARE(receiver.body(), QByteArray("Z"));
}

void TestReplyReceiver::bytesBetweenExchangesAreDropped()
{
    wire::ReplyReceiver receiver;
    // Even a complete reply is dropped before begin(). The next exchange must not see it.
    QCOMPARE(receiver.feed(hex("00 00 0000 00000001 41")), Result::Idle);
    receiver.begin(request(16), false);
    QCOMPARE(receiver.feed(hex("00 00 0000")), Result::NeedMore);
    QCOMPARE(receiver.feed(hex("00000001 42")), Result::Reply);
    QCOMPARE(receiver.body(), QByteArray("B"));
}

void TestReplyReceiver::emptyHeader_data()
{
    QTest::addColumn<bool>("acceptEmpty");
    QTest::newRow("accepted") << true;
    QTest::newRow("skipped") << false;
}

void TestReplyReceiver::emptyHeader()
{
    QFETCH(bool, acceptEmpty);
    wire::ReplyReceiver receiver;
    receiver.begin(request(112), acceptEmpty);
    // A header with status 5 and length 0. The second argument of begin() decides whether it
    // counts as the reply or is passed over.
    const Result first = receiver.feed(hex("05 00 0000 00000000"));
    if (acceptEmpty) {
        QCOMPARE(first, Result::Reply);
        QCOMPARE(int(receiver.info().status), 5);
        QCOMPARE(receiver.info().bodyLength, 0);
        QVERIFY(receiver.body().isEmpty());
        return;
    }
    QCOMPARE(first, Result::NeedMore);
    // Further bare headers, then one with a body in the same chunk.
    QCOMPARE(receiver.feed(hex("00 00 0000 00000000 | 00 00 0000 00000001 58")), Result::Reply);
    // The status belongs to the header that brought the body; the 5 from the first bare header is
    // gone.
    QCOMPARE(int(receiver.info().status), 0);
    QCOMPARE(receiver.body(), QByteArray("X"));
}

void TestReplyReceiver::badLength_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<Result>("result");
    QTest::addColumn<qint64>("announced");
    // Hex 11 is 17, one more than the capacity of 16 that badLength() sets.
    QTest::newRow("one above the capacity") << hex("00 00 0000 00000011") << Result::OverLong << qint64(17);
    QTest::newRow("negative") << hex("00 00 0000 FFFFFFFF") << Result::BadLength << qint64(-1);
    // The LL suffix matters: a plain 0x80000000 is unsigned, and negating it would give the
    // positive 2147483648.
    QTest::newRow("most negative") << hex("03 00 0000 80000000") << Result::BadLength << qint64(-0x80000000LL);
}

void TestReplyReceiver::badLength()
{
    QFETCH(QByteArray, header);
    wire::ReplyReceiver receiver;
    receiver.begin(request(16, 0x0A0B), false);
    // The 17 bytes complete the over-long body, so its result comes from the same feed(). A
    // negative length is refused without any body to count off.
    QTEST(receiver.feed(header + QByteArray(17, 'x')), "result");
    QTEST(receiver.announcedLength(), "announced");
    // What the caller sees: status -1, the request's word at 52, bodyLength = capacity,
    // and no reply data.
    QCOMPARE(int(receiver.info().status), -1);
    QCOMPARE(int(receiver.info().reserved2), 0x0A0B);
    QCOMPARE(receiver.info().bodyLength, 16);
    QVERIFY(receiver.body().isEmpty());
    QVERIFY(!receiver.isOpen());
}

void TestReplyReceiver::overLongBodyIsSkippedToItsEnd()
{
    wire::ReplyReceiver receiver;
    receiver.begin(request(4, 0x0A0B), false);
    // The exchange stays open until the whole body has been counted off.
    QCOMPARE(receiver.feed(hex("00 00 0000 0000000A 3031")), Result::NeedMore);
    QCOMPARE(receiver.pendingSkip(), qint64(8));
    QVERIFY(receiver.isMidReply());
    QCOMPARE(receiver.feed(hex("323334")), Result::NeedMore);
    // Five bytes finish the body (2 + 3 + 5 = 10). The reply behind them in the same chunk is
    // dropped, as in twoRepliesInOneChunk().
    QCOMPARE(receiver.feed(hex("3536373839 | 00 00 0000 00000002 4F4B")), Result::OverLong);
    QCOMPARE(receiver.pendingSkip(), qint64(0));
    QCOMPARE(int(receiver.info().status), -1);
    QCOMPARE(receiver.info().bodyLength, 4);
    QVERIFY(!receiver.isOpen());

    // The largest announced length never completes: nothing of it is kept meanwhile.
    receiver.begin(request(16), false);
    QCOMPARE(receiver.feed(hex("00 00 0000 7FFFFFFF") + QByteArray(4096, 'x')), Result::NeedMore);
    // The 64-bit count leaves 2147483647 - 4096 = 2147479551 bytes to skip.
    QCOMPARE(receiver.pendingSkip(), qint64(0x7FFFFFFF) - 4096);
    QCOMPARE(receiver.announcedLength(), qint64(0x7FFFFFFF));
}

void TestReplyReceiver::droppedNumber_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<qint64>("number");
    // An over-long body that is a number throughout, with an optional minus sign, is reported as
    // that number; anything else gives 0. Each body here is longer than the capacity of 2,
    // otherwise it would be a normal reply.
    QTest::newRow("digits") << QByteArray("123456") << qint64(123456);
    QTest::newRow("negative") << QByteArray("-42") << qint64(-42);
    QTest::newRow("text") << QByteArray("Antwort zu lang") << qint64(0);
    QTest::newRow("digits then text") << QByteArray("12ab56") << qint64(0);
    QTest::newRow("longer than any number") << QByteArray(40, '1') << qint64(0);
}

void TestReplyReceiver::droppedNumber()
{
    QFETCH(QByteArray, body);
    wire::ReplyReceiver receiver;
    receiver.begin(request(2), false);
    const QByteArray frame = wire::buildReplyFrame(0, body);
    // In two pieces, so the head of the body is collected across feeds.
    QCOMPARE(receiver.feed(frame.left(10)), Result::NeedMore);
    QCOMPARE(receiver.feed(frame.mid(10)), Result::OverLong);
    QTEST(receiver.droppedNumber(), "number");
}

void TestReplyReceiver::resetForgetsAHalfSkippedBody()
{
    wire::ReplyReceiver receiver;
    receiver.begin(request(4), false);
    // 0x186A0 is 100000, so 99900 bytes are still outstanding when the exchange is aborted.
    QCOMPARE(receiver.feed(hex("00 00 0000 000186A0") + QByteArray(100, 'x')), Result::NeedMore);
    receiver.abort();
    QCOMPARE(receiver.pendingSkip(), qint64(0));
    // A new connection: its first bytes are a reply header, not the old body's rest.
    receiver.reset();
    receiver.begin(request(4), false);
    // If the old rest were still counted, these ten bytes would be swallowed and the result would
    // be NeedMore.
    QCOMPARE(receiver.feed(hex("00 00 0000 00000002 4F4B")), Result::Reply);
    QCOMPARE(receiver.body(), QByteArray("OK"));
}

void TestReplyReceiver::packedReplyInPieces()
{
    // A DMSH reply: header 00 00 0000 00000010, then the zlib stream of "OK" (stored
    // block) zero-filled to one block and enciphered with nettle directly.
    const QByteArray body = wiretest::twofishEcb(
        wiretest::sampleKey(), hex("7801 01 0200 FDFF 4F4B 00EB009B").leftJustified(16, '\0'), true);
    const QByteArray frame = hex("00 00 0000 00000010") + body;
    wire::ReplyReceiver receiver;
    receiver.begin(request(wire::kListReplyCapacity), false);
    // Cuts four bytes into the cipher block; nothing can be deciphered before the body is
    // complete.
    QCOMPARE(receiver.feed(frame.left(12)), Result::NeedMore);
    QCOMPARE(receiver.feed(frame.mid(12)), Result::Reply);
    wire::PayloadCipher cipher;
    QVERIFY(cipher.setKey(wiretest::sampleKey()));
    // Copies, because unpackReply() changes both: the body becomes the plain text and bodyLength
    // goes from 16 to 2.
    QByteArray reply = receiver.body();
    wire::ReplyInfo info = receiver.info();
    QCOMPARE(wire::unpackReply(cipher, reply, info, wire::kListReplyCapacity), 0);
    QCOMPARE(reply, QByteArray("OK"));
    QCOMPARE(info.bodyLength, 2);
}

RT750_TEST_MAIN(TestReplyReceiver)
#include "tst_replyreceiver.moc"
