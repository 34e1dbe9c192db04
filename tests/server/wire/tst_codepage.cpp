/*
 * Checks the conversion between QString and the single-byte Windows-1252 text used on the wire, in
 * both directions with the same rows.
 */
#include "server/wire/codepage.h"

#include "support/testhome.h"

#include <QtTest>

class TestCodePage : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void unmappableBecomesQuestionMark();
};

void TestCodePage::roundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("ascii") << QStringLiteral("Kommen") << QByteArray("Kommen");
    // The literal is split because a hex escape takes in all hex digits that follow: "\xfcbe"
    // would be read as one escape.
    QTest::newRow("umlaut") << QString::fromUtf8("Gehen über Mittag")
                            << QByteArray("Gehen \xfc"
                                          "ber Mittag");
    QTest::newRow("euro-and-quotes") << QString::fromUtf8("€ „x“") << QByteArray("\x80 \x84x\x93");
    QTest::newRow("sharp-s") << QString::fromUtf8("Jörg Straße")
                             << QByteArray("J\xf6rg Stra\xdf"
                                           "e");
    QTest::newRow("empty") << QString() << QByteArray();
}

void TestCodePage::roundTrip()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(wire::toCodePage(text), bytes);
    QCOMPARE(wire::fromCodePage(bytes), text);
}

void TestCodePage::unmappableBecomesQuestionMark()
{
    QCOMPARE(wire::toCodePage(QString::fromUtf8("a\u4e2db")), QByteArray("a?b"));
}

RT750_TEST_MAIN(TestCodePage)
#include "tst_codepage.moc"
