/*
 * Checks the style sheets that a coloured button builds from its codes for colour, style and size,
 * and the choice of black or white text that stays readable on a background. The choice is tested
 * on plain brushes, then on a painted button, and last on a button that has to follow changing
 * application sheets. initTestCase() puts a strong blue into the application palette for the whole
 * run and cleanupTestCase() takes it out. A button has no sheet until it is shown, so the tests
 * show it before they read or measure anything.
 */
#include "support/contrastcheck.h"
#include "support/testhome.h"
#include "widgets/ricoloredbutton.h"

#include <QLinearGradient>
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
    void readableTextOnAnyBackground_data();
    void readableTextOnAnyBackground();
    void contrastOfKnownPairs();
    void filledButtonTextReadable_data();
    void filledButtonTextReadable();
    void keptReadableAcrossSheets();

private:
    // The palette found at the start, kept so that cleanupTestCase() can put it back.
    QPalette m_savedPalette;
};

void TestRiColoredButton::initTestCase()
{
    m_savedPalette = QApplication::palette();
    QPalette palette = m_savedPalette;
    palette.setColor(QPalette::Window, QColor(0x12, 0x3A, 0xBC));
    // Set before a button is made, so that the buttons of the tests below are built with this
    // window colour.
    QApplication::setPalette(palette);
}

void TestRiColoredButton::cleanupTestCase()
{
    QApplication::setPalette(m_savedPalette);
}

// Style 2 is filled, 1 outlined, 0 flat. Sizes 0, 1 and 2 give fonts of 10, 16 and 24 pixels and
// heights of 32, 48 and 72. Colours 1 to 5 exist; 0 and anything beyond 5 count as none, and then
// the parts that name the colour, along with the border, drop out of the sheet.
void TestRiColoredButton::sheetOnShow_data()
{
    QTest::addColumn<int>("colour");
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("sheet");

    // clang-format off
    QTest::newRow("filled green, size 1")
        << 5 << 2 << 1
        << "background-color: #82AC26; border-radius: 10px; border: 0px; font: bold 16px; color: #000000; height: 48px;";
    QTest::newRow("filled red, size 0")
        << 2 << 2 << 0
        << "background-color: #EE6A59; border-radius: 10px; border: 0px; font: bold 10px; color: #000000; height: 32px;";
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
    QTest::newRow("colour code out of range counts as none")
        << 6 << 2 << 1 << "border-radius: 10px; font: bold 16px; height: 48px;";
    // A style that isn't known keeps the sheet the button had before. Here there was none, so the
    // text stays empty.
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
    // The sheet is built when the button is shown, not in the constructor.
    QVERIFY(button.styleSheet().isEmpty());
    button.show();
    QCOMPARE(button.styleSheet(), sheet);
    QCOMPARE(button.styleSheetText(), sheet);
    QCOMPARE(button.text(), QStringLiteral("Speichern"));
}

void TestRiColoredButton::unknownStyleKeepsPreviousSheet()
{
    // Any text will do as long as it differs from what the function would build: it has to come
    // back unchanged for codes above and below the known styles.
    const QString previous = QStringLiteral("height: 48px;");
    QCOMPARE(RiColoredButton::buildStyleSheet(5, 7, 1, previous), previous);
    QCOMPARE(RiColoredButton::buildStyleSheet(5, -1, 1, previous), previous);
}

void TestRiColoredButton::readableTextOnAnyBackground_data()
{
    QTest::addColumn<QBrush>("background");
    QTest::addColumn<QColor>("text");

    // A vertical gradient of length 1 from the top colour to the bottom one. Only the colours at
    // its stops matter for the choice, not its extent.
    auto gradient = [](const QColor& top, const QColor& bottom) {
        QLinearGradient g(0, 0, 0, 1);
        g.setColorAt(0, top);
        g.setColorAt(1, bottom);
        return QBrush(g);
    };
    // clang-format off
    QTest::newRow("white")             << QBrush(Qt::white)                << QColor(Qt::black);
    QTest::newRow("black")             << QBrush(Qt::black)                << QColor(Qt::white);
    // Where black and white stand out about equally: the hardest solid colours.
    QTest::newRow("middle grey")       << QBrush(QColor(117, 117, 117))    << QColor(Qt::white);
    // The choice flips between these two greys. On 117 white reaches about 4.61:1 and black
    // 4.56:1, on 118 white 4.54:1 and black 4.62:1, so the better one is still above 4.5 at the
    // worst point.
    QTest::newRow("a shade lighter")   << QBrush(QColor(118, 118, 118))    << QColor(Qt::black);
    QTest::newRow("pure red")          << QBrush(QColor(255, 0, 0))        << QColor(Qt::black);
    QTest::newRow("pure green")        << QBrush(QColor(0, 255, 0))        << QColor(Qt::black);
    QTest::newRow("pure blue")         << QBrush(QColor(0, 0, 255))        << QColor(Qt::white);
    QTest::newRow("yellow")            << QBrush(QColor(255, 255, 0))      << QColor(Qt::black);
    QTest::newRow("save button green") << QBrush(QColor(0x82, 0xAC, 0x26)) << QColor(Qt::black);
    QTest::newRow("violet")            << QBrush(QColor(0x4F, 0x3F, 0x84)) << QColor(Qt::white);
    QTest::newRow("dark gradient")     << gradient(QColor(112, 19, 58), QColor(212, 36, 109))   << QColor(Qt::white);
    QTest::newRow("light gradient")    << gradient(QColor(144, 181, 240), QColor(103, 133, 181)) << QColor(Qt::black);
    // clang-format on
}

// Black or white by luminance: against a solid colour the choice always reaches 4.5:1,
// against a gradient it is the one that stands out more along all of it.
void TestRiColoredButton::readableTextOnAnyBackground()
{
    QFETCH(QBrush, background);
    QFETCH(QColor, text);

    QCOMPARE(readableTextColour(background), text);
    // The lowest contrast found along the background. For a solid colour that is simply its one
    // contrast value.
    const double least = leastContrast(text, background);
    if (!background.gradient())
        QVERIFY2(least >= 4.5, qPrintable(QString::number(least)));
    // The colour that was not chosen. Measured the same way it must not do better, which also
    // holds the choice to account on gradients, where 4.5 is not demanded.
    const QColor other = text == QColor(Qt::black) ? QColor(Qt::white) : QColor(Qt::black);
    QVERIFY(least >= leastContrast(other, background));
}

void TestRiColoredButton::contrastOfKnownPairs()
{
    // The ratio is (lighter + 0.05) / (darker + 0.05) of the luminances, so 1.05 / 0.05 = 21 is
    // the highest value and 1 the lowest. The order of the two colours must not matter.
    QCOMPARE(contrastRatio(Qt::black, Qt::white), 21.0);
    QCOMPARE(contrastRatio(Qt::white, Qt::black), 21.0);
    QCOMPARE(contrastRatio(QColor(0x12, 0x34, 0x56), QColor(0x12, 0x34, 0x56)), 1.0);
    // The faint save button text of old: light grey on the green.
    QVERIFY(qAbs(contrastRatio(QColor(0xD4, 0xD4, 0xD4), QColor(0x82, 0xAC, 0x26)) - 1.80) < 0.01);
}

void TestRiColoredButton::filledButtonTextReadable_data()
{
    QTest::addColumn<int>("colour");
    // The codes that stand for a colour; 0 would give a button without a background of its own.
    for (int colour = 1; colour <= 5; ++colour)
        QTest::newRow(qPrintable(QStringLiteral("colour %1").arg(colour))) << colour;
}

// Measured on the picture: whatever the window colour, the text stands out.
void TestRiColoredButton::filledButtonTextReadable()
{
    QFETCH(int, colour);
    QWidget window;
    // As large as the window, so the button's background and text are what gets measured.
    auto* button = new RiColoredButton(QStringLiteral("Speichern"), colour, 2, 1, &window);
    button->resize(160, 48);
    window.resize(160, 48);
    // Must come before the measurement, because the button gets its colours only when it is shown.
    window.show();
    const QList<rt750test::LayoutFinding> findings = rt750test::checkContrast(&window, QStringLiteral("filled"));
    // An empty list means that no text was found too faint; otherwise the findings become the
    // failure message.
    QVERIFY2(findings.isEmpty(), qPrintable(rt750test::joinFindings(findings)));
}

// A button that keeps its text readable follows a new style sheet, as a theme change
// brings one.
void TestRiColoredButton::keptReadableAcrossSheets()
{
    // Matches by object name, so only the button that is given this name below changes its
    // background.
    const QString sheet = QStringLiteral("QPushButton#tevKnopf_g { background-color: %1; }");
    qApp->setStyleSheet(sheet.arg(QStringLiteral("rgb(230, 230, 230)")));
    QWidget window;
    auto* button = new QPushButton(QStringLiteral("Pause"), &window);
    button->setObjectName(QStringLiteral("tevKnopf_g"));
    // Called twice on purpose: a second call must neither add the colour again nor disturb the
    // first.
    keepTextReadable(button);
    keepTextReadable(button);
    QCOMPARE(button->styleSheet(), QStringLiteral("color: #000000;"));
    qApp->setStyleSheet(sheet.arg(QStringLiteral("rgb(40, 40, 40)")));
    // No further call is needed: the button notices the new application sheet by itself and
    // changes from black to white on the dark grey.
    QCOMPARE(button->styleSheet(), QStringLiteral("color: #ffffff;"));
    // Also clears the sheet for whatever runs later. Without the rule the button is light again,
    // and the text goes back to black.
    qApp->setStyleSheet(QString());
    QCOMPARE(button->styleSheet(), QStringLiteral("color: #000000;"));
}

RT750_TEST_MAIN(TestRiColoredButton)
#include "tst_ricoloredbutton.moc"
