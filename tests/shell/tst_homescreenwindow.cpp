// The home screen inside the real main window, against the reference server.

#include "core/catalogids.h"
#include "support/guifixture.h"
#include "support/testhome.h"
#include "support/urlrecorder.h"

#include "core/appevents.h"
#include "core/textcatalog.h"
#include "pages/videopage.h"
#include "server/buchung.h"
#include "server/sercom.h"
#include "shell/appframe.h"
#include "shell/homescreenapps.h"
#include "shell/homescreenpage.h"
#include "shell/menubar.h"
#include "ui/actionid.h"
#include "widgets/rilabel.h"

#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

using namespace rt750test;

namespace {

// Used twice in lockedAfterNewLogin: the server is told to lock this card, and the expected label
// text has it filled in for its placeholder. The test only works if it is the card the window logs
// in with.
const QString kKellerCard = QStringLiteral("899edc5f821145a9");

// Builds a button list as the raw record the server would send: a short name, then buttons
// captioned N0, N1 and so on. Their letter 'V' makes a click visible as a message, which
// releaseAfterLayoutChangeDoesNotClick relies on for its last check.
RecordPtr listWithButtons(const QByteArray& shortName, int count)
{
    // The record starts out as zero bytes throughout, so the entries from count onwards stay zero.
    RecordPtr record(new QByteArray(kButtonListRecordSize, '\0'));
    wire::setTextField(*record, wire::kButtonListShortNameOffset, wire::kButtonListShortNameSize, shortName);
    for (int j = 0; j < count; ++j) {
        wire::ButtonEntry entry;
        entry.caption = QStringLiteral("N%1").arg(j);
        entry.actionLetter = 'V';
        wire::setButtonEntry(*record, j, entry);
    }
    return record;
}

// Returns the buttons in the bar's action order, so index i can be compared with page i. A toolbar
// action whose widget is not a QToolButton is left out. Fetch the list anew after setButtons,
// because that may replace the buttons.
QList<QToolButton*> navigationButtons(HomescreenPage* page)
{
    QList<QToolButton*> buttons;
    for (QAction* action : page->navigationBar()->actions()) {
        if (auto* b = qobject_cast<QToolButton*>(page->navigationBar()->widgetForAction(action)))
            buttons.append(b);
    }
    return buttons;
}

// Counts the button lists that reach the window.
class ListsCounter : public QObject
{
public:
    int lists = 0;
    // Runs before the window handles the event, so a list is counted on arrival, not when its
    // buttons are in place.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (int(event->type()) == EventTypes::ButtonLists)
            ++lists;
        // False passes the event on; true would keep the lists from the window.
        return false;
    }
};

// A platform whose store already holds button lists of the profile's server when the
// window is built, as on every start after the first login.
class StoredListsPlatform : public TestPlatform
{
public:
    // Can't be a constructor argument, because the fixture itself is constructed with this
    // platform. It has to be set before the fixture starts, since initialize() reads it.
    GuiFixture* gui = nullptr;
    RecordList stored;
    bool serverDown = false; // the server stops before the window is built: an offline start
    void initialize() override
    {
        TestPlatform::initialize();
        // The lists are stored under host and port, so both must name the profile's server. This
        // comes before the stop below, while the server still has its port.
        if (!stored.isEmpty())
            storeButtonLists(stored, QStringLiteral("127.0.0.1"), gui->server().port());
        if (serverDown)
            gui->server().stop();
    }
};

} // namespace

// The tests share m_gui, and each one starts it with the options it needs; cleanup() stops it
// again. startShowsFullButtons is the exception: it needs its own platform and therefore builds a
// fixture of its own.
class TestHomescreenWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void serverButtons();
    void navigationBar();
    void actions_data();
    void actions();
    void link();
    void doublePressBooksOnce();
    void rebuildDuringExchange();
    void lockedAfterNewLogin();
    void escapeAsksOnce_data();
    void escapeAsksOnce();
    void pressWhileDrawerOpen();
    void setUpTextOpensProfiles();
    void goingHomeKeepsThePage();
    void releaseAfterLayoutChangeDoesNotClick_data();
    void releaseAfterLayoutChangeDoesNotClick();
    void startShowsFullButtons_data();
    void startShowsFullButtons();

private:
    bool startLoggedIn(const refserver::Faults& faults = refserver::Faults());
    HomescreenApps* apps() const { return m_gui.window()->homePage()->apps(); }
    QPushButton* button(const QString& caption) const;

    GuiFixture m_gui;
};

// Expected texts are read from the catalogs through ptxFirst and ptxSecond, so these must be
// loaded before the first test runs.
void TestHomescreenWindow::initTestCase()
{
    QVERIFY(loadCatalogs());
}

// QtTest calls this after each test function and each data row, also when a QVERIFY has returned
// early, so the next one finds the fixture stopped.
void TestHomescreenWindow::cleanup()
{
    m_gui.stop();
}

bool TestHomescreenWindow::startLoggedIn(const refserver::Faults& faults)
{
    return m_gui.startLoggedIn(faults);
}

// Searches every page, not just the one shown, and returns the first match in page order or null.
// A button on a hidden page can still be triggered with click(), which needs no visible widget.
QPushButton* TestHomescreenWindow::button(const QString& caption) const
{
    for (int i = 0; i < apps()->pageCount(); ++i) {
        for (QPushButton* b : apps()->buttonsOfPage(i)) {
            if (b->text() == caption)
                return b;
        }
    }
    return nullptr;
}

void TestHomescreenWindow::serverButtons()
{
    QVERIFY(startLoggedIn());
    QCOMPARE(apps()->pageCount(), 2);
    QCOMPARE(apps()->buttonsOfPage(0).size(), 8);
    QPushButton* kommen = apps()->buttonsOfPage(0).first();
    QCOMPARE(kommen->text(), QStringLiteral("Kommen"));
    QCOMPARE(kommen->objectName(), QStringLiteral("tevKnopf_z"));
    // The same letter arrives at the server as the booking's code, see doublePressBooksOnce.
    QCOMPARE(kommen->property("kparm").toString(), QStringLiteral("B"));
    QTRY_VERIFY(kommen->isVisible());

    // Every action letter the home screen knows is on the demo's pages.
    QString letters;
    // The property "ksa" holds the action letter as a number, so QChar turns it back into the
    // letter. The letters of both pages are gathered first, as no single page has to carry them
    // all.
    for (int i = 0; i < apps()->pageCount(); ++i) {
        for (QPushButton* b : apps()->buttonsOfPage(i))
            letters += QChar(b->property("ksa").toInt());
    }
    for (QChar letter : QStringLiteral("Vabdhklmpruvz"))
        QVERIFY2(letters.contains(letter), qPrintable(QString(letter)));

    const QList<QToolButton*> nav = navigationButtons(m_gui.window()->homePage());
    QCOMPARE(nav.size(), 2);
    QCOMPARE(nav.at(1)->text(), QStringLiteral("Info"));
    QCOMPARE(nav.at(0)->toolTip(), QStringLiteral("Zeiterfassung"));
    QTest::mouseClick(nav.at(1), Qt::LeftButton);
    QCOMPARE(apps()->currentPage(), 1);
    QTest::mouseClick(nav.at(0), Qt::LeftButton);
    QCOMPARE(apps()->currentPage(), 0);
}

// Needs no server: the lists go straight into setButtons, which allows page counts the demo data
// does not have.
void TestHomescreenWindow::navigationBar()
{
    GuiOptions options;
    options.startServer = false;
    QVERIFY(m_gui.start(options));
    QVERIFY(m_gui.show());
    HomescreenPage* page = m_gui.window()->homePage();

    // Page i gets i + 1 buttons, from one on P0 to nine on P8.
    RecordList nine;
    for (int i = 0; i < 9; ++i)
        nine.append(listWithButtons("P" + QByteArray::number(i), i + 1));
    apps()->setButtons(nine);
    QList<QToolButton*> nav = navigationButtons(page);
    QCOMPARE(nav.size(), 9);
    // Index 7 is the last one that switches. Going there first gives the next click a page to stay
    // on, so a jump to page 8 or back to 0 would be noticed.
    nav.at(7)->click();
    QCOMPARE(apps()->currentPage(), 7);
    nav.at(8)->click(); // beyond the eighth: nothing
    QCOMPARE(apps()->currentPage(), 7);

    // An empty list keeps the bar; a single list empties it.
    apps()->setButtons({});
    // -1 means that no button page is shown; the empty label takes its place.
    QCOMPARE(apps()->currentPage(), -1);
    QCOMPARE(navigationButtons(page).size(), 9);
    navigationButtons(page).at(2)->click(); // the label stays
    QCOMPARE(apps()->currentPage(), -1);
    apps()->setButtons({listWithButtons("A", 3)});
    QTRY_COMPARE(navigationButtons(page).size(), 0);
    QCOMPARE(apps()->currentPage(), 0);
}

// What each of the demo's buttons does in the window.
void TestHomescreenWindow::actions_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("page"); // the stack index afterwards
    QTest::addColumn<int>("message"); // catalog entry shown, or -1

    QTest::newRow("d attendees") << "Anwesende" << int(PAGE_ANWESENDE_TABLE) << -1;
    QTest::newRow("k correction") << "Meine Buchungen" << int(PAGE_BUCHUNG_KORREKTUR) << -1;
    QTest::newRow("r booking list") << "Buchungen abholen" << int(PAGE_HOME) << -1;
    QTest::newRow("v video") << "Kamera Hoftor" << int(PAGE_VIDEO) << -1;
    QTest::newRow("V") << "Lagerort" << int(PAGE_HOME) << 31;
    QTest::newRow("a") << "Antrag" << int(PAGE_HOME) << 32;
    QTest::newRow("b") << "Barcode" << int(PAGE_HOME) << 33;
    QTest::newRow("p") << "Projekte" << int(PAGE_HOME) << 34;
    QTest::newRow("u") << "Umrechnung" << int(PAGE_HOME) << 35;
}

// Clicks the button and checks three things: the page reached, that no late switch follows, and
// the exact list of messages. Rows with -1 demand that no message appeared at all.
void TestHomescreenWindow::actions()
{
    QFETCH(QString, caption);
    QFETCH(int, page);
    QFETCH(int, message);

    QVERIFY(startLoggedIn());
    QPushButton* b = button(caption);
    QVERIFY(b);
    b->click();
    QTRY_COMPARE(m_gui.window()->currentPageIndex(), page);
    // For the rows that stay on PAGE_HOME the wait above succeeds at once, so only this pause
    // gives an unwanted switch time to happen.
    QTest::qWait(50); // a wrong page switch would be posted by now
    QCOMPARE(m_gui.window()->currentPageIndex(), page);
    const QStringList messages = m_gui.platform()->messages();
    if (message < 0)
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('|')));
    else
        QCOMPARE(messages, QStringList{ptxFirst(message)});
    if (page == PAGE_VIDEO)
        QCOMPARE(m_gui.window()->videoPage()->videoUrl(),
                 QUrl(QStringLiteral("http://kamera.holzbau-brenner.example/hoftor.mp4")));
}

void TestHomescreenWindow::link()
{
    QVERIFY(startLoggedIn());
    // Must exist before the press, so that the https address the button opens ends up in urls().
    UrlRecorder recorder({QStringLiteral("https")});
    button(QStringLiteral("Firmenseite"))->click();
    QCOMPARE(recorder.urls(), QList<QUrl>{QUrl(QStringLiteral("https://www.holzbau-brenner.example/"))});
}

// The second press comes while the first booking waits for its slow reply.
void TestHomescreenWindow::doublePressBooksOnce()
{
    refserver::Faults faults;
    // Leaves room for the second press: the first click comes at 0 ms, the second at 200 ms, and
    // the reply is held back for 800 ms.
    faults.delayMs = 800;
    faults.targets = QStringList{QStringLiteral("z004")};
    QVERIFY(startLoggedIn(faults));
    QPushButton* kommen = button(QStringLiteral("Kommen"));
    QVERIFY(kommen);

    bool secondPressed = false;
    // Armed before the click, because mouseClick below returns only when the button's handler is
    // done. The timer fires in the event loop that runs while the handler waits.
    QTimer::singleShot(200, kommen, [&] {
        QTest::mouseClick(kommen, Qt::LeftButton);
        secondPressed = true;
    });
    QTest::mouseClick(kommen, Qt::LeftButton);
    // True right after the click returns, which proves that the second press fell inside the first
    // exchange and not behind it.
    QVERIFY(secondPressed);
    QVERIFY(!apps()->isActionRunning());

    QTRY_COMPARE(m_gui.server().bookings().size(), 1);
    // Together with the single booking on the server this shows that the second press was dropped,
    // not queued for sending later.
    QCOMPARE(m_gui.buchung()->queueCount(), 0);
    QCOMPARE(m_gui.server().bookings().first().code, 'B');
    // Free again: a later press books.
    QTest::mouseClick(button(QStringLiteral("Gehen")), Qt::LeftButton);
    QTRY_COMPARE(m_gui.server().bookings().size(), 2);
    QCOMPARE(m_gui.buchung()->queueCount(), 0);
}

// New lists during a button's exchange replace the buttons at once; the pressed button
// lives until its handler has returned.
void TestHomescreenWindow::rebuildDuringExchange()
{
    refserver::Faults faults;
    // Both timers below must fire within this delay: at 150 ms the new lists are posted, at 300 ms
    // the result is looked at, and the reply comes no sooner than 600 ms.
    faults.delayMs = 600;
    faults.targets = QStringList{QStringLiteral("DMSH")};
    QVERIFY(startLoggedIn(faults));
    // QPointer turns null when the button is destroyed, so the test can ask whether it is alive
    // without touching a deleted object.
    QPointer<QPushButton> pressed = button(QStringLiteral("Zeitnachweis"));
    QVERIFY(pressed);

    bool rebuilt = false;
    bool pressedAlive = false;
    QTimer::singleShot(150, m_gui.window(), [&] {
        QCoreApplication::postEvent(m_gui.window(), new EventTEVAKData({listWithButtons("X", 3)}));
    });
    QTimer::singleShot(300, m_gui.window(), [&] {
        // What the waiting loop may do with deferred deletions at any time.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        rebuilt = apps()->pageCount() == 1 && apps()->buttonsOfPage(0).size() == 3;
        pressedAlive = !pressed.isNull();
    });
    QTest::mouseClick(pressed, Qt::LeftButton);
    QVERIFY(rebuilt);
    QVERIFY(pressedAlive);
    // The other half of the rule: once the handler has returned, the old button must really go, or
    // each rebuild would leave one behind.
    QTRY_VERIFY(pressed.isNull());
    QCOMPARE(apps()->buttonsOfPage(0).first()->text(), QStringLiteral("N0"));
}

void TestHomescreenWindow::lockedAfterNewLogin()
{
    QVERIFY(startLoggedIn());
    QVERIFY(!apps()->isLocked());

    refserver::Faults faults;
    faults.lockedCards = QStringList{kKellerCard};
    m_gui.server().setFaults(faults);
    // The lock state is learned at login, so the changed server setting shows only after another
    // one. The release further down needs a new login for the same reason.
    QCoreApplication::postEvent(m_gui.sercom(), new EventLogin(QStringLiteral("127.0.0.1"), m_gui.server().port()));

    QTRY_VERIFY(apps()->isLocked());
    // The catalog writes a line break as a backslash and an n, which become a real newline before
    // the card number is filled in.
    QString expected
        = ptxSecond(kPtxDeviceLocked, true).replace(QStringLiteral("\\n"), QStringLiteral("\n")).arg(kKellerCard);
    // Stored lists of this server exist from the first login; the lock still shows.
    QTRY_COMPARE(apps()->currentPage(), -1);
    QCOMPARE(apps()->emptyLabel()->text(), expected);
    QVERIFY(apps()->emptyLabel()->isVisible());

    // Released again: the buttons come back.
    m_gui.server().setFaults(refserver::Faults());
    QCoreApplication::postEvent(m_gui.sercom(), new EventLogin(QStringLiteral("127.0.0.1"), m_gui.server().port()));
    QTRY_VERIFY(!apps()->isLocked());
    QTRY_COMPARE(apps()->currentPage(), 0);
}

void TestHomescreenWindow::escapeAsksOnce_data()
{
    QTest::addColumn<QString>("focus"); // "button", "navigation", "none"
    QTest::addColumn<int>("key");
    QTest::newRow("on a button") << "button" << int(Qt::Key_Escape);
    QTest::newRow("on a navigation button") << "navigation" << int(Qt::Key_Escape);
    QTest::newRow("no focus") << "none" << int(Qt::Key_Escape);
    QTest::newRow("back key, no focus") << "none" << int(Qt::Key_Back);
}

void TestHomescreenWindow::escapeAsksOnce()
{
    QFETCH(QString, focus);
    QFETCH(int, key);

    QVERIFY(startLoggedIn());
    AppFrame* window = m_gui.window();
    QWidget* target = window;
    if (focus == QLatin1String("button"))
        target = button(QStringLiteral("Gehen"));
    else if (focus == QLatin1String("navigation"))
        target = navigationButtons(window->homePage()).value(1);
    QVERIFY(target);
    // For "none" the key goes to the window itself, and whatever widget had the focus loses it, so
    // that no child can take the key first.
    if (target != window) {
        target->setFocus();
    } else if (QWidget* focused = QApplication::focusWidget()) {
        focused->clearFocus();
    }

    // Answers the quit question with no, so the window stays open for the checks that follow.
    m_gui.platform()->answerQuestion(false);
    QTest::keyPress(target, Qt::Key(key));
    QTest::keyRelease(target, Qt::Key(key));
    // The release asks at once; a second question would come from what it posted.
    QCoreApplication::processEvents();
    const QList<TestPlatform::Ask> asks = m_gui.platform()->asksOf(TestPlatform::Kind::Question);
    QCOMPARE(asks.size(), 1);
    QCOMPARE(asks.first().texts.value(0), ptxFirst(kPtxQuitQuestion));
    QCOMPARE(m_gui.platform()->unscriptedAsks, 0);
    QCOMPARE(window->currentPageIndex(), int(PAGE_HOME));

    // Another key asks nothing.
    QTest::keyRelease(target, Qt::Key_A);
    QCoreApplication::processEvents();
    QCOMPARE(m_gui.platform()->asksOf(TestPlatform::Kind::Question).size(), 1);
}

// Lagerort normally shows a message, see actions_data. With the drawer open the press only closes
// it, so the message list must stay empty.
void TestHomescreenWindow::pressWhileDrawerOpen()
{
    QVERIFY(startLoggedIn());
    MenuBar* bar = m_gui.window()->menuBar();
    bar->openDrawer();
    QTRY_VERIFY(bar->isDrawerOpen());
    button(QStringLiteral("Lagerort"))->click();
    QTRY_VERIFY(!bar->isDrawerOpen());
    QVERIFY(m_gui.platform()->messages().isEmpty());
}

void TestHomescreenWindow::setUpTextOpensProfiles()
{
    GuiOptions options;
    options.startServer = false;
    options.withProfile = false;
    // Without a profile there is nothing to log in to, so the home screen shows its empty label,
    // and a click on that leads to the profile page.
    QVERIFY(m_gui.start(options));
    QVERIFY(m_gui.show());
    RiLabel* label = apps()->emptyLabel();
    QTRY_VERIFY(label->isVisible());
    QCOMPARE(label->text(), ptxFirst(kPtxNoProfileSetUp).replace(QStringLiteral("\\n"), QStringLiteral("\n")));
    QTest::mouseClick(label, Qt::LeftButton);
    QTRY_COMPARE(m_gui.window()->currentPageIndex(), int(PAGE_PROFILE));
}

// The refresh after a work page brings the same lists: the page and its buttons stay.
void TestHomescreenWindow::goingHomeKeepsThePage()
{
    QVERIFY(startLoggedIn());
    navigationButtons(m_gui.window()->homePage()).at(1)->click();
    QCOMPARE(apps()->currentPage(), 1);
    QPointer<QPushButton> shown = apps()->buttonsOfPage(1).first();

    ListsCounter counter;
    m_gui.window()->installEventFilter(&counter);
    m_gui.window()->switchToPage(PAGE_INFO, QString());
    QCoreApplication::postEvent(m_gui.window(), new QEvent(eventType(ACTION_HOME)));
    // Waiting for the lists matters: before they arrive, the checks below would pass without the
    // refresh having been tried.
    QTRY_COMPARE(counter.lists, 1);
    QCOMPARE(m_gui.window()->currentPageIndex(), int(PAGE_HOME));
    QCOMPARE(apps()->currentPage(), 1);
    // A rebuild with equal content would destroy this button and fail here, even if the new page
    // looked the same.
    QVERIFY(shown);
    QCOMPARE(apps()->buttonsOfPage(1).first(), shown.data());
}

// The finger comes down on a button; before it lifts, the page under it changes.
void TestHomescreenWindow::releaseAfterLayoutChangeDoesNotClick_data()
{
    QTest::addColumn<bool>("rebuild"); // false: another page shown

    QTest::newRow("new lists") << true;
    QTest::newRow("page switched") << false;
}

void TestHomescreenWindow::releaseAfterLayoutChangeDoesNotClick()
{
    QFETCH(bool, rebuild);

    QVERIFY(startLoggedIn());
    // A button that shows a message, on the page shown.
    apps()->showPage(1);
    QPointer<QPushButton> pressed;
    // These five letters are the ones with a message in actions_data, so a wrongly delivered click
    // would show up. The last match on the page is taken.
    for (QPushButton* b : apps()->buttonsOfPage(1)) {
        if (QByteArray("Vabpu").contains(char(b->property("ksa").toInt())))
            pressed = b;
    }
    QVERIFY(pressed);
    QTRY_VERIFY(pressed->isVisible());
    QTest::mousePress(pressed, Qt::LeftButton);
    if (rebuild)
        apps()->setButtons({listWithButtons("X", 3)});
    else
        apps()->showPage(0);
    // The old button must outlive the rebuild, as the release is still on its way to it.
    QVERIFY(pressed);
    QTest::mouseRelease(pressed, Qt::LeftButton);
    QCoreApplication::processEvents();
    QVERIFY2(m_gui.platform()->messages().isEmpty(), qPrintable(m_gui.platform()->messages().join('|')));

    // A press and release on the page as it is now clicks.
    if (!rebuild)
        apps()->showPage(1);
    // After a rebuild this is the new N0, whose letter 'V' shows a message. Otherwise it is the
    // button pressed before, on its page again. Either way a message proves that the button isn't
    // left dead by the broken-off press.
    QPushButton* now = rebuild ? apps()->buttonsOfPage(0).first() : pressed.data();
    QTRY_VERIFY(now->isVisible());
    QTest::mouseClick(now, Qt::LeftButton);
    QTRY_VERIFY(!m_gui.platform()->messages().isEmpty());
}

// Every kind of start shows the buttons with their layout height from the first show: the
// last row above the navigation bar, no button squeezed, the set-up text hidden.
void TestHomescreenWindow::startShowsFullButtons_data()
{
    QTest::addColumn<bool>("server");
    QTest::addColumn<bool>("stored");

    QTest::newRow("online, no stored lists") << true << false;
    QTest::newRow("online, stored lists") << true << true;
    QTest::newRow("offline, stored lists") << false << true;
}

void TestHomescreenWindow::startShowsFullButtons()
{
    QFETCH(bool, server);
    QFETCH(bool, stored);

    auto* platform = new StoredListsPlatform;
    GuiFixture own(platform);
    GuiFixture* fixture = &own;
    // Has to happen before start(), like the two settings below, because initialize() reads all
    // three.
    platform->gui = fixture;
    if (stored)
        platform->stored = {listWithButtons("A", 7), listWithButtons("B", 4)};
    platform->serverDown = !server;
    QVERIFY(fixture->start());
    platform->answerNetworkTime(QDateTime::currentDateTime());
    QVERIFY(server ? fixture->showAndLogin() : fixture->show());
    AppFrame* window = fixture->window();
    HomescreenApps* area = window->homePage()->apps();
    QTRY_VERIFY(area->pageCount() > 0);
    // The server's lists replace the stored ones, and the layout should be measured after that.
    // They may have come before the filter was installed, so a first button named Kommen counts as
    // well; the stored lists only have captions like N0.
    if (server) {
        ListsCounter counter;
        window->installEventFilter(&counter);
        QTRY_VERIFY(counter.lists > 0 || area->buttonsOfPage(0).first()->text() == QStringLiteral("Kommen"));
    }

    QVERIFY(!area->emptyLabel()->isVisible());
    QWidget* bar = window->homePage()->navigationBar();
    // Button edges and the bar's top are both mapped to the window's coordinates, since the
    // widgets have different parents.
    const int barTop = bar->mapTo(window, QPoint(0, 0)).y();
    const QList<QPushButton*> buttons = area->buttonsOfPage(area->currentPage());
    QVERIFY(!buttons.isEmpty());
    for (QPushButton* b : buttons) {
        const QString which = b->text();
        QTRY_VERIFY2(b->mapTo(window, QPoint(0, b->height())).y() <= barTop, qPrintable(which));
        // A button may be lower than its size hint only if its maximum height demands it: with a
        // hint of 48 and a maximum of 40, 40 is enough. Below 32 pixels it fails in any case.
        QTRY_VERIFY2(b->height() >= qMin(b->maximumHeight(), b->sizeHint().height()) && b->height() >= 32,
                     qPrintable(QStringLiteral("%1: %2").arg(which).arg(b->height())));
    }
    // The grid fills the area: the last row ends near the area's bottom, not in a strip.
    const QPushButton* last = buttons.last();
    // In an area 600 pixels high, the last row must end below 300. This catches a grid that is
    // laid out in full height but pushed together at the top.
    QTRY_VERIFY2(last->mapTo(area, QPoint(0, last->height())).y() > area->height() / 2,
                 qPrintable(QString::number(last->mapTo(area, QPoint(0, last->height())).y())));
    fixture->stop();
}

RT750_TEST_MAIN(TestHomescreenWindow)
#include "tst_homescreenwindow.moc"
