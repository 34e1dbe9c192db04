/*
 * Checks the fixed-layout records for login, status and button list, and the small requests that
 * ask for them. Reading is tested on records filled by put() at literal offsets, writing by
 * comparing the resulting bytes, so readers and setters are held to the layout separately. Numbers
 * in the status record are stored low byte first, unlike those in the frame headers. The last test
 * requires that records which are too short read as empty and are not written to.
 */
#include "server/wire/records.h"
#include "support/testhome.h"
#include "wiretest.h"

#include <cstring>

using wiretest::hex;

namespace {

// Overwrites bytes in place, so the record keeps its size. There is no range check: offset plus
// length must lie within the record. Text passed as a plain literal ends at its first zero byte,
// which is why binary values come through hex().
void put(QByteArray& record, int offset, const QByteArray& bytes)
{
    std::memcpy(record.data() + offset, bytes.constData(), size_t(bytes.size()));
}

} // namespace

class TestWireRecords : public QObject
{
    Q_OBJECT
private slots:
    void recordRequests_data();
    void recordRequests();
    void parseRecordRequest();
    void loginRecord_data();
    void loginRecord();
    void buildLoginRecord();
    void statusRecordFields();
    void buttonListRecord();
    void writeButtonEntry();
    void captionIsWindows1252_data();
    void captionIsWindows1252();
    void shortRecordsReadEmpty();
};

// A request is the code, the sub-code, the record type zero-filled to 20 bytes, then the data.
// "KA" is followed by 18 zero bytes and "TEVAK" by 15. The data of the button list request is
// "AK", prefix, list code and date, 2 + 2 + 4 + 8 = 16 bytes.
void TestWireRecords::recordRequests_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("status record") << wire::recordRequestPayload(wire::statusRecordRequest("0123456789abcdef"))
                                   << hex("04 0C 4B41 000000000000000000000000000000000000 0123456789ABCDEF");
    QTest::newRow("button list")
        << wire::recordRequestPayload(wire::buttonListRequest("RI", "TV01", "20240115"))
        << hex("1A 01 544556414B 000000000000000000000000000000 414B 5249 54563031 3230323430313135");
}

void TestWireRecords::recordRequests()
{
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, expected);
    QCOMPARE(payload.toHex(), expected.toHex());
}

// The fixed part is 2 + 20 = 22 bytes, so 21 must be refused. Whatever follows is data of free
// length, here 4 bytes.
void TestWireRecords::parseRecordRequest()
{
    wire::RecordRequest request;
    const QByteArray payload = hex("1A 01 544556414B 000000000000000000000000000000 414B 5249");
    QVERIFY(!wire::parseRecordRequest(payload.left(21), &request));
    QVERIFY(wire::parseRecordRequest(payload, &request));
    QCOMPARE(int(request.code), 26);
    QCOMPARE(int(request.subCode), 1);
    QCOMPARE(request.recordType, QByteArray("TEVAK"));
    QCOMPARE(request.data, QByteArray("AKRI"));
    QCOMPARE(wire::recordCapacity(request.recordType), 2048);
    QCOMPARE(wire::recordCapacity("KA"), 1280);
    // An unknown record type has capacity 0, which tells it apart from the known ones.
    QCOMPARE(wire::recordCapacity("XY"), 0);
}

// The 32 bytes hold eight codes of 4 bytes. The expected string has one digit per code, so a row
// shows at once which of them count as set.
void TestWireRecords::loginRecord_data()
{
    QTest::addColumn<QByteArray>("codes"); // the 32 bytes at offset 3
    QTest::addColumn<QString>("set"); // '1' for each code that is fetched
    // clang-format off
    QTest::newRow("all zero")             << QByteArray(32, '\0')                                  << "00000000";
    // Blanks alone are no codes, the same as zero bytes.
    QTest::newRow("all blank")            << QByteArray(32, ' ')                                   << "00000000";
    QTest::newRow("first two")            << QByteArray("TV01TV02").leftJustified(32, '\0')        << "11000000";
    // The length 12 is stated because the literal contains zero bytes. The second group is zero
    // and counts as unset, yet the third is still found: a gap does not end the list.
    QTest::newRow("zero gap is skipped")  << QByteArray("TV01\0\0\0\0TV03", 12).leftJustified(32, '\0') << "10100000";
    // A blank group with text after it counts as set, unlike a zero group in the same place. In
    // the next row nothing follows the blanks, and they do not count.
    QTest::newRow("blank gap runs on")    << QByteArray("TV01    TV03").leftJustified(32, '\0')  << "11100000";
    QTest::newRow("trailing blanks")      << QByteArray("TV01").leftJustified(32, ' ')             << "10000000";
    // clang-format on
}

// Builds the record by hand: lock byte at 0, prefix at 1, codes from 3. Code i therefore starts at
// 3 + 4 * i.
void TestWireRecords::loginRecord()
{
    QFETCH(QByteArray, codes);
    QFETCH(QString, set);
    QByteArray login(64, '\0');
    put(login, 1, "RI");
    put(login, 3, codes);
    QVERIFY(!wire::loginLocked(login));
    QCOMPARE(wire::accountPrefix(login), QByteArray("RI"));
    QString actual;
    for (int i = 0; i < 8; ++i)
        actual += wire::buttonListCodeSet(login, i) ? QLatin1Char('1') : QLatin1Char('0');
    QCOMPARE(actual, set);
    // The code comes back raw, whether set or not: in the row of zeros this is four zero bytes,
    // not an empty array.
    QCOMPARE(wire::buttonListCode(login, 2), codes.mid(8, 4));
    // A lock value of 2 locks just as the 1 that buildLoginRecord() writes, so the reader must not
    // test for 1.
    login[0] = 2;
    QVERIFY(wire::loginLocked(login));
}

// Each code takes exactly 4 bytes: "LONGER" is cut to "LONG" and "X" gets three zero bytes.
// Otherwise the codes after it would be read from the wrong place.
void TestWireRecords::buildLoginRecord()
{
    const QByteArray login = wire::buildLoginRecord(true, "RI", {"TV01", "LONGER", "X"});
    QCOMPARE(login.toHex(), hex("01 5249 54563031 4C4F4E47 58000000").leftJustified(64, '\0').toHex());
}

void TestWireRecords::statusRecordFields()
{
    QByteArray record(kStatusRecordSize, '\0');
    put(record, 80, "000000012345");
    // The name is UTF-8, with C3 BC for the u umlaut, whereas button captions are Windows-1252.
    put(record, 114, "M\xC3\xBCller, Anna");
    // Low byte first this is 0xFFFFFFA6, and 0xA6 - 0x100 = -90.
    put(record, 316, hex("A6FFFFFF")); // -90 minutes
    put(record, 370, "AN");
    // One write covers two neighbouring fields: the date in 372 to 379 and the time from 380.
    put(record, 372, "202401150745");
    QCOMPARE(wire::textField(record, wire::kStatusPersonnelNumberOffset, 12), QByteArray("000000012345"));
    QCOMPARE(wire::statusEmployeeName(record), QStringLiteral("M\u00fcller, Anna"));
    QCOMPARE(wire::statusBalanceMinutes(record), -90);
    QCOMPARE(wire::textField(record, wire::kStatusPresenceOffset, 2), QByteArray("AN"));
    QCOMPARE(wire::textField(record, wire::kStatusLastChangeDateOffset, 8), QByteArray("20240115"));
    QCOMPARE(wire::textField(record, wire::kStatusLastChangeTimeOffset, 4), QByteArray("0745"));

    QByteArray built(kStatusRecordSize, '\0');
    // The third letter would fall on 372, the first byte of the date, so the setter must stop at
    // the width. The check of three bytes below shows that 372 is still zero.
    wire::setTextField(built, wire::kStatusPresenceOffset, 2, "ABX"); // cut to its width
    // Four different bytes make the order visible: 01020304 must appear as 04 03 02 01.
    wire::setInt32Field(built, wire::kStatusBalanceOffset, 0x01020304);
    QCOMPARE(built.mid(316, 4).toHex(), QByteArray("04030201"));
    QCOMPARE(built.mid(370, 3), QByteArray("AB\0", 3));
}

// Entry i starts at 96 + 100 * i. Within it the caption takes 20 bytes, the action letter is at
// 20, the parameters run from 21 to 84, the action code is at 85 and the function number at 86.
void TestWireRecords::buttonListRecord()
{
    QByteArray record(kButtonListRecordSize, '\0');
    put(record, 4, "HOME");
    put(record, 16, "  Zeiterfassung  ");
    put(record,
        96,
        "Kommen              z"
        "BK");
    // The function number is a signed byte: 0xFE is 254 - 256 = -2.
    put(record, 96 + 85, hex("03 FE"));
    put(record, 96 + 100, "Gehen");
    put(record, 96 + 100 + 20, " "); // blank action letter: no button
    // Entry 18 is the last that fits: it ends at 96 + 1900 = 1996, and another 100 bytes would
    // pass the 2048 of the record.
    put(record, 96 + 1800, "Pause");
    put(record, 96 + 1800 + 20, "z 'P'");
    QCOMPARE(wire::buttonListShortName(record), QStringLiteral("HOME"));
    QCOMPARE(wire::buttonListTitle(record), QStringLiteral("Zeiterfassung"));

    const wire::ButtonEntry first = wire::buttonEntry(record, 0);
    QVERIFY(first.isButton());
    QCOMPARE(first.caption, QStringLiteral("Kommen"));
    QCOMPARE(first.actionLetter, 'z');
    QCOMPARE(first.parameters, QStringLiteral("BK"));
    QCOMPARE(int(first.actionCode), 3);
    QCOMPARE(int(first.functionNumber), -2);
    // Entry 1 has a caption, but its action letter is blank; entry 2 is all zero. The letter
    // decides, not the caption.
    QVERIFY(!wire::buttonEntry(record, 1).isButton());
    QVERIFY(!wire::buttonEntry(record, 2).isButton());
    // Title and caption lose their outer blanks, but parameters keep a leading one.
    QCOMPARE(wire::buttonEntry(record, 18).parameters, QStringLiteral(" 'P'")); // untrimmed
    // Index 19 lies outside the list and must give an empty entry, not a read past the end.
    QVERIFY(!wire::buttonEntry(record, 19).isButton());
}

void TestWireRecords::writeButtonEntry()
{
    QByteArray record(kButtonListRecordSize, '\0');
    wire::ButtonEntry entry;
    entry.caption = QStringLiteral("Dienstgang");
    entry.actionLetter = 'z';
    entry.parameters = QStringLiteral("D");
    entry.actionCode = 1;
    entry.functionNumber = -1;
    // Index 1 puts the entry at 96 + 100 = 196. A wrong step between entries would go unnoticed
    // with index 0.
    wire::setButtonEntry(record, 1, entry);
    QCOMPARE(record.mid(196, 100).toHex(),
             (QByteArray("Dienstgang").leftJustified(20, '\0') + "z" + QByteArray("D").leftJustified(64, '\0')
              + hex("01 FF") + QByteArray(13, '\0'))
                 .toHex());
    // Head and entry 0 must remain zero, so the setter writes within its own entry only.
    QCOMPARE(record.left(196), QByteArray(196, '\0'));
}

// Some literals are split because a hex escape takes in all hex digits that follow: in one piece,
// the b and e of "ber" would become part of the number.
void TestWireRecords::captionIsWindows1252_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("caption");
    // clang-format off
    QTest::newRow("umlaut")      << QByteArray("Gehen \xFC" "ber Mittag") << QStringLiteral("Gehen \u00FCber Mittag");
    // This row separates Windows-1252 from Latin-1: byte 80 is the euro sign only in the former,
    // while the umlaut and the sharp s have the same bytes in both.
    QTest::newRow("euro sign")   << QByteArray("5 \x80")                  << QStringLiteral("5 \u20AC");
    QTest::newRow("sharp s")     << QByteArray("Stra\xDF" "e")            << QStringLiteral("Stra\u00DFe");
    QTest::newRow("plain ASCII") << QByteArray("Kommen")                  << QStringLiteral("Kommen");
    // clang-format on
}

// Tests the conversion both ways: bytes to caption, then caption to bytes. The written field is
// compared over its full 20 bytes, which also covers the zero fill.
void TestWireRecords::captionIsWindows1252()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, caption);

    QByteArray record(kButtonListRecordSize, '\0');
    put(record, 96, bytes);
    put(record, 96 + 20, "z");
    QCOMPARE(wire::buttonEntry(record, 0).caption, caption);

    QByteArray written(kButtonListRecordSize, '\0');
    wire::ButtonEntry entry;
    entry.caption = caption;
    entry.actionLetter = 'z';
    wire::setButtonEntry(written, 0, entry);
    QCOMPARE(written.mid(96, 20).toHex(), bytes.leftJustified(20, '\0').toHex());
}

// Filled with 'x', so a read that went through by mistake would return visible text.
void TestWireRecords::shortRecordsReadEmpty()
{
    const QByteArray shortRecord(300, 'x');
    // The balance field would end at 320, beyond the 300 bytes, so the text is empty and the
    // number reads as 0.
    QVERIFY(wire::textField(shortRecord, 316, 4).isEmpty());
    QCOMPARE(wire::statusBalanceMinutes(shortRecord), 0);
    QVERIFY(wire::textField(shortRecord, -1, 4).isEmpty());
    // Two of the four bytes exist, yet the result is empty: a field is read whole or not at all.
    QVERIFY(wire::textField(shortRecord, 298, 4).isEmpty());
    QVERIFY(!wire::buttonEntry(shortRecord, 2).isButton());
    // A missing login record counts as locked, so a lost or cut reply never opens the terminal.
    QVERIFY(wire::loginLocked(QByteArray()));
    QVERIFY(!wire::buttonListCodeSet(QByteArray(5, 'A'), 1));
    // The first code needs bytes 3 to 6, and only 3 and 4 are there. No partial code is returned.
    QVERIFY(wire::buttonListCode(QByteArray(5, 'A'), 0).isEmpty());
    QByteArray tiny(10, '\0');
    // Both fields would end at 12 in a record of 10 bytes. The setters must neither write the part
    // that fits nor enlarge the record.
    wire::setInt32Field(tiny, 8, -1);
    wire::setTextField(tiny, 8, 4, "abcd");
    QCOMPARE(tiny, QByteArray(10, '\0'));
}

RT750_TEST_MAIN(TestWireRecords)
#include "tst_wirerecords.moc"
