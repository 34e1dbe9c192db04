/*
 * Checks the bodies that query and set a switch, on the client side that builds them and the
 * server side that parses them. A body is a 32-byte blank-padded name, optionally followed by 8
 * detail bytes and a record of eight little-endian 32-bit values. The parameter text is split by
 * switchFields() into fields counted from f0, and the expected bytes show which characters of them
 * end up where. Setting a switch starts from its present record, from which switchNewState()
 * derives the new state.
 */
#include "server/wire/switchbody.h"
#include "support/testhome.h"
#include "wiretest.h"

using wiretest::hex;

namespace {

const QByteArray kTorName = QByteArray("Tor1") + QByteArray(28, ' ');

// Fills r[1] to r[7] with 2 to 8, the values spelled out in kSampleTail; change both together.
wire::SwitchRecord sampleRecord(qint32 r0)
{
    wire::SwitchRecord record;
    record.r[0] = r0;
    for (int i = 1; i < 8; ++i)
        record.r[i] = i + 1;
    return record;
}

const char kSampleTail[] = "02000000 03000000 04000000 05000000 06000000 07000000 08000000";

} // namespace

class TestSwitchBody : public QObject
{
    Q_OBJECT
private slots:
    void fields();
    void queryBody_data();
    void queryBody();
    void setBody_data();
    void setBody();
    void newState_data();
    void newState();
    void recordFromReply();
    void serverParsesBodies();
};

void TestSwitchBody::fields()
{
    // Outer blanks and quotes go, the blank inside the name stays. Four given fields yield five
    // entries, the last one empty.
    QCOMPARE(wire::switchFields(QStringLiteral("  'Tor 1','s',,'xx5'  ")),
             (QStringList{QStringLiteral("Tor 1"), QStringLiteral("s"), QString(), QStringLiteral("xx5"), QString()}));
}

void TestSwitchBody::queryBody_data()
{
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<QByteArray>("expected");
    // The 05 is the third character of f3, "xx5"; f4 does not show up in a query. The record part
    // is all zero.
    QTest::newRow("with details") << QStringLiteral("'Tor1','s','a','xx5','yy7'")
                                  << kTorName + hex("0A 00 05 00 000000 01") + QByteArray(32, '\0');
    // FF stands in when there is no third character. The fields also work without quotes.
    QTest::newRow("third character of f3 missing")
        << QStringLiteral("Tor1,sw,a,x") << kTorName + hex("0A 00 FF 00 000000 01") + QByteArray(32, '\0');
    QTest::newRow("f1 without s: name only") << QStringLiteral("'Tor1','x','a','xx5'") << kTorName;
    // Cut to 32 bytes. With f1 empty, no details follow.
    QTest::newRow("long name cut") << QString(40, QLatin1Char('N')) << QByteArray(32, 'N');
}

void TestSwitchBody::queryBody()
{
    QFETCH(QString, parameters);
    QFETCH(QByteArray, expected);
    QCOMPARE(wire::switchQueryBody(parameters).toHex(), expected.toHex());
}

void TestSwitchBody::setBody_data()
{
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<int>("r0");
    QTest::addColumn<QByteArray>("expected");
    // Here the digit comes from f4: "yy7" gives 07. The present r[0] of 1 is sent as the new state
    // 0, while the other seven values go back unchanged.
    QTest::newRow("toggle an open switch") << QStringLiteral("'Tor1','s','a','xx5','yy7'") << 1
                                           << kTorName + hex("14 01 07 00 000000 01 00000000") + hex(kSampleTail);
    // "Tx4" gives state 1 and sub-code 4; "ab" has no third character, so the digit is FF.
    QTest::newRow("T with sub-code") << QStringLiteral("Tor1,s,Tx4,,ab") << 0
                                     << kTorName + hex("14 01 FF 04 000000 01 01000000") + hex(kSampleTail);
}

void TestSwitchBody::setBody()
{
    QFETCH(QString, parameters);
    QFETCH(int, r0);
    QFETCH(QByteArray, expected);
    QCOMPARE(wire::switchSetBody(parameters, sampleRecord(r0)).toHex(), expected.toHex());
}

void TestSwitchBody::newState_data()
{
    QTest::addColumn<QString>("f2");
    QTest::addColumn<int>("r0");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("subCode");
    // clang-format off
    QTest::newRow("T")              << "T"   << 0 << 1 << 10;
    // The sub-code is the third character, taken when f2 has exactly three; one or four characters
    // give 10.
    QTest::newRow("T, three chars") << "T05" << 0 << 1 << 5;
    QTest::newRow("T, four chars")  << "T055"<< 0 << 1 << 10;
    QTest::newRow("t")              << "t"   << 1 << 0 << 10;
    QTest::newRow("t, three chars") << "tx9" << 1 << 0 << 9;
    QTest::newRow("a, off")         << "a"   << 0 << 1 << 0;
    // From 3 the result is 0, so a tests for zero and does not just flip the lowest bit.
    QTest::newRow("a, on")          << "a"   << 3 << 0 << 0;
    QTest::newRow("e")              << "e"   << 0 << 0 << 0;
    QTest::newRow("o, off")         << "o"   << 0 << 1 << 0;
    QTest::newRow("o, on")          << "o"   << 1 << 0 << 0;
    // z maps 1 to 0 and 2 to 1, unlike a and o, which turn zero into 1.
    QTest::newRow("z, 1")           << "z"   << 1 << 0 << 0;
    QTest::newRow("z, 2")           << "z"   << 2 << 1 << 0;
    QTest::newRow("empty")          << ""    << 0 << 0 << 0;
    QTest::newRow("other")          << "q"   << 0 << 0 << 0;
    // clang-format on
}

void TestSwitchBody::newState()
{
    QFETCH(QString, f2);
    QFETCH(int, r0);
    // Start values that no row expects, so an output left unwritten is noticed.
    qint32 state = -7;
    quint8 subCode = 77;
    wire::switchNewState(f2, sampleRecord(r0), &state, &subCode);
    QTEST(int(state), "state");
    QTEST(int(subCode), "subCode");
}

void TestSwitchBody::recordFromReply()
{
    // 80 + 12 + 20 = 112 bytes. The record starts at offset 80, and what stands before it is
    // ignored when reading.
    const QByteArray body = QByteArray(80, 'x') + hex("01000000 FFFFFFFF 00000080") + QByteArray(20, '\0');
    wire::SwitchRecord record = sampleRecord(9);
    // One byte short: refused, with the old record left intact.
    QVERIFY(!wire::switchRecordFromReply(body.left(111), &record));
    QCOMPARE(record.r[0], 9);
    QVERIFY(wire::switchRecordFromReply(body, &record));
    QCOMPARE(record.r[0], 1);
    QCOMPARE(record.r[1], -1);
    QCOMPARE(record.r[2], qint32(0x80000000));
    QCOMPARE(record.r[7], 0);
    // The server writes zeros in the first 80 bytes, so the x fill does not come back.
    QCOMPARE(wire::switchReplyBody(record).toHex(), (QByteArray(80, '\0') + body.mid(80)).toHex());
}

void TestSwitchBody::serverParsesBodies()
{
    wire::SwitchRequest request;
    QVERIFY(wire::parseSwitchBody(kTorName, &request));
    QCOMPARE(request.name, QByteArray("Tor1"));
    QVERIFY(!request.hasDetails);
    // Offset 32 holds mode 14 hex (20), then 01, digit 7 and sub-code 3. The same request object
    // is reused, so hasDetails must change from false to true.
    QVERIFY(wire::parseSwitchBody(kTorName + hex("14 01 07 03 000000 01 01000000") + hex(kSampleTail), &request));
    QVERIFY(request.hasDetails);
    QCOMPARE(int(request.mode), 20);
    QCOMPARE(int(request.digit), 7);
    QCOMPARE(int(request.subCode), 3);
    QCOMPARE(request.record.r[0], 1);
    QCOMPARE(request.record.r[7], 8);
    // 33 bytes fit neither form, the 32-byte name alone or the 72 bytes with details.
    QVERIFY(!wire::parseSwitchBody(kTorName + "x", &request));
    QVERIFY(!wire::parseSwitchBody(QByteArray(), &request));
}

RT750_TEST_MAIN(TestSwitchBody)
#include "tst_switchbody.moc"
