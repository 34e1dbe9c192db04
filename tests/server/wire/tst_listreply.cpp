/*
 * Checks the list reply format from both ends: parseListReply() on hand-made bodies, and
 * ListReplyWriter against exact bytes that are then parsed back. A body is a run of tagged
 * records: f for columns and title, i for a row, t for a text, e for an error. The bad-input rows
 * fix how the parser gives up: it still returns 0 and keeps the complete records read before the
 * damage.
 */
#include "server/wire/listreply.h"
#include "support/testhome.h"
#include "wiretest.h"

using wiretest::hex;

namespace {

QByteArray blanks(int n)
{
    return QByteArray(n, ' ');
}

// Two field descriptors (the second has no blank in its name field), a title, two
// rows, a text record, an "s" record and a stray byte.
QByteArray sampleList()
{
    // Layout of the f record: tag, count byte, then 34 bytes per column (4 bytes and a 30-byte
    // name), then an 80-byte title. Here the title is 2 + 9 + 69 = 80 bytes.
    QByteArray body("f");
    body += char(2);
    body += "0000" + QByteArray("Name") + blanks(26);
    body += "0000" + QByteArray(30, 'S');
    body += "  Anwesende" + blanks(69);
    body += hex("69 00 02 | 41 04 416E6E61 | 41 02 414E"); // i: "Anna", "AN"
    body += hex("74 0000 03 616263"); // t: skipped
    body += "s";
    body += "z";
    body += hex("69 00 01 | 41 03 426F62"); // i: "Bob"
    return body;
}

} // namespace

class TestListReply : public QObject
{
    Q_OBJECT
private slots:
    void parsesSample();
    void emptyBody();
    void errorRecord();
    void truncatedOrHostile_data();
    void truncatedOrHostile();
    void writer();
    void textsAreWindows1252();
    void writerCutsToFit();
};

void TestListReply::parsesSample()
{
    wire::ListReply list;
    QCOMPARE(wire::parseListReply(sampleList(), &list), 0);
    QCOMPARE(list.replyTitle, QStringLiteral("Anwesende"));
    // The 30 S fill the name field without a blank, and such a column is left out of the names.
    QCOMPARE(list.columnNames, QStringList{QStringLiteral("Name")});
    QCOMPARE(list.rows.size(), 2);
    QCOMPARE(list.rows.at(0), (QStringList{QStringLiteral("Anna"), QStringLiteral("AN")}));
    // The last row is reached only if the t, s and z parts before it are passed over correctly.
    QCOMPARE(list.rows.at(1), QStringList{QStringLiteral("Bob")});
    QVERIFY(list.errorText.isEmpty());
}

void TestListReply::emptyBody()
{
    wire::ListReply list;
    // A leftover row shows that parsing clears the old content even when it fails.
    list.rows.append(QStringList{QStringLiteral("old")});
    QCOMPARE(wire::parseListReply(QByteArray(), &list), 1);
    QCOMPARE(list.errorText, QStringLiteral("Reply ist leer"));
    QVERIFY(list.rows.isEmpty());
}

void TestListReply::errorRecord()
{
    wire::ListReply list;
    // An error record has no length: its text runs to the end of the body. The row before it is
    // kept, and the return value stays 0.
    const QByteArray body = hex("69 00 01 41 01 58") + "eListe unbekannt";
    QCOMPARE(wire::parseListReply(body, &list), 0);
    QCOMPARE(list.errorText, QStringLiteral("Liste unbekannt"));
    QCOMPARE(list.rows.size(), 1);
}

void TestListReply::truncatedOrHostile_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");
    const QByteArray sample = sampleList();
    // Tag and count, two descriptors of 34 bytes, and the title: 150 bytes up to the first row.
    const int fieldsEnd = 2 + 68 + 80;
    // With the title incomplete, the columns are not taken over either, although both descriptors
    // are there.
    QTest::newRow("cut inside the title") << sample.left(fieldsEnd - 1) << 0 << 0;
    // Three bytes of row start, two of cell start and two letters of "Anna": the unfinished row is
    // dropped as a whole.
    QTest::newRow("cut inside the first row") << sample.left(fieldsEnd + 7) << 0 << 1;
    // The first row takes 13 bytes, so 15 ends two bytes into the text record.
    QTest::newRow("cut inside the text record") << sample.left(fieldsEnd + 15) << 1 << 1;
    QTest::newRow("cut inside the last row") << sample.left(sample.size() - 1) << 1 << 1;
    QTest::newRow("tag alone") << QByteArray("i") << 0 << 0;
    // Length bytes are signed: FF is -1 and 7F, used below, is 127.
    QTest::newRow("negative cell length") << hex("69 00 01 41 FF 41") << 0 << 0;
    QTest::newRow("negative text length") << hex("74 0000 80 | 69 00 00") << 0 << 0;
    QTest::newRow("cell length past the end") << hex("69 00 01 41 7F 41") << 0 << 0;
    QTest::newRow("negative cell count is an empty row") << hex("69 00 FE") << 1 << 0;
    QTest::newRow("negative field count: title only") << QByteArray("f") + char(0x80) + "Titel" + blanks(75) << 0 << 0;
    // 127 descriptors would need 127 * 34 = 4318 bytes, but 200 follow.
    QTest::newRow("field count past the end") << QByteArray("f") + char(0x7F) + blanks(200) << 0 << 0;
}

void TestListReply::truncatedOrHostile()
{
    QFETCH(QByteArray, body);
    wire::ListReply list;
    QCOMPARE(wire::parseListReply(body, &list), 0);
    QTEST(int(list.rows.size()), "rows");
    QTEST(int(list.columnNames.size()), "columns");
}

void TestListReply::writer()
{
    wire::ListReplyWriter writer;
    writer.addFields(QStringLiteral("Anwesende"), {QStringLiteral("Name"), QStringLiteral("Status")});
    writer.addRow({QStringLiteral("Anna"), QStringLiteral("AN")});
    writer.addText("abc");
    writer.addError("Fehler");
    QByteArray expected = hex("66 02");
    expected += hex("00000000") + "Name" + blanks(26);
    expected += hex("00000000") + "Status" + blanks(24);
    expected += "Anwesende" + blanks(71);
    expected += hex("69 00 02 | 00 04 416E6E61 | 00 02 414E");
    expected += hex("74 0000 03 616263");
    // Written last, because a parser takes everything after the e as error text.
    expected += "eFehler";
    QCOMPARE(writer.data().toHex(), expected.toHex());

    wire::ListReply list;
    QCOMPARE(wire::parseListReply(writer.data(), &list), 0);
    QCOMPARE(list.columnNames, (QStringList{QStringLiteral("Name"), QStringLiteral("Status")}));
    QCOMPARE(list.errorText, QStringLiteral("Fehler"));
}

void TestListReply::textsAreWindows1252()
{
    const QString text = QStringLiteral("Gehen \u00FCber Mittag");
    const QString column = QStringLiteral("Gr\u00F6\u00DFe");
    wire::ListReplyWriter writer;
    writer.addFields(QStringLiteral("Liste"), {column});
    // addFields() takes QString and encodes it, while the error is passed as bytes already in
    // Windows-1252.
    writer.addError("Gehen \xFC"
                    "ber Mittag");
    // Padding counts encoded bytes: the column name has 5, so 25 blanks fill its 30-byte field.
    QByteArray expected = hex("66 01") + hex("00000000")
        + "Gr\xF6\xDF"
          "e"
        + blanks(25);
    expected += "Liste" + blanks(75)
        + "eGehen \xFC"
          "ber Mittag";
    QCOMPARE(writer.data().toHex(), expected.toHex());

    wire::ListReply list;
    QCOMPARE(wire::parseListReply(expected, &list), 0);
    QCOMPARE(list.columnNames, QStringList{column});
    QCOMPARE(list.errorText, text);
}

void TestListReply::writerCutsToFit()
{
    wire::ListReplyWriter writer;
    writer.addFields(QString(100, QLatin1Char('T')), {QString(40, QLatin1Char('N'))});
    writer.addRow({QString(200, QLatin1Char('c'))});
    wire::ListReply list;
    QCOMPARE(wire::parseListReply(writer.data(), &list), 0);
    QCOMPARE(list.replyTitle, QString(80, QLatin1Char('T')));
    // A name is cut to 29, not 30, so that one blank remains in the field; the parser would drop
    // the column otherwise.
    QCOMPARE(list.columnNames, QStringList{QString(29, QLatin1Char('N'))});
    // 127 is the largest length a signed byte can hold.
    QCOMPARE(list.rows.value(0), QStringList{QString(127, QLatin1Char('c'))});
}

RT750_TEST_MAIN(TestListReply)
#include "tst_listreply.moc"
