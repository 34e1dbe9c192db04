/*
 * Checks a view that shows a table inside a graphics scene and zooms it by Ctrl and wheel or by a
 * two-finger pinch, while dragging scrolls it. The input is simulated wheel, touch, mouse and key
 * events, and the tests read the results from the view's zoom, the inner table's size and scroll
 * bar, and the focus. The zoom factor outlives a view in QSettings: it is read when a view is
 * built and stored when it is destroyed. For that reason the stored value is removed before each
 * run.
 */
#include "support/keycounter.h"
#include "support/testhome.h"
#include "widgets/ritablewidget.h"

#include <QGraphicsProxyWidget>
#include <QLineEdit>
#include <QScrollBar>
#include <QSettings>
#include <QTableWidget>
#include <QTouchDevice>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

// Views are built by the tests themselves; init() only resets the setting that would otherwise
// link them.
class TestRiTableWidget : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void wheelZoomsOnlyWithControl_data();
    void wheelZoomsOnlyWithControl();
    void pinchZoomsOnceOnRelease_data();
    void pinchZoomsOnceOnRelease();
    void fingerDragScrollsTheTable();
    void mouseDragScrollsTheTable();
    void rowColours_data();
    void rowColours();
    void storedFactorIsReadBackAndSanitized_data();
    void storedFactorIsReadBackAndSanitized();
    void factorScalesTheTableToFillTheView();
    void forwardsTableOperations();
    void navigationKeysReachTheTableOnce_data();
    void navigationKeysReachTheTableOnce();

private:
    static void wheel(RiTableWidget& view, int delta, Qt::KeyboardModifiers modifiers);
    static void fill(RiTableWidget& view, int rows);

    // The touch device that the simulated touch events are attached to, created once with the test
    // object and shared by all tests that use fingers.
    QTouchDevice* m_touch = QTest::createTouchDevice();
};

void TestRiTableWidget::init()
{
    // Each destroyed view leaves its factor behind. Without this, a test expecting 1.0 would start
    // from the zoom the previous one ended with.
    QSettings().remove(QLatin1String(RiTableWidget::zoomKey));
}

// What a wheel over the table delivers: an event to the view's viewport.
void TestRiTableWidget::wheel(RiTableWidget& view, int delta, Qt::KeyboardModifiers modifiers)
{
    const QPointF pos(20, 20);
    // Only the angle delta is filled in, where 120 stands for one notch of a usual wheel; the
    // pixel delta stays empty. The modifiers travel in the event, so no key has to be held.
    QWheelEvent e(pos,
                  view.viewport()->mapToGlobal(pos.toPoint()),
                  QPoint(),
                  QPoint(0, delta),
                  Qt::NoButton,
                  modifiers,
                  Qt::NoScrollPhase,
                  false);
    QApplication::sendEvent(view.viewport(), &e);
}

// Gives odd rows the status AN and even rows AB. Rows and columns are set first because the items
// need existing cells to go into, and the table takes ownership of them.
void TestRiTableWidget::fill(RiTableWidget& view, int rows)
{
    view.setColumnCount(2);
    view.setRowCount(rows);
    view.setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Status")});
    for (int r = 0; r < rows; ++r) {
        view.setItem(r, 0, new QTableWidgetItem(QStringLiteral("Person %1").arg(r)));
        view.setItem(r, 1, new QTableWidgetItem(r % 2 ? QStringLiteral("AN") : QStringLiteral("AB")));
    }
}

void TestRiTableWidget::wheelZoomsOnlyWithControl_data()
{
    QTest::addColumn<QVector<int>>("deltas");
    QTest::addColumn<bool>("control");
    QTest::addColumn<double>("zoom");

    // Without Control the factor must not move, whatever the direction.
    QTest::newRow("no control") << QVector<int>{-120, -120, 240} << false << 1.0;
    QTest::newRow("one notch up") << QVector<int>{120} << true << 1.01;
    QTest::newRow("one notch down") << QVector<int>{-120} << true << 0.99;
    // 60 of 120 is half a step and counts as one, while 56 is about 0.47 of a step and is dropped.
    QTest::newRow("half a notch rounds up to a step") << QVector<int>{60} << true << 1.01;
    QTest::newRow("a fine step below half is nothing") << QVector<int>{56} << true << 1.0;
    // Steps within one event add up, giving 1.02 and not 1.01 * 1.01 = 1.0201.
    QTest::newRow("two notches at once") << QVector<int>{240} << true << 1.02;
    // Separate events multiply: 0.99 to the power of 100 is about 0.37, which is held at 0.5.
    QTest::newRow("far down stops at the bound") << QVector<int>(100, -120) << true << 0.5;
    // 1.01 to the power of 100 is about 2.70 and still below 3.0; 200 notches would pass 7 and are
    // held at 3.0.
    QTest::newRow("below the upper bound") << QVector<int>(100, 120) << true << std::pow(1.01, 100);
    QTest::newRow("far up stops at the upper bound") << QVector<int>(200, 120) << true << 3.0;
}

void TestRiTableWidget::wheelZoomsOnlyWithControl()
{
    QFETCH(QVector<int>, deltas);
    QFETCH(bool, control);
    QFETCH(double, zoom);

    RiTableWidget view;
    fill(view, 200);
    view.resize(300, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Starts away from the top so that an unwanted scroll would show in either direction.
    view.table()->verticalScrollBar()->setValue(40);

    for (int d : deltas)
        wheel(view, d, control ? Qt::ControlModifier : Qt::NoModifier);

    // Up to 200 multiplications add up rounding errors, hence a tolerance instead of an exact
    // comparison.
    QVERIFY(qAbs(view.zoom() - zoom) < 1e-9);
    // The wheel never scrolls the table: it is dragged instead.
    QCOMPARE(view.table()->verticalScrollBar()->value(), 40);
}

void TestRiTableWidget::pinchZoomsOnceOnRelease_data()
{
    QTest::addColumn<QVector<QPoint>>("start");
    QTest::addColumn<QVector<QPoint>>("end");
    QTest::addColumn<bool>("oneByOne");
    QTest::addColumn<double>("zoom");

    // One finger rests at a in the pinch rows, so the finger distances are easy to read: 100 px
    // for near and 200 px for far. The zoom follows from end divided by start.
    const QPoint a(50, 50);
    const QVector<QPoint> near{a, QPoint(150, 50)};
    const QVector<QPoint> far{a, QPoint(250, 50)};
    QTest::newRow("spread to double") << near << far << false << 2.0;
    QTest::newRow("spread, fingers lifted one by one") << near << far << true << 2.0;
    // 200 px shrink to 10, a factor of 0.05 that is held at 0.5.
    QTest::newRow("pinch stops at the bound") << far << QVector<QPoint>{a, QPoint(60, 50)} << false << 0.5;
    // 50 px grow to 300, a factor of 6 that is held at 3.0.
    QTest::newRow("spread stops at the upper bound")
        << QVector<QPoint>{a, QPoint(100, 50)} << QVector<QPoint>{a, QPoint(350, 50)} << false << 3.0;
    QTest::newRow("three fingers change nothing")
        << QVector<QPoint>{a, QPoint(150, 50), QPoint(100, 100)}
        << QVector<QPoint>{a, QPoint(250, 50), QPoint(100, 150)} << false << 1.0;
    // Both fingers start at the same point, so the start distance is 0 and no ratio can be formed
    // from it.
    QTest::newRow("from one point nothing") << QVector<QPoint>{a, a} << far << false << 1.0;
}

void TestRiTableWidget::pinchZoomsOnceOnRelease()
{
    QFETCH(QVector<QPoint>, start);
    QFETCH(QVector<QPoint>, end);
    QFETCH(bool, oneByOne);
    QFETCH(double, zoom);

    RiTableWidget view;
    fill(view, 20);
    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    {
        // The touch sequence sends its event when it is destroyed. The braces therefore make
        // press, move and release three separate events in this order.
        auto seq = QTest::touchEvent(&view, m_touch);
        for (int i = 0; i < start.size(); ++i)
            seq.press(i, start[i], &view);
    }
    {
        auto seq = QTest::touchEvent(&view, m_touch);
        for (int i = 0; i < end.size(); ++i)
            seq.move(i, end[i], &view);
    }
    // Moving fingers do not zoom yet.
    QCOMPARE(view.zoom(), 1.0);
    {
        auto seq = QTest::touchEvent(&view, m_touch);
        for (int i = 0; i < end.size(); ++i) {
            // For fingers lifted one by one, this event releases finger 0 and keeps finger 1 down
            // where it was. The distance reached with both fingers must still count.
            if (oneByOne && i > 0)
                seq.move(i, end[i], &view);
            else
                seq.release(i, end[i], &view);
        }
    }
    // Lifts the second finger in an event of its own. The zoom must not be applied again by it, or
    // 2.0 would not hold below.
    if (oneByOne)
        QTest::touchEvent(&view, m_touch).release(1, end[1], &view);
    // Dividing by the start distance of 0 in the last data row would give infinity.
    QVERIFY(std::isfinite(view.zoom()));
    QVERIFY2(qAbs(view.zoom() - zoom) < 1e-6, qPrintable(QString::number(view.zoom())));
}

void TestRiTableWidget::fingerDragScrollsTheTable()
{
    RiTableWidget view;
    fill(view, 200);
    view.resize(300, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    // A single finger: pressed near the lower edge, then moved up in 16 steps of 10 px, 160 px in
    // all.
    QTest::touchEvent(&view, m_touch).press(0, QPoint(100, 180), &view);
    for (int y = 170; y >= 20; y -= 10) {
        QTest::qWait(5); // the scroller reads the drag's speed from the time between moves
        QTest::touchEvent(&view, m_touch).move(0, QPoint(100, y), &view);
    }
    QTest::touchEvent(&view, m_touch).release(0, QPoint(100, 20), &view);
    // The scroll position may follow only after the release, so the check is repeated for a while.
    // How far it goes is left open, as it depends on timing.
    QTRY_VERIFY(view.table()->verticalScrollBar()->value() > 0);
    // One finger must scroll without being taken for a pinch.
    QCOMPARE(view.zoom(), 1.0);
}

void TestRiTableWidget::mouseDragScrollsTheTable()
{
    RiTableWidget view;
    fill(view, 200);
    view.resize(300, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    // Mouse events go to the viewport, the widget that receives them in a scroll area, whereas the
    // touch events above are sent to the view.
    QWidget* surface = view.viewport();
    QTest::mousePress(surface, Qt::LeftButton, Qt::NoModifier, QPoint(100, 180));
    for (int y = 170; y >= 20; y -= 10) {
        QTest::qWait(5); // the scroller reads the drag's speed from the time between moves
        // QTest's own move carries no held button for widgets.
        QMouseEvent move(QEvent::MouseMove,
                         QPointF(100, y),
                         surface->mapToGlobal(QPoint(100, y)),
                         Qt::NoButton,
                         Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(surface, &move);
    }
    QTest::mouseRelease(surface, Qt::LeftButton, Qt::NoModifier, QPoint(100, 20));
    QTRY_VERIFY(view.table()->verticalScrollBar()->value() > 0);
}

// The status must match exactly: a lower-case "an" is a different state. For other states an
// invalid QColor comes back, meaning that the row keeps its own colours.
void TestRiTableWidget::rowColours_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QColor>("colour");

    QTest::newRow("present, light") << "AN" << false << QColor(219, 252, 217);
    QTest::newRow("present, dark") << "AN" << true << QColor(55, 171, 50);
    QTest::newRow("absent, light") << "AB" << false << QColor(255, 251, 189);
    QTest::newRow("absent, dark") << "AB" << true << QColor(179, 40, 48);
    QTest::newRow("other state keeps the row") << "I " << false << QColor();
    QTest::newRow("lower case is another state") << "an" << true << QColor();
}

void TestRiTableWidget::rowColours()
{
    QFETCH(QString, status);
    QFETCH(bool, dark);
    QFETCH(QColor, colour);

    // Both functions are static and get the dark flag passed in, so no view and no palette is
    // needed here.
    QCOMPARE(RiTableWidget::statusColor(status, dark), colour);
    QCOMPARE(RiTableWidget::highlightColor(dark), dark ? QColor(7, 132, 181) : QColor(57, 172, 231));
}

void TestRiTableWidget::storedFactorIsReadBackAndSanitized_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<double>("zoom");

    // An invalid QVariant stands for no entry at all: the test then writes nothing to the
    // settings.
    QTest::newRow("absent") << QVariant() << 1.0;
    QTest::newRow("kept") << QVariant(1.37) << 1.37;
    QTest::newRow("kept as text") << QVariant(QStringLiteral("2.5")) << 2.5;
    // Values that cannot serve as a factor fall back to 1.0: infinity, not a number, zero,
    // negative and text that is no number. Usable ones out of range go to the nearest bound
    // instead, so 0.1 becomes 0.5 but 0.0 becomes 1.0.
    QTest::newRow("infinite") << QVariant(QStringLiteral("inf")) << 1.0;
    QTest::newRow("not a number") << QVariant(QStringLiteral("nan")) << 1.0;
    QTest::newRow("zero") << QVariant(0.0) << 1.0;
    QTest::newRow("negative") << QVariant(-2.0) << 1.0;
    QTest::newRow("garbage") << QVariant(QStringLiteral("abc")) << 1.0;
    QTest::newRow("below the bound") << QVariant(0.1) << 0.5;
    QTest::newRow("above the bound") << QVariant(10.0) << 3.0;
    QTest::newRow("at the upper bound") << QVariant(3.0) << 3.0;
}

void TestRiTableWidget::storedFactorIsReadBackAndSanitized()
{
    QFETCH(QVariant, stored);
    QFETCH(double, zoom);

    // Has to be written before the view is built, as the constructor is what reads it.
    if (stored.isValid())
        QSettings().setValue(QLatin1String(RiTableWidget::zoomKey), stored);
    {
        // The inner block ends this view's life before the next one is built; otherwise nothing
        // would have been stored yet. One notch up makes the stored value differ from the one
        // read: 1.37 becomes 1.3837, while 3.0 stays at the bound.
        RiTableWidget view;
        QCOMPARE(view.zoom(), zoom);
        wheel(view, 120, Qt::ControlModifier);
    }
    // The destructor stores the factor for the next run.
    RiTableWidget next;
    QVERIFY(qAbs(next.zoom() - qMin(zoom * 1.01, RiTableWidget::maximumZoom)) < 1e-9);
    // Looks at the raw setting, because a view would correct a value that is too large while
    // reading and so hide that it had been stored.
    QVERIFY(QSettings().value(QLatin1String(RiTableWidget::zoomKey)).toDouble() <= RiTableWidget::maximumZoom);
}

void TestRiTableWidget::factorScalesTheTableToFillTheView()
{
    QSettings().setValue(QLatin1String(RiTableWidget::zoomKey), 2.0);
    RiTableWidget view;
    fill(view, 50);
    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    QGraphicsProxyWidget* proxy = view.table()->graphicsProxyWidget();
    QVERIFY(proxy);
    QCOMPARE(proxy->scale(), 2.0);
    // Size times scale must equal the viewport: at 2.0 the table gets half the viewport's size and
    // is drawn twice as large, at 0.5 it is the other way round.
    QCOMPARE(view.table()->size(), view.viewport()->size() / 2);
    QCOMPARE(proxy->pos(), QPointF(0, 0));

    // From 2.0 down to 0.5 takes about 138 notches of 0.99 each, so 300 go well beyond the bound.
    for (int i = 0; i < 300; ++i)
        wheel(view, -120, Qt::ControlModifier);
    QCOMPARE(view.zoom(), 0.5);
    QCOMPARE(proxy->scale(), 0.5);
    QCOMPARE(view.table()->size(), view.viewport()->size() * 2);

    // A new view size must be passed on to the table without any change of zoom.
    view.resize(500, 200);
    QTRY_COMPARE(view.table()->size(), view.viewport()->size() * 2);
}

void TestRiTableWidget::forwardsTableOperations()
{
    RiTableWidget view;
    fill(view, 30);
    view.resize(300, 150);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    QCOMPARE(view.rowCount(), 30);
    QCOMPARE(view.columnCount(), 2);
    QCOMPARE(view.horizontalHeaderItem(1)->text(), QStringLiteral("Status"));
    const QList<QTableWidgetItem*> hits = view.findItems(QStringLiteral("son 2"), Qt::MatchContains);
    QCOMPARE(hits.size(), 11); // 2, 20..29
    // Row 25 lies out of sight in a view 150 px high, so reaching it needs a real scroll.
    view.scrollToItem(view.item(25, 0), QAbstractItemView::PositionAtCenter);
    QVERIFY(view.table()->verticalScrollBar()->value() > 0);
    QVERIFY(view.table()->visualItemRect(view.item(25, 0)).intersects(view.table()->viewport()->rect()));

    // From 30 rows and 2 columns to 29 and 3. The new column goes in at the end, so the Status
    // header stays at index 1 for the checks below.
    view.removeRow(0);
    view.insertColumn(2);
    QCOMPARE(view.rowCount(), 29);
    QCOMPARE(view.columnCount(), 3);
    // clearContents() drops the items but keeps the headers, and clear() takes those as well.
    view.clearContents();
    QCOMPARE(view.item(0, 0), nullptr);
    QVERIFY(view.horizontalHeaderItem(1));
    view.clear();
    QCOMPARE(view.horizontalHeaderItem(1), nullptr);
}

void TestRiTableWidget::navigationKeysReachTheTableOnce_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");

    QTest::newRow("Tab") << int(Qt::Key_Tab) << Qt::KeyboardModifiers();
    // Qt reports Tab with Shift held as a key of its own, Key_Backtab.
    QTest::newRow("Shift+Tab") << int(Qt::Key_Backtab) << Qt::KeyboardModifiers(Qt::ShiftModifier);
    QTest::newRow("Down") << int(Qt::Key_Down) << Qt::KeyboardModifiers();
    QTest::newRow("Up") << int(Qt::Key_Up) << Qt::KeyboardModifiers();
    QTest::newRow("Left") << int(Qt::Key_Left) << Qt::KeyboardModifiers();
    QTest::newRow("Right") << int(Qt::Key_Right) << Qt::KeyboardModifiers();
    QTest::newRow("Page Down") << int(Qt::Key_PageDown) << Qt::KeyboardModifiers();
    QTest::newRow("Page Up") << int(Qt::Key_PageUp) << Qt::KeyboardModifiers();
    QTest::newRow("Home") << int(Qt::Key_Home) << Qt::KeyboardModifiers();
    QTest::newRow("End") << int(Qt::Key_End) << Qt::KeyboardModifiers();
    QTest::newRow("Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers();
    QTest::newRow("Escape") << int(Qt::Key_Escape) << Qt::KeyboardModifiers();
}

// The keys come the way the window system delivers them: to the focus widget, after
// Tab from a field before the table or after a click on a cell.
// The keys come as the window system delivers them: to the focus widget, after Tab from a
// field before the table and after a click on a cell.
void TestRiTableWidget::navigationKeysReachTheTableOnce()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // The field is the only other control that takes focus, so Tab and Shift+Tab out of the table
    // both end up there.
    auto* field = new QLineEdit;
    layout->addWidget(field);
    auto* view = new RiTableWidget;
    layout->addWidget(view);
    fill(*view, 60);
    window.resize(300, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // One counter filters the inner table and one the window around it, so a key that reaches the
    // table twice or gets lost on its way up shows in the counts.
    rt750test::KeyCounter inTable;
    view->table()->installEventFilter(&inTable);
    rt750test::KeyCounter inWindow;
    window.installEventFilter(&inWindow);
    // Shift comes as a key of its own.
    const int events = modifiers ? 2 : 1;

    field->setFocus();
    QTest::keyClick(field, Qt::Key_Tab);
    // The first round enters by Tab from the field, the later ones by the click that ended the
    // round before. That click also brings the focus back after Tab has moved it away.
    for (int round = 0; round < 4; ++round) {
        // The focus is on the view and not on the inner table, so keys sent to the view must be
        // passed on.
        QCOMPARE(QApplication::focusWidget(), view);
        inTable.reset();
        inWindow.reset();
        QTest::keyClick(view, Qt::Key(key), modifiers);
        // A key delivered both by the view and by the scene would count twice here.
        QCOMPARE(inTable.presses, events);
        // What the table leaves goes on to the page, once.
        QCOMPARE(inWindow.releases, events);
        // Tab leaves the table: its release comes to the next control.
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(field));
            QCOMPARE(inTable.releases, 0);
        } else {
            QCOMPARE(inTable.releases, events);
        }
        // Moves down 20 px a round, to 60, 80 and 100, so the following rounds start from
        // different spots in the table.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 60 + 20 * round));
    }
}

RT750_TEST_MAIN(TestRiTableWidget)
#include "tst_ritablewidget.moc"
