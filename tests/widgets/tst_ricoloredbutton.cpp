/*
 * Checks a button that builds its style sheet from a colour, a style and a size code and applies
 * it when it is shown, not when it is constructed. Filled buttons write their text in the window
 * colour of the application palette. initTestCase() therefore sets that colour to a known value
 * for all cases and cleanupTestCase() restores the old palette; a case that changes it in between
 * has to set it back.
 */
#include "support/testhome.h"
#include "widgets/ricoloredbutton.h"

#include <QPalette>

class TestRiColoredButton : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void sheetOnShow_data();
    void sheetOnShow();
    void unknownStyleKeepsPreviousSheet();
    void paletteChangeTakesEffectAtNextShow();

private:
    QPalette m_savedPalette;
};

void TestRiColoredButton::initTestCase()
{
    m_savedPalette = QApplication::palette();
    QPalette palette = m_savedPalette;
    // Shows up as #123abc in the expected sheets. They are compared as exact text, so the lower
    // case matters next to the upper case of the fixed colours.
    palette.setColor(QPalette::Window, QColor(0x12, 0x3A, 0xBC));
    QApplication::setPalette(palette);
}

void TestRiColoredButton::cleanupTestCase()
{
    QApplication::setPalette(m_savedPalette);
}

void TestRiColoredButton::sheetOnShow_data()
{
    QTest::addColumn<int>("colour");
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("sheet");

    // clang-format off
    QTest::newRow("filled green, size 1")
        << 5 << 2 << 1
        << "background-color: #82AC26; border-radius: 10px; border: 0px; font: bold 16px; color: #123abc; height: 48px;";
    QTest::newRow("filled red, size 0")
        << 2 << 2 << 0
        << "background-color: #EE6A59; border-radius: 10px; border: 0px; font: bold 10px; color: #123abc; height: 32px;";
    // Without a colour the background, the border and the text colour are all left out.
    QTest::newRow("filled without colour")
        << 0 << 2 << 1 << "border-radius: 10px; font: bold 16px; height: 48px;";
    QTest::newRow("outlined violet, size 2")
        << 1 << 1 << 2 << "border-radius: 10px; border: 2px solid #4F3F84; font: bold 24px; height: 72px;";
    QTest::newRow("outlined blue, size 0")
        << 4 << 1 << 0 << "border-radius: 10px; border: 2px solid #4AB1D8; font: bold 10px; height: 32px;";
    QTest::newRow("outlined without colour")
        << 0 << 1 << 0 << "border-radius: 10px; font: bold 10px; height: 32px;";
    QTest::newRow("flat ignores the colour")
        << 3 << 0 << 1 << "background-color: rgba(0, 0, 0, 0); font: bold 16px; border: 0px; height: 48px;";
    // Code 6 must give the same sheet as code 0 above.
    QTest::newRow("colour code out of range counts as none")
        << 6 << 2 << 1 << "border-radius: 10px; font: bold 16px; height: 48px;";
    // An unknown style keeps the sheet there was, and here that is still the empty one.
    QTest::newRow("unknown style code before any sheet")
        << 5 << 3 << 1 << "";
    // clang-format on
}

void TestRiColoredButton::sheetOnShow()
{
    QFETCH(int, colour);
    QFETCH(int, style);
    QFETCH(int, size);
    QFETCH(QString, sheet);

    RiColoredButton button(QStringLiteral("Speichern"), colour, style, size);
    QVERIFY(button.styleSheet().isEmpty());
    button.show();
    // No events are processed in between: show() itself must apply the sheet.
    QCOMPARE(button.styleSheet(), sheet);
    QCOMPARE(button.styleSheetText(), sheet);
    QCOMPARE(button.text(), QStringLiteral("Speichern"));
}

void TestRiColoredButton::unknownStyleKeepsPreviousSheet()
{
    const QString previous = QStringLiteral("height: 48px;");
    // The caller passes in the sheet to fall back on. 7 and -1 lie on either side of the known
    // styles 0 to 2.
    QCOMPARE(RiColoredButton::buildStyleSheet(5, 7, 1, previous), previous);
    QCOMPARE(RiColoredButton::buildStyleSheet(5, -1, 1, previous), previous);
}

void TestRiColoredButton::paletteChangeTakesEffectAtNextShow()
{
    // Style 2, filled, because that is the one whose sheet contains the window colour.
    RiColoredButton button(QStringLiteral("Ok"), 4, 2, 1);
    button.show();
    QVERIFY(button.styleSheet().contains(QLatin1String("color: #123abc;")));

    // Hidden first, since showing a visible button again would change nothing.
    button.hide();
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    QApplication::setPalette(palette);
    // The new palette alone does not touch the sheet; it is rebuilt at the next show.
    QVERIFY(button.styleSheet().contains(QLatin1String("color: #123abc;")));
    button.show();
    QVERIFY2(button.styleSheet().contains(QLatin1String("color: #202020;")), qPrintable(button.styleSheet()));

    // The palette belongs to the whole application, and the other cases expect #123abc.
    palette.setColor(QPalette::Window, QColor(0x12, 0x3A, 0xBC));
    QApplication::setPalette(palette);
}

RT750_TEST_MAIN(TestRiColoredButton)
#include "tst_ricoloredbutton.moc"
