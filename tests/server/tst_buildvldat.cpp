/*
 * Checks Sercom::buildvldat(), which turns a parameter text with $ letters and ? prompts into the
 * bytes of a server request. One logged-in connection supplies the values and records the errors
 * and prompts that an expansion causes; the last test uses a Sercom without login instead. The
 * data rows hold a text and the exact bytes expected from it. The result is compared first, then,
 * on the shared connection, what the user was told or asked.
 */
#include "core/catalogids.h"
#include "core/protocollog.h"
#include "core/textcatalog.h"
#include "familyfixture.h"
#include "support/testhome.h"

#include <QDate>

using namespace familytest;

namespace {

QByteArray today()
{
    // Eight ASCII digits from which the rows cut year, month and day: 20260105 gives 2026, 01 and
    // 05.
    return QDate::currentDate().toString(QStringLiteral("yyyyMMdd")).toLatin1();
}

QByteArray zeros(int n)
{
    // Built by count, because a literal passed as const char* would end at its first zero byte.
    return QByteArray(n, '\0');
}

} // namespace

// Parameter expansion against the status record and button lists of the demo scenario's
// first employee, as the reference server serves them.
class TestBuildvldat : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void expansion_data();
    void expansion();
    void unknownLetter_data();
    void unknownLetter();
    void prompt_data();
    void prompt();
    void promptCancelled();
    void withoutStatusRecord();

private:
    // Started once and shared. init() forgets recorded events and prompts but does not call
    // clearScript(), so a test has to use up the answers it queues.
    LoggedInConnection connection;
};

void TestBuildvldat::initTestCase()
{
    // A failed check in initTestCase() makes QtTest skip the test functions, so none runs without
    // catalogs or login.
    QVERIFY(loadCatalogs());
    startLog();
    QVERIFY(connection.start());
}

void TestBuildvldat::init()
{
    connection.receiver.clear();
    connection.platform.asks.clear();
}

void TestBuildvldat::expansion_data()
{
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray d = today();
    // clang-format off
    QTest::newRow("plain text copied")         << QStringLiteral("'ANWESEND'") << QByteArray("'ANWESEND'");
    // The twelve digits of $p are those of $f (00001) followed by those of $P (0001001), as the
    // next row shows.
    QTest::newRow("booking list request")      << QStringLiteral("'LBUCH','$p','$d'")
                                               << QByteArray("'LBUCH','000010001001','") + d + "'";
    QTest::newRow("personnel number parts")    << QStringLiteral("$f|$P") << QByteArray("00001|0001001");
    QTest::newRow("date parts")                << QStringLiteral("$J-$M-$T")
                                               << d.left(4) + '-' + d.mid(4, 2) + '-' + d.mid(6, 2);
    // The field keeps its full width: KST100 and six zero bytes make 12, and each of the three
    // letters yields the same 12 bytes.
    QTest::newRow("field W under three names") << QStringLiteral("$W$a$w")
                                               << (QByteArray("KST100") + zeros(6)).repeated(3);
    // The zero fill goes into the request too: 5 + 5 bytes for $s, 2 + 2 for $k.
    QTest::newRow("fields s and k raw")        << QStringLiteral("$s,$k")
                                               << QByteArray("FRUEH") + zeros(5) + ',' + QByteArray("GL") + zeros(2);
    // 3c and 3e are the angle brackets; between them stand eight raw bytes, not sixteen hex
    // digits.
    QTest::newRow("device identity as bytes")  << QStringLiteral("<$K>")
                                               << QByteArray::fromHex("3c0123456789abcdef3e");
    QTest::newRow("first button list")         << QStringLiteral("$F") << QByteArray("00001");
    // V, m, t, v and z are known letters: unlike those in unknownLetter_data() they vanish without
    // an error and leave the text before them in place.
    QTest::newRow("letters without value")     << QStringLiteral("a$Vb$mc$td$ve$zf") << QByteArray("abcdef");
    QTest::newRow("Latin-1 bytes")             << QStringLiteral("Geb\u00e4ude") << QByteArray("Geb\xe4ude");
    QTest::newRow("question mark, no prompt")  << QStringLiteral("a?x'b") << QByteArray("a?x'b");
    // Nothing follows the apostrophe here, so ?' is copied as it stands instead of opening a
    // prompt.
    QTest::newRow("prompt too near the end")   << QStringLiteral("ab?'") << QByteArray("ab?'");
    // clang-format on
}

void TestBuildvldat::expansion()
{
    QFETCH(QString, parameters);
    QFETCH(QByteArray, expected);
    QCOMPARE(connection.sercom.buildvldat(parameters), expected);
    connection.receiver.flush();
    QCOMPARE(connection.receiver.errors(), QStringList());
}

void TestBuildvldat::unknownLetter_data()
{
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QStringList>("letters");

    QTest::newRow("bytes before it dropped") << QStringLiteral("ab$Xcd") << QByteArray("cd") << QStringList{"X"};
    // The unknown letter discards the output collected so far, here 'A' and its comma, and the
    // scan goes on behind it, so $J is still expanded.
    QTest::newRow("digit after dollar") << QStringLiteral("'A',$9,'$J'") << QByteArray(",'") + today().left(4) + "'"
                                        << QStringList{"9"};
    QTest::newRow("dollar at the end") << QStringLiteral("ab$") << QByteArray() << QStringList{""};
    // Each unknown letter discards again: a is lost at $Q and b at $R, and both letters are
    // reported in this order.
    QTest::newRow("two unknown letters") << QStringLiteral("a$Qb$Rc") << QByteArray("c") << QStringList{"Q", "R"};
}

void TestBuildvldat::unknownLetter()
{
    QFETCH(QString, parameters);
    QFETCH(QByteArray, expected);
    QFETCH(QStringList, letters);

    QCOMPARE(connection.sercom.buildvldat(parameters), expected);
    connection.receiver.flush();
    QStringList reported;
    for (const QString& letter : letters)
        reported.append(ptxFirst(kPtxUnknownBuildvldatParameter).arg(letter));
    QCOMPARE(connection.receiver.errors(), reported);
}

void TestBuildvldat::prompt_data()
{
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QString>("label");

    // The label runs to the end of the parameters and so keeps the closing apostrophe. The output
    // gets the answer, then that same apostrophe.
    QTest::newRow("apostrophe form") << QStringLiteral("'ZEIN','?'Personalnummer'") << QStringLiteral("000010001003")
                                     << QByteArray("'ZEIN','000010001003'") << QStringLiteral("Personalnummer'");
    QTest::newRow("B form, scan goes on")
        << QStringLiteral("'LBUCH','$p','?B'Datum'") << QStringLiteral("20260105")
        << QByteArray("'LBUCH','000010001001','20260105'") << QStringLiteral("'Datum'");
    QTest::newRow("no closing apostrophe") << QStringLiteral("'ZEIN','?'Nummer") << QStringLiteral("7")
                                           << QByteArray("'ZEIN','7") << QStringLiteral("Nummer");
    // The prompt opens at the second question mark, but its label is cut behind the first one and
    // shows $d unexpanded. In the output the scan goes on after the answer, so there $d becomes
    // the date.
    QTest::newRow("label from the first question mark")
        << QStringLiteral("a?x '?'Nr' $d") << QStringLiteral("5") << QByteArray("a?x '5' ") + today()
        << QStringLiteral("'?'Nr' $d");
}

void TestBuildvldat::prompt()
{
    QFETCH(QString, parameters);
    QFETCH(QString, answer);
    QFETCH(QByteArray, expected);
    QFETCH(QString, label);

    connection.platform.answerText(answer);
    QCOMPARE(connection.sercom.buildvldat(parameters), expected);
    const auto asks = connection.platform.asksOf(rt750test::TestPlatform::Kind::Text);
    // init() runs before each data row, so this counts the prompts of one row.
    QCOMPARE(asks.size(), 1);
    QCOMPARE(asks.first().texts, (QStringList{label, ptxFirst(kPtxOkCancel), ptxSecond(kPtxOkCancel, true)}));
}

void TestBuildvldat::promptCancelled()
{
    // Nothing after the prompt is expanded: the unknown letter would be reported.
    connection.platform.answerText(QString());
    // The null answer stands for Cancel. The part already expanded, 'ZEIN', is thrown away as
    // well.
    QCOMPARE(connection.sercom.buildvldat(QStringLiteral("'ZEIN','?'Nummer','$X'")), QByteArray());
    connection.receiver.flush();
    QCOMPARE(connection.receiver.errors(), QStringList());
    QVERIFY(connection.platform.scriptUsedUp());
}

void TestBuildvldat::withoutStatusRecord()
{
    // Declared before sercom and so destroyed after it, as sercom is given a pointer to it.
    rt750test::TestPlatform platform;
    Sercom sercom;
    sercom.setPlatform(&platform);
    // Without a login these letters expand to nothing, while the text around them stays.
    QCOMPARE(sercom.buildvldat(QStringLiteral("<$p$f$P$W$s$k$F>")), QByteArray("<>"));
    // The identity is the one the login would take.
    QCOMPARE(sercom.buildvldat(QStringLiteral("$K")), QByteArray::fromHex(kCard));
}

RT750_TEST_MAIN(TestBuildvldat)
#include "tst_buildvldat.moc"
