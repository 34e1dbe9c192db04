#include "support/testappcontext.h"
#include "support/testhome.h"
#include "ui/abstractpage.h"
#include "ui/actionid.h"

#include <QKeyEvent>
#include <QVBoxLayout>

namespace {

// Stands in for the main window: records the navigation requests posted to it.
class MainWindowProbe : public QWidget
{
public:
    QList<int> requests;
    int keyReleases = 0;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::KeyRelease)
            ++keyReleases;
        // Ordinary widget events have types below QEvent::User, so showing or focusing the window
        // adds nothing here. The type itself is the request: going back appends ACTION_BACK.
        if (e->type() >= QEvent::User)
            requests.append(e->type());
        return QWidget::event(e);
    }
};

// Makes event() public, since it is protected in QWidget, so that a test can call it and see its
// return value.
class Page : public AbstractPage
{
public:
    using AbstractPage::AbstractPage;
    using AbstractPage::event;
    int shows = 0;

protected:
    void showEvent(QShowEvent*) override { ++shows; }
};

} // namespace

class TestAbstractPage : public QObject
{
    Q_OBJECT

private slots:
    void constructionAndLayout()
    {
        MainWindowProbe window;
        rt750test::TestAppContext context(&window);
        Page page(context);
        QCOMPARE(page.mainWindow(), &window);
        QCOMPARE(page.parentWidget(), &window);
        QVERIFY(!page.pageLayout());

        auto* box = new QVBoxLayout;
        page.setLayout(box);
        QCOMPARE(page.pageLayout(), box);
        QCOMPARE(page.layout(), box);
    }

    void navigateBackPostsBackRequest()
    {
        MainWindowProbe window;
        rt750test::TestAppContext context(&window);
        Page page(context);
        page.navigateBack();
        QVERIFY2(window.requests.isEmpty(), "the request must be posted, not sent");
        QTRY_COMPARE(window.requests, QList<int>{ACTION_BACK});
    }

    void keyReleaseGoesBack_data()
    {
        QTest::addColumn<bool>("press");
        QTest::addColumn<bool>("release");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("back");

        // clang-format off
        QTest::newRow("Escape pressed and released") << true  << true  << int(Qt::Key_Escape) << true;
        QTest::newRow("Back pressed and released")   << true  << true  << int(Qt::Key_Back)   << true;
        QTest::newRow("Enter pressed and released")  << true  << true  << int(Qt::Key_Return) << false;
        QTest::newRow("A pressed and released")      << true  << true  << int(Qt::Key_A)      << false;
        QTest::newRow("Escape pressed only")         << true  << false << int(Qt::Key_Escape) << false;
        // The press closed a dialog and went no further.
        QTest::newRow("Escape released only")        << false << true  << int(Qt::Key_Escape) << false;
        // clang-format on
    }

    void keyReleaseGoesBack()
    {
        QFETCH(bool, press);
        QFETCH(bool, release);
        QFETCH(int, key);
        QFETCH(bool, back);

        MainWindowProbe window;
        rt750test::TestAppContext context(&window);
        Page page(context);
        QKeyEvent pressEvent(QEvent::KeyPress, key, Qt::NoModifier);
        QKeyEvent releaseEvent(QEvent::KeyRelease, key, Qt::NoModifier);
        // The main window relies on the page never reporting the key as handled.
        if (press)
            QCOMPARE(page.event(&pressEvent), false);
        if (release)
            QCOMPARE(page.event(&releaseEvent), false);
        QCoreApplication::processEvents();
        QCOMPARE(window.requests, back ? QList<int>{ACTION_BACK} : QList<int>{});

        if (!release)
            return;
        // The press is used up: a second release alone goes nowhere.
        QCOMPARE(page.event(&releaseEvent), false);
        QCoreApplication::processEvents();
        QCOMPARE(window.requests, back ? QList<int>{ACTION_BACK} : QList<int>{});
    }

    // Not handled by the page, the key release goes on to the main window; it goes back
    // once.
    void escapeOnFocusedPageAlsoReachesMainWindow()
    {
        MainWindowProbe window;
        window.resize(200, 100);
        rt750test::TestAppContext context(&window);
        Page page(context);
        page.setFocusPolicy(Qt::StrongFocus);
        window.show();
        page.setFocus();
        QTest::keyPress(&page, Qt::Key_Escape);
        QTest::keyRelease(&page, Qt::Key_Escape);
        QCOMPARE(window.keyReleases, 1);
        QTRY_COMPARE(window.requests, QList<int>{ACTION_BACK});
    }

    // The page forgets a press whose release went to another window.
    void pressBeforeDeactivationIsForgotten()
    {
        MainWindowProbe window;
        rt750test::TestAppContext context(&window);
        Page page(context);
        QKeyEvent pressEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QKeyEvent releaseEvent(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
        QEvent deactivate(QEvent::WindowDeactivate);
        page.event(&pressEvent);
        page.event(&deactivate);
        page.event(&releaseEvent);
        QCoreApplication::processEvents();
        QCOMPARE(window.requests, QList<int>{});
    }

    void widgetHandlingStillRuns()
    {
        MainWindowProbe window;
        rt750test::TestAppContext context(&window);
        Page page(context);
        bool called = false;
        QMetaObject::invokeMethod(
            &page, [&called] { called = true; }, Qt::QueuedConnection);
        QTRY_VERIFY(called);

        window.show();
        QTRY_COMPARE(page.shows, 1);

        QPointer<Page> doomed = new Page(context);
        doomed->deleteLater();
        QTRY_VERIFY(doomed.isNull());
    }
};

RT750_TEST_MAIN(TestAbstractPage)
#include "tst_abstractpage.moc"
