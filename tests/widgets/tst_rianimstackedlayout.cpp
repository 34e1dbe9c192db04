/*
 * Exercises a stacked layout that lets the new page grow from a point on an edge of the area until
 * it fills it. init() gives the tests a fresh, shown container with three pages, reached through
 * m_container, m_layout and m_pages, and cleanup() deletes it again; two tests build a window of
 * their own. A test sets the duration before it switches, since the switch runs with the value
 * found then. Long durations keep the page near its start point while it is looked at, short ones
 * let the QTRY macros wait for the end.
 */
#include "support/testhome.h"
#include "widgets/rianimstackedlayout.h"

#include <QPointer>
#include <QPropertyAnimation>
#include <QVBoxLayout>
#include <QWidget>

// Lets the style travel through the QVariant behind addColumn() and QFETCH. The macro has to stand
// at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(RiAnimStackedLayout::ANIMATION_STYLE)

namespace {

// Size of the container and, since the layout sits directly in it, also the geometry that a page
// must have once it has finished growing.
const QRect kFull(0, 0, 300, 200);

} // namespace

// Qt Test calls the private slots as tests, with init() and cleanup() around each data row; a slot
// ending in _data supplies the rows for its namesake. Q_OBJECT in a .cpp file is why the .moc file
// is included at the end.
class TestRiAnimStackedLayout : public QObject
{
    Q_OBJECT

private:
    // Owns the layout and the pages through Qt's parent chain, so deleting it frees them too.
    QWidget* m_container = nullptr;
    RiAnimStackedLayout* m_layout = nullptr;
    // The pages in index order, not owned: m_pages.at(i) is page i of the layout. After cleanup()
    // the pointers dangle until the next init() clears the list.
    QList<QWidget*> m_pages;

    // Gives the new pages the full area by hand. The tests notice an animation by a geometry other
    // than kFull, so a page must not start out with some other size.
    void addPages(int n)
    {
        for (int i = 0; i < n; ++i) {
            auto* page = new QWidget;
            m_layout->addWidget(page);
            page->setGeometry(kFull);
            m_pages.append(page);
        }
    }

private slots:
    void init()
    {
        m_container = new QWidget;
        m_container->resize(kFull.size());
        m_layout = new RiAnimStackedLayout(m_container);
        // Short, so that a switch is soon over; tests that need to look at a running animation set
        // a longer time themselves.
        m_layout->duration = 40;
        m_pages.clear();
        // The first page added to a QStackedLayout becomes the current one, so the tests start at
        // index 0.
        addPages(3);
        m_container->show();
        // Delivers the pending show and layout events, so that they can't move pages in the middle
        // of a test.
        QCoreApplication::processEvents();
    }

    void cleanup()
    {
        delete m_container;
        m_container = nullptr;
    }

    // The column "start" is the empty rectangle from which the page grows. On the top and bottom
    // edge x is index * 300 / (3 - 1): page 0 starts at 0, page 1 at 150, page 2 at 300. On the
    // left and right edge the start is at half the height, 100, whichever page is shown.
    void switchGrowsFromEdgeToFullArea_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<RiAnimStackedLayout::ANIMATION_STYLE>("style");
        QTest::addColumn<bool>("byWidget");
        QTest::addColumn<QRect>("start");

        // With 3 pages of width 300 the starting points on the edges are 150 apart.
        // clang-format off
        QTest::newRow("bottom, first page")     << 1 << 0 << RiAnimStackedLayout::FROM_BOTTOM << false << QRect(0, 200, 0, 0);
        QTest::newRow("bottom, last page")      << 0 << 2 << RiAnimStackedLayout::FROM_BOTTOM << false << QRect(300, 200, 0, 0);
        QTest::newRow("top, middle page")       << 0 << 1 << RiAnimStackedLayout::FROM_TOP    << false << QRect(150, 0, 0, 0);
        QTest::newRow("left")                   << 0 << 2 << RiAnimStackedLayout::FROM_LEFT   << false << QRect(0, 100, 0, 0);
        QTest::newRow("right")                  << 0 << 1 << RiAnimStackedLayout::FROM_RIGHT  << false << QRect(300, 100, 0, 0);
        // Picking the page that is already current must animate it as well.
        QTest::newRow("current page again")     << 1 << 1 << RiAnimStackedLayout::FROM_BOTTOM << false << QRect(150, 200, 0, 0);
        QTest::newRow("by widget, bottom")      << 0 << 2 << RiAnimStackedLayout::FROM_BOTTOM << true  << QRect(300, 200, 0, 0);
        QTest::newRow("by widget, right")       << 2 << 0 << RiAnimStackedLayout::FROM_RIGHT  << true  << QRect(300, 100, 0, 0);
        // clang-format on
    }

    void switchGrowsFromEdgeToFullArea()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(RiAnimStackedLayout::ANIMATION_STYLE, style);
        QFETCH(bool, byWidget);
        QFETCH(QRect, start);

        // The qualified call goes to the base class and so reaches the starting page without an
        // animation.
        m_layout->QStackedLayout::setCurrentIndex(from);
        QCoreApplication::processEvents();
        QWidget* page = m_pages.at(to);
        // Back to the full area, so that the wait below can only end once the animation has moved
        // the page.
        page->setGeometry(kFull);

        // A long animation, so that its first steps can be seen near the start point.
        m_layout->duration = 60000;
        // The two ways to switch, by widget and by index, have to behave alike, so the checks
        // after them are shared.
        if (byWidget)
            m_layout->setCurrentWidget(page, style);
        else
            m_layout->setCurrentIndex(to, style);
        QCOMPARE(m_layout->currentIndex(), to);
        QVERIFY(page->isVisible());
        QTRY_VERIFY(page->geometry() != kFull);
        const QRect seen = page->geometry();
        // Some steps have already run when the page is looked at, hence the slack. With even
        // growth the corner goes from 300,200 to 0,0, a distance of 500, in 60 s, so 20 pixels
        // allow for about 2.4 s.
        QVERIFY2(
            (seen.topLeft() - start.topLeft()).manhattanLength() <= 20 && seen.width() <= 20 && seen.height() <= 20,
            qPrintable(QStringLiteral("%1,%2 %3x%4").arg(seen.x()).arg(seen.y()).arg(seen.width()).arg(seen.height())));

        // Switching again ends the running animation and grows the page once more.
        m_layout->duration = 200;
        if (byWidget)
            m_layout->setCurrentWidget(page, style);
        else
            m_layout->setCurrentIndex(to, style);
        // Waits for the growth to begin before waiting for its end; otherwise a page still at its
        // full size could satisfy the next comparison too early.
        QTRY_VERIFY(page->geometry() != kFull);
        QTRY_COMPARE(page->geometry(), kFull);
        QCOMPARE(m_layout->currentIndex(), to);
    }

    // A page added later and never shown has its initial size, not the area's.
    void neverShownPageGrowsFromTheAreasEdge()
    {
        // Not entered in m_pages; the container owns it once it is in the layout. It becomes index
        // 3.
        auto* page = new QWidget;
        m_layout->addWidget(page);
        // The premise of the test: with the full size already set, a start point taken from the
        // page instead of the area would go unnoticed.
        QVERIFY(page->geometry() != kFull);
        m_layout->duration = 60000;
        m_layout->setCurrentIndex(3, RiAnimStackedLayout::FROM_BOTTOM);
        QTRY_VERIFY(page->isVisible() && page->geometry() != kFull);
        const QRect seen = page->geometry();
        // 4 pages over a width of 300: the last one starts at the bottom right corner.
        QVERIFY2(
            (seen.topLeft() - QPoint(300, 200)).manhattanLength() <= 20 && seen.width() <= 20,
            qPrintable(QStringLiteral("%1,%2 %3x%4").arg(seen.x()).arg(seen.y()).arg(seen.width()).arg(seen.height())));
        // The second switch replaces the slow animation, so the end comes after 100 ms instead of
        // a minute.
        m_layout->duration = 100;
        m_layout->setCurrentIndex(3, RiAnimStackedLayout::FROM_BOTTOM);
        QTRY_COMPARE(page->geometry(), kFull);
    }

    void unknownStyleSwitchesAtOnce()
    {
        // The cast hands over a number that is none of the four edges used in the other tests. The
        // index must change all the same, and a single pass through the event loop has to be
        // enough for the full area.
        m_layout->setCurrentIndex(2, static_cast<RiAnimStackedLayout::ANIMATION_STYLE>(7));
        QCOMPARE(m_layout->currentIndex(), 2);
        QCoreApplication::processEvents();
        QCOMPARE(m_pages.at(2)->geometry(), kFull);
    }

    // The two values just outside the valid range of 0 to 2.
    void indexOutsidePagesChangesNothing_data()
    {
        QTest::addColumn<int>("index");
        QTest::newRow("-1") << -1;
        QTest::newRow("count") << 3;
    }

    void indexOutsidePagesChangesNothing()
    {
        QFETCH(int, index);
        // Page 1 and not page 0, so that a fall back to the first page would show up as a changed
        // index.
        m_layout->setCurrentIndex(1, RiAnimStackedLayout::FROM_BOTTOM);
        // The valid switch has to be over first, or the loop below would find page 1 still
        // growing.
        QTRY_COMPARE(m_pages.at(1)->geometry(), kFull);

        m_layout->setCurrentIndex(index, RiAnimStackedLayout::FROM_BOTTOM);
        QCOMPARE(m_layout->currentIndex(), 1);
        for (QWidget* page : qAsConst(m_pages))
            QCOMPARE(page->geometry(), kFull);
    }

    void widgetOutsidePagesIsNotAnimated()
    {
        QWidget stranger;
        stranger.setGeometry(kFull);
        QVERIFY(!m_layout->contains(&stranger));
        QVERIFY(!m_layout->contains(nullptr));
        QCOMPARE(m_layout->widgetIndex(&stranger), -1);
        QCOMPARE(m_layout->widgetIndex(m_pages.at(2)), 2);

        // Has to be announced before the call that warns. Qt Test also fails the test when the
        // announced message does not come, so the warning itself is checked as well.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not contained in stack")));
        m_layout->setCurrentWidget(&stranger, RiAnimStackedLayout::FROM_TOP);
        QCOMPARE(stranger.geometry(), kFull);
        QCOMPARE(m_layout->currentIndex(), 0);

        m_layout->setCurrentWidget(nullptr, RiAnimStackedLayout::FROM_TOP);
        QCOMPARE(m_layout->currentIndex(), 0);
    }

    // The user may pick the next page before the last switch has finished.
    void switchDuringAnimationEndsAtFullArea()
    {
        // Two seconds keep the first animation running when the second switch arrives; the 40 ms
        // set afterwards count for the second one.
        m_layout->duration = 2000;
        m_layout->setCurrentIndex(1, RiAnimStackedLayout::FROM_BOTTOM);
        m_layout->duration = 40;
        m_layout->setCurrentIndex(2, RiAnimStackedLayout::FROM_TOP);
        // Compared without waiting: the switch itself must put the page it interrupts at its full
        // size, as that page gets no further steps.
        QCOMPARE(m_pages.at(1)->geometry(), kFull);
        QTRY_COMPARE(m_pages.at(2)->geometry(), kFull);
        QCOMPARE(m_layout->currentIndex(), 2);

        // Twice the same page with no event loop in between: the second animation takes over from
        // one that has hardly begun.
        m_layout->setCurrentIndex(2, RiAnimStackedLayout::FROM_LEFT);
        m_layout->setCurrentIndex(2, RiAnimStackedLayout::FROM_RIGHT);
        QTRY_COMPARE(m_pages.at(2)->geometry(), kFull);
    }

    void areaChangeDuringAnimationIsWhereItEnds()
    {
        m_layout->duration = 300;
        m_layout->setCurrentIndex(1, RiAnimStackedLayout::FROM_BOTTOM);
        // The area shrinks while the page is still growing into it.
        m_container->resize(300, 150);
        QCoreApplication::processEvents();
        // An end value fixed at the start of the switch would leave the page 200 high; it has to
        // end at the new height of 150.
        QTRY_COMPARE(m_pages.at(1)->geometry(), QRect(0, 0, 300, 150));
        // The page that was animated is freed with the page, whenever that happens.
        QPointer<QObject> animation = m_pages.at(1)->findChild<QPropertyAnimation*>();
        m_layout->setCurrentIndex(2, RiAnimStackedLayout::FROM_BOTTOM);
        // The animation is a child of the page it moves. With 300 ms to go it still exists here.
        animation = m_pages.at(2)->findChild<QPropertyAnimation*>();
        QVERIFY(animation);
        // takeAt() removes the pointer from the list before the page is deleted. The QPointer
        // turns null when its object dies, which shows that the animation went along with its
        // page.
        delete m_pages.takeAt(2);
        QVERIFY(!animation);
    }

    // As the settings pages hold it: inside the margins of a page, above a bar.
    void nestedStackEndsWhereTheLayoutPutsIt_data()
    {
        QTest::addColumn<int>("barGrowth");
        QTest::newRow("bar unchanged") << 0;
        // The bar below gets taller while the page grows: the page ends above it.
        QTest::newRow("bar grows meanwhile") << 30;
    }

    void nestedStackEndsWhereTheLayoutPutsIt()
    {
        QFETCH(int, barGrowth);
        QWidget window;
        window.resize(kFull.size());
        auto* outer = new QVBoxLayout(&window);
        outer->setContentsMargins(9, 9, 9, 9);
        auto* stack = new RiAnimStackedLayout;
        stack->duration = 60;
        // The high stretch factor gives the stack the height that the bar leaves over.
        outer->addLayout(stack, 999);
        auto* bar = new QWidget;
        bar->setFixedHeight(20);
        outer->addWidget(bar);
        QList<QWidget*> pages;
        for (int i = 0; i < 3; ++i) {
            pages.append(new QWidget);
            stack->addWidget(pages.last());
        }
        window.show();
        QCoreApplication::processEvents();
        const QRect area = pages.at(0)->geometry();
        // Two margins of 9 take 18 off each direction, the bar and the spacing take the rest. With
        // a spacing of 6, say, the area is 282 wide and 200 - 18 - 20 - 6 = 156 high.
        QCOMPARE(area, QRect(9, 9, 300 - 18, 200 - 18 - 20 - outer->spacing()));

        stack->setCurrentIndex(2, RiAnimStackedLayout::FROM_BOTTOM);
        // Looked up before any event is processed: the animation must exist as soon as the switch
        // returns.
        auto* animation = pages.at(2)->findChild<QPropertyAnimation*>();
        QVERIFY(animation);
        // A point on the area's bottom edge, the last page near its right end.
        QCOMPARE(animation->startValue().toRect(), QRect(area.left() + area.width() / 2 * 2, area.bottom() + 1, 0, 0));
        if (barGrowth)
            bar->setFixedHeight(20 + barGrowth);
        // Waits until the finished animation has been removed from the page; only then is the
        // geometry final.
        QTRY_VERIFY(!pages.at(2)->findChild<QPropertyAnimation*>());
        // A bar that is 30 taller takes 30 off the bottom of the area, while the top left corner
        // stays where it was.
        QCOMPARE(pages.at(2)->geometry(), area.adjusted(0, 0, 0, -barGrowth));

        // Back again, and once more to the page already shown.
        stack->setCurrentIndex(0, RiAnimStackedLayout::FROM_BOTTOM);
        QTRY_VERIFY(!pages.at(0)->findChild<QPropertyAnimation*>());
        QCOMPARE(pages.at(0)->geometry(), area.adjusted(0, 0, 0, -barGrowth));
        stack->setCurrentIndex(0, RiAnimStackedLayout::FROM_TOP);
        QTRY_VERIFY(!pages.at(0)->findChild<QPropertyAnimation*>());
        QCOMPARE(pages.at(0)->geometry(), area.adjusted(0, 0, 0, -barGrowth));
    }

    // The distance between start points is the width divided by the number of pages less one,
    // which has no value for a single page. The switch must then leave the geometry alone.
    void singlePageSwitchesWithoutAnimation()
    {
        QWidget container;
        container.resize(kFull.size());
        auto* layout = new RiAnimStackedLayout;
        container.setLayout(layout);
        auto* page = new QWidget;
        layout->addWidget(page);
        container.show();
        QCoreApplication::processEvents();
        const QRect before = page->geometry();

        layout->setCurrentIndex(0, RiAnimStackedLayout::FROM_BOTTOM);
        QCOMPARE(layout->currentIndex(), 0);
        // Compared at once, without waiting, so a page that had jumped to a start point would be
        // noticed.
        QCOMPARE(page->geometry(), before);
        // This layout does not come from init(), so it still has the default duration.
        QCOMPARE(layout->duration, 200);
    }
};

RT750_TEST_MAIN(TestRiAnimStackedLayout)
#include "tst_rianimstackedlayout.moc"
