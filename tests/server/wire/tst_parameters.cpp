#include "server/wire/parameters.h"

#include <QtTest>

namespace {

// A status record with the fields the letters read, at their places in the record.
QByteArray statusRecord()
{
    QByteArray record(1280, '\0');
    record.replace(80, 12, "000010001001");
    record.replace(92, 6, "KST100");
    record.replace(104, 5, "FRUEH");
    record.replace(241, 2, "GL");
    return record;
}

QByteArray buttonList()
{
    QByteArray record(2048, '\0');
    record.replace(56, 5, "00042");
    return record;
}

} // namespace

// The expansion of parameter texts without a connection, against bytes written out here.
class TestParameters : public QObject
{
    Q_OBJECT

private slots:
    void expansion_data();
    void expansion();
    void prompt_data();
    void prompt();
};

void TestParameters::expansion_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("records");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QStringList>("unknown");
    QTest::addColumn<int>("dateCalls");

    const QByteArray z2(2, '\0');
    // clang-format off
    QTest::newRow("plain, no date asked")   << QStringLiteral("'ANWESEND'") << true << QByteArray("'ANWESEND'") << QStringList() << 0;
    QTest::newRow("date parts, asked once") << QStringLiteral("$d|$J-$M-$T") << true << QByteArray("20240115|2024-01-15") << QStringList() << 1;
    QTest::newRow("personnel number")       << QStringLiteral("$p,$f,$P") << true << QByteArray("000010001001,00001,0001001") << QStringList() << 0;
    QTest::newRow("status texts")           << QStringLiteral("$W|$s|$k") << true
                                            << QByteArray("KST100") + QByteArray(6, '\0') + '|' + QByteArray("FRUEH") + QByteArray(5, '\0') + '|' + QByteArray("GL") + z2
                                            << QStringList() << 0;
    QTest::newRow("identity and list")      << QStringLiteral("<$K>$F") << true << QByteArray::fromHex("3c0123456789abcdef3e") + "00042" << QStringList() << 0;
    QTest::newRow("without records")        << QStringLiteral("a$pb$Fc$Wd") << false << QByteArray("abcd") << QStringList() << 0;
    QTest::newRow("letters without value")  << QStringLiteral("a$Vb$mc$td$ve$zf") << true << QByteArray("abcdef") << QStringList() << 0;
    QTest::newRow("Latin-1 and beyond")     << QStringLiteral("Geb\u00e4ude \u20ac") << true << QByteArray("Geb\xe4ude ?") << QStringList() << 0;
    QTest::newRow("unknown drops before")   << QStringLiteral("ab$Xcd$Qe") << true << QByteArray("e") << QStringList{"X", "Q"} << 0;
    QTest::newRow("dollar at the end")      << QStringLiteral("ab$") << true << QByteArray() << QStringList{""} << 0;
    // clang-format on
}

void TestParameters::expansion()
{
    QFETCH(QString, text);
    QFETCH(bool, records);
    QFETCH(QByteArray, expected);
    QFETCH(QStringList, unknown);
    QFETCH(int, dateCalls);

    const QByteArray status = statusRecord();
    const QByteArray list = buttonList();
    wire::ParameterSource source;
    if (records) {
        source.statusRecord = &status;
        source.firstButtonList = &list;
    }
    int dates = 0;
    source.date = [&dates]() {
        ++dates;
        return QByteArray("20240115074530");
    };
    source.deviceId = []() { return QByteArray("0123456789abcdef"); };
    QStringList reported;
    source.unknownLetter = [&reported](const QString& letter) { reported.append(letter); };

    QCOMPARE(wire::expandParameters(text, source), expected);
    QCOMPARE(reported, unknown);
    QCOMPARE(dates, dateCalls);
}

void TestParameters::prompt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("quoted answer") << QStringLiteral("'A',?'Grund'") << QStringLiteral("Arzt")
                                   << QStringLiteral("Grund'") << QByteArray("'A',Arzt'");
    QTest::newRow("B form, text after") << QStringLiteral("?BWert',x") << QStringLiteral("7")
                                        << QStringLiteral("Wert',x") << QByteArray("7',x");
    QTest::newRow("no closing quote") << QStringLiteral("?'Wert") << QStringLiteral("7") << QStringLiteral("Wert")
                                      << QByteArray("7");
    QTest::newRow("cancelled") << QStringLiteral("ab?'Wert'") << QString() << QStringLiteral("Wert'") << QByteArray();
}

void TestParameters::prompt()
{
    QFETCH(QString, text);
    QFETCH(QString, answer);
    QFETCH(QString, label);
    QFETCH(QByteArray, expected);

    wire::ParameterSource source;
    QStringList asked;
    source.ask = [&](const QString& shown) {
        asked.append(shown);
        return answer;
    };
    QCOMPARE(wire::expandParameters(text, source), expected);
    QCOMPARE(asked, QStringList{label});
}

QTEST_GUILESS_MAIN(TestParameters)
#include "tst_parameters.moc"
