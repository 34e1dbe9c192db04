/*
 * Checks how a drawer laid over its parent window turns mouse releases into header, content and
 * footer signals, and how its list is sized, scrolled, emptied and refilled. A fresh window and
 * drawer with three items are built before each run and deleted afterwards, so a test may change
 * the drawer freely. Positions are worked out from the real layout in drawer coordinates and then
 * sent as mouse events, either to the child under the point or straight to a chosen widget. Signal
 * spies set up beforehand record what the drawer answers.
 */
#include "support/testhome.h"
#include "widgets/ridrawer.h"

#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>

namespace {

// One height for header, rows and footer, so that expected list heights are plain multiples of 36:
// three rows give 108.
const int kBand = 36;

// Items given this image get an icon label, while the one given a null QImage gets only a text
// label.
QImage squareImage()
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::darkBlue);
    return image;
}

// Holds a single name and value pair, which itemsAndMarkers() finds again on the icon and text
// labels but not on the row.
RiDrawer::Properties idProperty(int id)
{
    return {qMakePair(QStringLiteral("actionID"), QVariant(id))};
}

// Sends one release the way the window system does: to the widget under the point,
// from where it travels up to the drawer.
void clickAt(RiDrawer* drawer, const QPoint& pos)
{
    // childAt() gives the innermost visible child, such as a label inside a row. It returns null
    // where no child covers the point, and then the drawer itself takes the click.
    QWidget* target = drawer->childAt(pos);
    if (!target)
        target = drawer;
    // The point is in drawer coordinates, while mouseClick() expects those of the target.
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(drawer, pos));
}

// Delivers a single event straight to w, without looking for a child under the point.
// dragSelectsNothing() needs the steps apart to place a move between press and release.
void sendMouse(QWidget* w, QEvent::Type type, const QPoint& pos)
{
    // A mouse event reports the buttons held after it happened, so a release carries none and a
    // press or move carries the left one.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, pos, w->mapToGlobal(pos), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

QPoint centreIn(const RiDrawer* drawer, const QWidget* w)
{
    return w->mapTo(drawer, w->rect().center());
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data supplies rows to the slot of the
// same name, and init() and cleanup() surround each such row, not just each slot.
class TestRiDrawer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void itemsAndMarkers();
    void releaseSelects_data();
    void releaseSelects();
    void dragSelectsNothing_data();
    void dragSelectsNothing();
    void listFitsAndScrolls();
    void scrolledListKeepsZones();
    void tinyDrawerGivesNoNegativeHeight();
    void heights();
    void clearingItems();

private:
    QWidget* m_window = nullptr;
    // Owned by m_window as its child. The QPointer turns null by itself when cleanup() deletes the
    // window.
    QPointer<RiDrawer> m_drawer;
    // Row of the third item. It is a plain pointer that is not reset when the rows are deleted, so
    // it holds good only until then.
    QWidget* m_plainRow = nullptr;
};

void TestRiDrawer::init()
{
    m_window = new QWidget;
    m_window->resize(480, 720);
    m_drawer = new RiDrawer(m_window, kBand, kBand, kBand);
    m_drawer->addHeaderLabel(QStringLiteral("Header"));
    m_drawer->addItem(squareImage(), QSize(24, 24), QStringLiteral("First"), idProperty(1));
    m_drawer->addItem(squareImage(), QSize(24, 24), QStringLiteral("Second"), idProperty(2));
    // addItem() returns the row widget, not a label. Without an icon this item adds two entries to
    // items() instead of three.
    m_plainRow = m_drawer->addItem(QImage(), QSize(24, 24), QStringLiteral("Plain"), idProperty(3));
    m_drawer->addFooterLabel(QStringLiteral("Footer"));
    // 720 px are far more than three rows and two bands of 36 need, which leaves the empty space
    // that the "below list" case clicks into.
    m_drawer->setGeometry(0, 0, 320, 720);
    m_window->show();
    m_drawer->show();
    // The tests read real geometry, so the layout has to be on screen first. A failure here makes
    // Qt Test skip the test function.
    QVERIFY(QTest::qWaitForWindowExposed(m_drawer));
}

void TestRiDrawer::cleanup()
{
    // Takes the drawer and its rows along, as they are children of the window.
    delete m_window;
    m_window = nullptr;
}

void TestRiDrawer::itemsAndMarkers()
{
    const QList<QWidget*>& items = m_drawer->items();
    // icon, text, row for the two with icons; text and row for the plain one
    QCOMPARE(items.size(), 8);
    // Entries come in the order of insertion with the labels before their row, so the plain item's
    // text is at index 6 and its row at 7.
    QCOMPARE(items.at(7), m_plainRow);
    QCOMPARE(items.at(6)->parentWidget(), m_plainRow);

    QWidget* icon = items.at(0);
    QWidget* text = items.at(1);
    // The marker property tells the kinds apart: 1 on an icon, 2 on a text. The header label below
    // carries 2 as well.
    QCOMPARE(icon->property(RiDrawer::propertyName).toInt(), 1);
    QCOMPARE(text->property(RiDrawer::propertyName).toInt(), 2);
    QCOMPARE(text->property("highlightTextfield").toBool(), true);
    QCOMPARE(icon->objectName(), QStringLiteral("RiLabel"));
    QCOMPARE(icon->property("actionID").toInt(), 1);
    QCOMPARE(text->property("actionID").toInt(), 1);
    // the row carries none of the caller's properties
    QVERIFY(!items.at(2)->property("actionID").isValid());
    QCOMPARE(items.at(2)->height(), kBand);

    const QWidget* header = m_drawer->headerLabels().value(0);
    QVERIFY(header);
    QCOMPARE(header->property(RiDrawer::propertyName).toInt(), 2);
    QCOMPARE(header->property("highlightTextfield").toBool(), true);
    // laid over its window, not a window the program would have to place
    QVERIFY(!m_drawer->isWindow());
}

// Each row names a place to click, the signal expected and the widget it must hand over. The edges
// matter: the very top and bottom of a row still answer with its text label, but its left margin
// answers with the row itself.
void TestRiDrawer::releaseSelects_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("signal"); // 0 none, 1 header, 2 content, 3 footer
    QTest::addColumn<QString>("expected"); // text, "icon N", "row N" or empty

    // clang-format off
    QTest::newRow("header label")          << "header"      << 1 << "Header";
    QTest::newRow("first item's icon")     << "icon 0"      << 2 << "icon 0";
    QTest::newRow("first item's text")     << "text First"  << 2 << "First";
    QTest::newRow("top of first item")     << "top 0"       << 2 << "First";
    QTest::newRow("bottom of second item") << "bottom 1"    << 2 << "Second";
    QTest::newRow("text without icon")     << "text Plain"  << 2 << "Plain";
    QTest::newRow("row margin")            << "margin 0"    << 2 << "row 0";
    QTest::newRow("below the list")        << "below list"  << 0 << "";
    QTest::newRow("footer label")          << "footer"      << 3 << "Footer";
    // clang-format on
}

void TestRiDrawer::releaseSelects()
{
    QFETCH(QString, where);
    QFETCH(int, signal);
    QFETCH(QString, expected);

    const QList<QWidget*>& items = m_drawer->items();
    QList<QWidget*> rows;
    // Leaves just the row widgets, because icon and text labels are both named RiLabel. Index 0 is
    // First, 1 is Second and 2 is Plain.
    for (QWidget* w : items) {
        if (w->objectName() != QLatin1String("RiLabel"))
            rows.append(w);
    }
    // Matches the exact text and returns null when no label has it, so the names in the data rows
    // must stay in step with the texts given in init().
    auto labelWithText = [&](const QString& text) -> QWidget* {
        for (QWidget* w : items) {
            auto* label = qobject_cast<QLabel*>(w);
            if (label && label->text() == text)
                return label;
        }
        return nullptr;
    };

    QPoint pos;
    const QStringList parts = where.split(QLatin1Char(' '));
    if (where == QLatin1String("header")) {
        pos = centreIn(m_drawer, m_drawer->headerLabels().at(0));
    } else if (where == QLatin1String("footer")) {
        pos = centreIn(m_drawer, m_drawer->footerLabels().at(0));
    } else if (parts.at(0) == QLatin1String("text")) {
        pos = centreIn(m_drawer, labelWithText(parts.at(1)));
    } else if (parts.at(0) == QLatin1String("icon")) {
        // In a row with an icon, the icon is the first label child. Row 2 has none and would give
        // its text label here.
        pos = centreIn(m_drawer, rows.at(parts.at(1).toInt())->findChildren<QLabel*>().at(0));
    } else if (parts.at(0) == QLatin1String("top")) {
        QWidget* row = rows.at(parts.at(1).toInt());
        // With 36 px rows y is 1 here and 34 in the bottom case, each one pixel in from the row's
        // outermost line.
        pos = row->mapTo(m_drawer, QPoint(row->width() / 2, 1));
    } else if (parts.at(0) == QLatin1String("bottom")) {
        QWidget* row = rows.at(parts.at(1).toInt());
        pos = row->mapTo(m_drawer, QPoint(row->width() / 2, row->height() - 2));
    } else if (parts.at(0) == QLatin1String("margin")) {
        QWidget* row = rows.at(parts.at(1).toInt());
        // Far enough left to miss the labels, so the row itself lies under the point.
        pos = row->mapTo(m_drawer, QPoint(4, row->height() / 2));
    } else if (where == QLatin1String("below list")) {
        const QScrollArea* area = m_drawer->scrollArea();
        // QRect::bottom() is the last pixel line inside the list, so this lands 5 px below it.
        pos = QPoint(m_drawer->width() / 2, area->geometry().bottom() + 5);
        // in the empty space between the list and the footer band
        QVERIFY(pos.y() < m_drawer->footerLabels().at(0)->parentWidget()->y() - 20);
    }

    QSignalSpy header(m_drawer.data(), &RiDrawer::headerClick);
    QSignalSpy content(m_drawer.data(), &RiDrawer::contentClick);
    QSignalSpy footer(m_drawer.data(), &RiDrawer::footerClick);
    QSignalSpy pressed(m_drawer.data(), &RiDrawer::clicked);
    clickAt(m_drawer, pos);

    // clicked comes once even where nothing is selected, while the three zone signals together
    // come at most once.
    QCOMPARE(pressed.count(), 1);
    QCOMPARE(header.count() + content.count() + footer.count(), signal == 0 ? 0 : 1);
    if (signal == 0)
        return;
    QSignalSpy& spy = signal == 1 ? header : signal == 2 ? content : footer;
    QCOMPARE(spy.count(), 1);
    auto* target = spy.at(0).at(0).value<QWidget*>();
    QVERIFY(target);
    if (expected.startsWith(QLatin1String("row "))) {
        QCOMPARE(target, rows.at(expected.mid(4).toInt()));
    } else if (expected.startsWith(QLatin1String("icon "))) {
        QCOMPARE(target->property(RiDrawer::propertyName).toInt(), 1);
        QCOMPARE(target->parentWidget(), rows.at(expected.mid(5).toInt()));
    } else {
        auto* label = qobject_cast<QLabel*>(target);
        QVERIFY(label);
        QCOMPARE(label->text(), expected);
    }
}

// The travel counts as the sum of both directions, not as the straight distance: 6 right and 5
// down make 11 and select nothing, though the straight line is under 8 px. The limit lies between
// 10 and 11.
void TestRiDrawer::dragSelectsNothing_data()
{
    QTest::addColumn<QPoint>("travel");
    QTest::addColumn<bool>("selects");

    QTest::newRow("10 px down still selects") << QPoint(0, 10) << true;
    QTest::newRow("11 px down scrolls") << QPoint(0, 11) << false;
    QTest::newRow("6 right and 5 down scrolls") << QPoint(6, 5) << false;
}

void TestRiDrawer::dragSelectsNothing()
{
    QFETCH(QPoint, travel);
    QFETCH(bool, selects);

    QWidget* text = m_drawer->items().at(1);
    const QPoint start = text->mapTo(m_drawer, QPoint(5, 5));
    QSignalSpy pressed(m_drawer.data(), &RiDrawer::clicked);
    QSignalSpy content(m_drawer.data(), &RiDrawer::contentClick);

    // The release comes at the same point as the move, so the distance from press to release is
    // exactly the tested travel.
    sendMouse(m_drawer, QEvent::MouseButtonPress, start);
    sendMouse(m_drawer, QEvent::MouseMove, start + travel);
    sendMouse(m_drawer, QEvent::MouseButtonRelease, start + travel);
    QCOMPARE(pressed.count(), 1);
    QCOMPARE(content.count(), selects ? 1 : 0);

    // the next plain click selects again
    clickAt(m_drawer, start);
    // A drag must leave nothing behind that blocks the following click: 1 + 1 after a short
    // travel, 0 + 1 after a scroll.
    QCOMPARE(content.count(), selects ? 2 : 1);
}

void TestRiDrawer::listFitsAndScrolls()
{
    const QScrollArea* area = m_drawer->scrollArea();
    // Labels and scroll areas are QFrames too, so the direct children are narrowed to horizontal
    // lines. The one highest up is the line under the header.
    const QList<QFrame*> lines = m_drawer->findChildren<QFrame*>(QString(), Qt::FindDirectChildrenOnly);
    QFrame* separator1 = nullptr;
    for (QFrame* f : lines) {
        if (f->frameShape() == QFrame::HLine && (!separator1 || f->y() < separator1->y()))
            separator1 = f;
    }
    QVERIFY(separator1);
    // no gap between the first separator and the list: the zones start where the list does
    QCOMPARE(area->y(), separator1->y() + separator1->height());
    QCOMPARE(area->height(), 3 * kBand);
    QVERIFY(!area->verticalScrollBar()->isVisible());

    // 33 rows of 36 px want 1188 px, more than the whole 720 px drawer, so the list must stop
    // growing and scroll.
    for (int i = 0; i < 30; ++i)
        m_drawer->addItem(squareImage(), QSize(24, 24), QStringLiteral("More %1").arg(i), idProperty(100 + i));
    QTRY_VERIFY(area->verticalScrollBar()->isVisible());
    const QWidget* footer = m_drawer->footerLabels().at(0);
    // The list must neither cover the footer nor push it out of the drawer.
    QVERIFY(area->geometry().bottom() < footer->mapTo(m_drawer, QPoint(0, 0)).y());
    QVERIFY(footer->mapTo(m_drawer, QPoint(0, footer->height())).y() <= m_drawer->height());
}

void TestRiDrawer::scrolledListKeepsZones()
{
    for (int i = 0; i < 30; ++i)
        m_drawer->addItem(squareImage(), QSize(24, 24), QStringLiteral("More %1").arg(i), idProperty(100 + i));
    QScrollBar* bar = m_drawer->scrollArea()->verticalScrollBar();
    // setValue() is cut to the current maximum, so the range has to grow before 180 can be set.
    // Those 180 px then hide First, Second, Plain, More 0 and More 1.
    QTRY_VERIFY(bar->maximum() > 5 * kBand);
    bar->setValue(5 * kBand);

    QSignalSpy header(m_drawer.data(), &RiDrawer::headerClick);
    QSignalSpy content(m_drawer.data(), &RiDrawer::contentClick);
    const QPoint listTop = m_drawer->scrollArea()->mapTo(m_drawer, QPoint(0, 0));

    // the first visible row is the sixth: "More 2"
    clickAt(m_drawer, listTop + QPoint(150, kBand / 2));
    QCOMPARE(content.count(), 1);
    auto* label = qobject_cast<QLabel*>(content.at(0).at(0).value<QWidget*>());
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("More 2"));

    // the first separator, above the list: no row scrolled out of sight answers
    clickAt(m_drawer, listTop + QPoint(150, -1));
    QCOMPARE(content.count(), 1);
}

void TestRiDrawer::tinyDrawerGivesNoNegativeHeight()
{
    // Two bands of 36 px already need 72 of these 60 px. The room left for the list is below zero
    // and must end up as 0.
    m_drawer->setFixedHeight(60);
    QTRY_COMPARE(m_drawer->height(), 60);
    QCOMPARE(m_drawer->scrollArea()->height(), 0);
    QCOMPARE(m_drawer->scrollArea()->minimumHeight(), 0);
}

void TestRiDrawer::heights()
{
    // Zero heights in the constructor fall back to the style's title bar height.
    RiDrawer defaults(nullptr, 0, 0, 0);
    const int titleBar = QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
    QCOMPARE(defaults.headerHeight(), double(titleBar));
    QCOMPARE(defaults.itemHeight(), double(titleBar));

    QWidget* header = m_drawer->headerLabels().at(0)->parentWidget();
    QWidget* footer = m_drawer->footerLabels().at(0)->parentWidget();
    // In the setters zero leaves the bands at their 36 px. Rows differ: there zero is taken as it
    // is and collapses both row and list.
    m_drawer->setHeaderHeight(0);
    m_drawer->setFooterHeight(0);
    QCOMPARE(header->maximumHeight(), kBand);
    QCOMPARE(footer->maximumHeight(), kBand);
    // Fractions are dropped, not rounded.
    m_drawer->setHeaderHeight(50.7);
    QCOMPARE(header->maximumHeight(), 50);

    m_drawer->setItemHeight(0);
    QCOMPARE(m_plainRow->maximumHeight(), 0);
    QCOMPARE(m_drawer->scrollArea()->maximumHeight(), 0);
    // The cut is made per row before adding up: 3 * 41 is 123, whereas 3 * 41.9 would give 125.
    m_drawer->setItemHeight(41.9);
    QTRY_COMPARE(m_plainRow->height(), 41);
    QCOMPARE(m_drawer->scrollArea()->height(), 3 * 41);
}

void TestRiDrawer::clearingItems()
{
    // Shows whether the row is really destroyed and not merely taken out of items().
    QPointer<QWidget> row = m_plainRow;
    // Must be worked out before clearing, since items() is empty afterwards.
    const QPoint where = centreIn(m_drawer, m_drawer->items().at(1));
    m_drawer->clearItems();
    QVERIFY(m_drawer->items().isEmpty());
    QSignalSpy content(m_drawer.data(), &RiDrawer::contentClick);
    // Clicked before the old rows are known to be destroyed, so a row still waiting for its
    // deletion must not answer either.
    clickAt(m_drawer, where);
    QCOMPARE(content.count(), 0);
    QTRY_VERIFY(!row);

    m_drawer->addItem(QImage(), QSize(), QStringLiteral("Again"), idProperty(9));
    QCOMPARE(m_drawer->items().size(), 2);
    QTRY_COMPARE(m_drawer->scrollArea()->height(), kBand);
}

// The moc include after this is needed because a class with Q_OBJECT is defined in a .cpp file.
RT750_TEST_MAIN(TestRiDrawer)
#include "tst_ridrawer.moc"
