/*
 * Checks how RiLabel tells a click from a long press, for mouse and for touch. Each test replaces
 * the label's clock with a lambda that reads a local variable, so a hold is made by adding to that
 * variable and not by waiting. A hold longer than 1000 ms ends in longPress instead of clicked,
 * and during a touch it also emits longHold once while the finger is still moving.
 */
#include "support/testhome.h"
#include "widgets/rilabel.h"

#include <QSignalSpy>
#include <QTouchDevice>

class TestRiLabel : public QObject
{
    Q_OBJECT

private slots:
    void mouseReleaseGivesClickOrLongPress_data();
    void mouseReleaseGivesClickOrLongPress();
    void touchHoldFiresOnceThenLongPress();
    void shortTouchIsAClick();

private:
    // Created once for the test object and used by both touch tests.
    QTouchDevice* m_touch = QTest::createTouchDevice();
};

void TestRiLabel::mouseReleaseGivesClickOrLongPress_data()
{
    QTest::addColumn<int>("heldMs");
    QTest::addColumn<bool>("longPress");

    QTest::newRow("quick release") << 0 << false;
    // The limit itself still belongs to the click: 1000 ms gives clicked, 1001 ms gives longPress.
    QTest::newRow("exactly the hold time is still a click") << 1000 << false;
    QTest::newRow("just past the hold time") << 1001 << true;
    QTest::newRow("long hold") << 3000 << true;
}

void TestRiLabel::mouseReleaseGivesClickOrLongPress()
{
    QFETCH(int, heldMs);
    QFETCH(bool, longPress);

    qint64 now = 5000;
    RiLabel label(QStringLiteral("Kommen"));
    QCOMPARE(label.objectName(), QStringLiteral("RiLabel"));
    QCOMPARE(label.text(), QStringLiteral("Kommen"));
    // The lambda holds a reference, so later additions to now are seen at once. The variable is
    // declared before the label and therefore outlives it.
    label.setClock([&now] { return now; });
    QSignalSpy clicked(&label, &RiLabel::clicked);
    QSignalSpy pressed(&label, &RiLabel::longPress);
    QSignalSpy held(&label, &RiLabel::longHold);

    QTest::mousePress(&label, Qt::LeftButton);
    now += heldMs;
    QTest::mouseRelease(&label, Qt::LeftButton);

    QCOMPARE(clicked.count(), longPress ? 0 : 1);
    QCOMPARE(pressed.count(), longPress ? 1 : 0);
    // A mouse gives no longHold, not even after 3000 ms.
    QCOMPARE(held.count(), 0);
}

void TestRiLabel::touchHoldFiresOnceThenLongPress()
{
    qint64 now = 0;
    RiLabel label(QStringLiteral("Gehen"));
    QVERIFY(label.testAttribute(Qt::WA_AcceptTouchEvents));
    label.setClock([&now] { return now; });
    label.resize(120, 40);
    label.show();
    QVERIFY(QTest::qWaitForWindowExposed(&label));
    QSignalSpy clicked(&label, &RiLabel::clicked);
    QSignalSpy pressed(&label, &RiLabel::longPress);
    QSignalSpy held(&label, &RiLabel::longHold);

    // The temporary sequence sends its touch event when it is destroyed at the end of the
    // statement, so each stage needs a statement of its own.
    QTest::touchEvent(&label, m_touch).press(0, QPoint(10, 10), &label);
    for (int step = 1; step <= 6; ++step) {
        // The clock runs 500, 1000, 1500 and so on up to 3000. The hold fires at 1500, since 1000
        // is not yet past the limit, and the three later moves must not repeat it.
        now += 500;
        QTest::touchEvent(&label, m_touch).move(0, QPoint(10 + step, 10), &label);
        QCOMPARE(held.count(), now > 1000 ? 1 : 0);
    }
    QTest::touchEvent(&label, m_touch).release(0, QPoint(16, 10), &label);

    QCOMPARE(held.count(), 1);
    QCOMPARE(pressed.count(), 1);
    // No click from mouse events synthesised out of the touch.
    QCOMPARE(clicked.count(), 0);

    // The next touch may fire its own hold again.
    QTest::touchEvent(&label, m_touch).press(0, QPoint(10, 10), &label);
    now += 1500;
    QTest::touchEvent(&label, m_touch).move(0, QPoint(12, 10), &label);
    QTest::touchEvent(&label, m_touch).release(0, QPoint(12, 10), &label);
    QCOMPARE(held.count(), 2);
    QCOMPARE(pressed.count(), 2);
}

void TestRiLabel::shortTouchIsAClick()
{
    qint64 now = 0;
    RiLabel label;
    label.setClock([&now] { return now; });
    label.resize(120, 40);
    label.show();
    QVERIFY(QTest::qWaitForWindowExposed(&label));
    QSignalSpy clicked(&label, &RiLabel::clicked);
    QSignalSpy pressed(&label, &RiLabel::longPress);
    QSignalSpy held(&label, &RiLabel::longHold);

    QTest::touchEvent(&label, m_touch).press(0, QPoint(10, 10), &label);
    now += 300;
    QTest::touchEvent(&label, m_touch).move(0, QPoint(11, 10), &label);
    QTest::touchEvent(&label, m_touch).release(0, QPoint(11, 10), &label);

    // 300 ms stay below the limit, so the move emits nothing and the release counts as an ordinary
    // click.
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(pressed.count(), 0);
    QCOMPARE(held.count(), 0);
}

RT750_TEST_MAIN(TestRiLabel)
#include "tst_rilabel.moc"
