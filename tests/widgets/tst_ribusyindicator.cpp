/*
 * Checks a veil that lies over its parent, turns a spinner by a timer while it is shown, swallows
 * mouse clicks as an event filter and offers a cancel button when the wait drags on. The tests
 * make their own indicator on the stack. What they share is the static translucency override:
 * initTestCase() sets it to 1, and the test that needs another value sets it back. Tests that look
 * at the picture or count steps stop the timer first, so that no tick gets in between.
 */
#include "core/textcatalog.h"
#include "core/xtextids.h"
#include "support/testhome.h"
#include "widgets/ribusyindicator.h"

#include <QPixmapCache>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

class TestRiBusyIndicator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void spinnerSizeAndPlace_data();
    void spinnerSizeAndPlace();
    void twelveStepsMakeOneTurn();
    void timerTurnsOnlyWhileShown();
    void showTakesTheParentsSize();
    void filterSwallowsMouseOnlyWhileVisible();
    void veilIsLightWithoutACompositor();
    void cancelIsOfferedWhenTheWaitGoesOn();
};

void TestRiBusyIndicator::initTestCase()
{
    // The catalogues must be loaded before the cancel button's text can be compared with its
    // catalogue entry.
    QVERIFY(loadCatalogs());
    // The dark veil of a composited desktop, unless a test says otherwise.
    RiBusyIndicator::setTranslucencyOverride(1);
}

// The spinner is a square with a tenth of the shorter side, rounded down and centred. For 333 x
// 555 that is 33, at (333 - 33) / 2 = 150 and (555 - 33) / 2 = 261.
void TestRiBusyIndicator::spinnerSizeAndPlace_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("spinner");

    QTest::newRow("100 x 40") << QSize(100, 40) << QRect(48, 18, 4, 4);
    QTest::newRow("1000 x 800") << QSize(1000, 800) << QRect(460, 360, 80, 80);
    QTest::newRow("odd 333 x 555") << QSize(333, 555) << QRect(150, 261, 33, 33);
}

void TestRiBusyIndicator::spinnerSizeAndPlace()
{
    QFETCH(QSize, size);
    QFETCH(QRect, spinner);

    // A white spinner stands out against the black veil.
    const QPalette saved = QApplication::palette();
    QPalette palette = saved;
    palette.setColor(QPalette::WindowText, Qt::white);
    // The white text colour is in force only while the indicator is constructed; the saved palette
    // comes back right after it, so that later tests don't inherit it.
    QApplication::setPalette(palette);
    RiBusyIndicator indicator;
    QApplication::setPalette(saved);
    indicator.timer()->stop();
    indicator.resize(size);
    // Alone, without the window it covers, the veil is grabbed with its own alpha.
    indicator.setAttribute(Qt::WA_TranslucentBackground);

    // Emptied before the grab, so that the entry found afterwards can only come from this
    // painting.
    QPixmapCache::clear();
    const QImage image = indicator.grab().toImage().convertToFormat(QImage::Format_ARGB32);

    QPixmap cached;
    QVERIFY(
        QPixmapCache::find(QStringLiteral("RiBusyIndicator:%1:%2:0:2").arg(size.width()).arg(size.height()), &cached));
    QCOMPARE(cached.size(), spinner.size());

    // The corner lies outside the spinner and shows the bare veil: black at half of the full alpha
    // of 255. ARGB32 keeps colour and alpha apart, so red is not scaled down by the transparency.
    QCOMPARE(image.pixelColor(0, 0).alpha(), 127);
    QCOMPARE(image.pixelColor(0, 0).red(), 0);
    // Collects the bounding box of the pixels that have some red. The veil is black, so these
    // belong to the white spinner.
    QRect drawn;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qRed(image.pixel(x, y)) > 0)
                drawn |= QRect(x, y, 1, 1);
    QVERIFY2(!drawn.isEmpty(), "no spinner drawn");
    // Containment, not equality: the drawn shape need not touch the edges of its square.
    QVERIFY2(spinner.contains(drawn),
             qPrintable(QStringLiteral("spinner drawn at %1,%2 %3x%4")
                            .arg(drawn.x())
                            .arg(drawn.y())
                            .arg(drawn.width())
                            .arg(drawn.height())));
}

void TestRiBusyIndicator::twelveStepsMakeOneTurn()
{
    RiBusyIndicator indicator;
    indicator.timer()->stop();
    QCOMPARE(indicator.angle(), 0);
    QCOMPARE(indicator.spinnerStyle(), int(RiBusyIndicator::Ring));
    // Turned by hand in steps of 30 degrees: step 11 gives 330, step 12 gives 360 % 360 = 0.
    for (int step = 1; step <= 12; ++step) {
        indicator.rotate();
        QCOMPARE(indicator.angle(), (step * 30) % 360);
    }
    QCOMPARE(indicator.angle(), 0);
}

void TestRiBusyIndicator::timerTurnsOnlyWhileShown()
{
    QWidget page;
    page.resize(200, 200);
    RiBusyIndicator indicator(&page);
    // Without an explicit hide() a child would be shown together with its parent, and the timer
    // would already run.
    indicator.hide();
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QVERIFY(!indicator.timer()->isActive());
    QCOMPARE(indicator.timer()->interval(), 50);
    indicator.show();
    QVERIFY(indicator.timer()->isActive());
    QTRY_VERIFY(indicator.angle() != 0);
    indicator.hide();
    QVERIFY(!indicator.timer()->isActive());
    const int angle = indicator.angle();
    indicator.show();
    QVERIFY(indicator.timer()->isActive());
    // Hiding only pauses the turn. No event is processed between show() and this line, so no tick
    // can have moved the angle on.
    QCOMPARE(indicator.angle(), angle);
    indicator.hide();
    QVERIFY(!indicator.timer()->isActive());
}

void TestRiBusyIndicator::showTakesTheParentsSize()
{
    QWidget page;
    page.resize(640, 480);
    RiBusyIndicator indicator(&page);
    indicator.hide();
    // A child over its parent, not a window the program would have to move.
    QVERIFY(!indicator.isWindow());
    QVERIFY(!indicator.testAttribute(Qt::WA_TranslucentBackground));

    page.show();
    // Resized while the indicator is hidden: it has to take the size when it is shown, not the one
    // its parent had when it was made.
    page.resize(800, 600);
    indicator.show();
    QCOMPARE(indicator.geometry(), QRect(0, 0, 800, 600));
}

void TestRiBusyIndicator::filterSwallowsMouseOnlyWhileVisible()
{
    QPushButton button(QStringLiteral("Buchen"));
    button.resize(100, 30);
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    // Has no parent here and does not cover the button; the clicks are stopped by the event filter
    // alone.
    RiBusyIndicator indicator;
    indicator.resize(100, 30);
    button.installEventFilter(&indicator);
    QSignalSpy pressed(&button, &QPushButton::pressed);

    indicator.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(pressed.count(), 0);
    // Only the mouse is blocked: the space key still presses the button while the indicator is
    // visible, which makes the count 1.
    button.setFocus();
    QTest::keyClick(&button, Qt::Key_Space);
    QCOMPARE(pressed.count(), 1);

    indicator.hide();
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(pressed.count(), 2);
}

void TestRiBusyIndicator::veilIsLightWithoutACompositor()
{
    // The offscreen platform composites nothing, like X11 without a compositing manager.
    RiBusyIndicator::setTranslucencyOverride(-1);
    QWidget window;
    // Makes the window paint its own palette colour, which the veil must let through.
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(40, 90, 160));
    window.setPalette(palette);
    window.resize(300, 200);
    RiBusyIndicator indicator(&window);
    indicator.timer()->stop();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    indicator.show();
    const QImage image = window.grab().toImage();
    // Set back before the colours are checked, because a failing QVERIFY2 leaves the function at
    // once and later tests would keep the value -1.
    RiBusyIndicator::setTranslucencyOverride(1);

    // The content shines through, lighter; no black.
    const QColor corner = image.pixelColor(2, 2);
    // The spinner sits in the middle, so the corner shows only window and veil. The lightness of
    // the bare colour is (160 + 40) / 2 = 100, and the veil has to raise it. More blue than red
    // shows that the window's own colour is still there.
    QVERIFY2(corner.lightness() > QColor(40, 90, 160).lightness(), qPrintable(corner.name()));
    QVERIFY2(corner.blue() > corner.red(), qPrintable(corner.name()));
}

void TestRiBusyIndicator::cancelIsOfferedWhenTheWaitGoesOn()
{
    QWidget window;
    window.resize(300, 200);
    RiBusyIndicator indicator(&window);
    QSignalSpy cancelled(&indicator, &RiBusyIndicator::cancelRequested);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QPushButton* button = indicator.cancelButton();
    QCOMPARE(button->text(), xtxFirst(kXtxBusyCancel));

    indicator.show();
    QCoreApplication::processEvents();
    // isHidden() asks about the button's own state, whatever that of its parents.
    QVERIFY2(button->isHidden(), "offered before the wait went on");

    indicator.hide();
    // Changed while the indicator is hidden, so the wait that starts with the next show() uses the
    // new delay.
    indicator.setCancelDelayMs(0);
    indicator.show();
    QTRY_VERIFY(button->isVisible());
    QVERIFY(QRect(QPoint(0, 0), indicator.size()).contains(button->geometry()));
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(cancelled.count(), 1);
    // One click withdraws the offer, although the indicator itself is still shown.
    QVERIFY(button->isHidden());
    // The next wait starts without it.
    indicator.hide();
    // Two seconds again, so that the single pass through the event loop below can't bring the
    // button up in time.
    indicator.setCancelDelayMs(2000);
    indicator.show();
    QCoreApplication::processEvents();
    QVERIFY(button->isHidden());
}

RT750_TEST_MAIN(TestRiBusyIndicator)
#include "tst_ribusyindicator.moc"
