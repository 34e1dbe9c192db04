/*
 * Drives a complete main window against a reference server and checks what the user, the log or
 * the server gets from the events the program delivers. Most tests share one logged-in GuiFixture,
 * and init() brings it back to the home page with an empty script before each test and each data
 * row. The switchboard table holds pairs of steps: one causes something, the other checks the
 * result. Tests that need other start options, another platform or a stopped server end by calling
 * startMainWindow(), so the next test finds a logged-in window again. Posted events are either
 * drained with settle() or awaited with the QTRY macros.
 */
#include "core/appevents.h"
#include "core/catalogids.h"
#include "core/protocollog.h"
#include "core/textcatalog.h"
#include "data/profiledata.h"
#include "data/settingskeys.h"
#include "pages/buchungkorrekturpage.h"
#include "pages/einstellungenfreepage.h"
#include "pages/einstellungensystem.h"
#include "pages/qrcodepage.h"
#include "pages/videopage.h"
#include "server/buchung.h"
#include "server/dmsl.h"
#include "server/sercom.h"
#include "shell/appframe.h"
#include "shell/application.h"
#include "shell/homescreenapps.h"
#include "shell/homescreenpage.h"
#include "shell/infopage.h"
#include "shell/menubar.h"
#include "shell/statusbar.h"
#include "shell/updatedeclined.h"
#include "support/guifixture.h"
#include "support/testhome.h"
#include "support/urlrecorder.h"
#include "ui/actionid.h"
#include "widgets/ribusyindicator.h"
#include "widgets/ridrawer.h"

#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QUrl>

#include <functional>

using namespace rt750test;

namespace {

// Counts the events of each type an object receives.
class EventCounter : public QObject
{
public:
    explicit EventCounter(QObject* watched)
        : m_watched(watched)
    {
        // An event filter sees an event before the watched object does, so an event counts whether
        // or not the object goes on to handle it. Events delivered before this line are not
        // counted.
        watched->installEventFilter(this);
    }
    ~EventCounter() override
    {
        // The watched object may be destroyed before the counter; the QPointer is then null and
        // there is no filter left to remove.
        if (m_watched)
            m_watched->removeEventFilter(this);
    }
    // A type that never arrived gives 0, because QHash::value() returns a default value for a
    // missing key.
    int count(int type) const { return m_counts.value(type); }
    void clear() { m_counts.clear(); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // operator[] creates a missing entry with 0, so the first event of a type counts as 1.
        ++m_counts[int(event->type())];
        // False passes the event on. With true the watched object would never receive it and the
        // test would change what it observes.
        return false;
    }

private:
    QPointer<QObject> m_watched;
    QHash<int, int> m_counts;
};

// The steps of the table receive nothing but the GuiFixture, so they reach the recorder, a member
// of the test class, through this pointer. It does not own the recorder and is set in
// initTestCase().
UrlRecorder* g_urls = nullptr;

// Every protocol log file of this test process, one after the other.
QString logFileText()
{
    // The text covers what earlier tests and rows logged as well, so a check that looks for a line
    // here needs a text that no other row produces.
    const QDir folder(home().path() + QStringLiteral("/RT750/prt"));
    QString text;
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        // A file that cannot be opened is left out; the check that misses its line then fails by
        // itself.
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll());
    }
    return text;
}

// A list family whose replies succeed without rows.
class EmptyListDmsl : public DMSL
{
public:
    EmptyListDmsl(RiPlatform* platform, Sercom* sercom)
        : DMSL(platform, sercom)
    { }
    int dmshSendAndReceive(QString&, QString& error) override
    {
        // The reply goes straight into the parser as a single zero byte, so no request leaves
        // through the Sercom. The 0 returned below does not depend on what the parser makes of it.
        parseReply(QByteArray(1, '\0'), error);
        return 0;
    }
};

// Answers every question the first time only after the same events arrived again,
// as a reconnect or the background timer would deliver them while the dialog is open.
class NestingPlatform : public TestPlatform
{
public:
    QPointer<QObject> target;
    // 0 switches the repetition off. Together with the null target this lets the fixture start and
    // log in as with a plain TestPlatform; a test sets both just before the event it wants
    // repeated.
    int repeatType = 0;
    bool askQuestion(const QString& text, const QString& first, const QString& second) override
    {
        if (target && repeatType) {
            QCoreApplication::postEvent(target, new QEvent(eventType(repeatType)));
            // Delivers the repeated event at once, inside the question. The handler that asked is
            // still waiting for its answer and is entered a second time, which is the case under
            // test.
            QCoreApplication::sendPostedEvents();
        }
        return TestPlatform::askQuestion(text, first, second);
    }
};

// Lets the event loop run while the identity dialog is open, as a user typing does.
class SlowIdentityPlatform : public TestPlatform
{
protected:
    bool runDeviceIdDialog(const QString& message,
                           const QString& userLabel,
                           const QString& passwordLabel,
                           QString& personnelNumber,
                           QString& pin) override
    {
        // qWait() runs the event loop for 300 ms before any identity is returned, so timers,
        // sockets and posted events get their turn while none has been entered yet.
        QTest::qWait(300);
        return TestPlatform::runDeviceIdDialog(message, userLabel, passwordLabel, personnelNumber, pin);
    }
};

RecordPtr statusRecord(const QByteArray& name)
{
    RecordPtr record(new QByteArray(1280, '\0'));
    // Overwrites as many bytes as it inserts, so the record keeps its 1280 bytes: a name of 12
    // bytes fills offsets 114 to 125 and the rest stays zero. The size holds for names of up to
    // 1166 bytes (1280 - 114).
    record->replace(114, name.size(), name);
    return record;
}

// Lets the posted events run, and the events those post.
void settle()
{
    // The number of rounds is fixed, so events that keep posting new ones cannot hold the test
    // here. sendPostedEvents() itself serves neither timers nor sockets: a result that depends on
    // an answer from the server has to be awaited with QTRY or a spy instead.
    for (int round = 0; round < 3; ++round)
        QCoreApplication::sendPostedEvents();
}

using Step = std::function<void(GuiFixture&)>;

} // namespace

// Lets addColumn() and QFETCH carry a std::function in a QVariant. The macro specialises a Qt
// template and therefore has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Step)

class TestAppFrame : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    // Qt Test finds the rows of a test through the slot of the same name with _data appended, so
    // the two names have to change together.
    void switchboard_data();
    void switchboard();

    void pageStackHoldsEveryPageFromTheStart();
    void pagesTheFirstFrameDoesNotShowAreBuiltWhenShown();
    void theNetworkStackWaitsUntilTheStartSettled();
    void firstStartLogsInWithTheEnteredIdentity();
    void noLoginToAProfileWithoutServerName();
    void oneQuestionOfEachKindAtATime_data();
    void oneQuestionOfEachKindAtATime();
    void businessCardReplyWithoutRowsKeepsTheCard();
    void aProfileWithoutServerEndsTheOldSession();
    void offlineIconReturnsWhenTheServerGoes();
    void cancelOnTheBusyVeilQueuesTheBooking();

private:
    // Not a slot, or Qt Test would run it as a test of its own.
    void startMainWindow();

    GuiFixture m_gui;
    UrlRecorder m_urls;
};

void TestAppFrame::initTestCase()
{
    // Has to come before the first row runs, since the help row uses the pointer without checking
    // it.
    g_urls = &m_urls;
    startMainWindow();
}

// The shared window of most tests, logged in as the demo employee. Tests that need a
// start of their own stop it and start it again afterwards.
void TestAppFrame::startMainWindow()
{
    startLog();
    // A failing QVERIFY leaves only this helper, not its caller. The callers have it as their last
    // statement, so nothing after it runs on a half-started fixture.
    QVERIFY(m_gui.start());
    QVERIFY(m_gui.showAndLogin());
    // The button lists arrive separately from the login. Waiting for them here means a row can use
    // them at once, as the 1013 row does when it posts them again.
    QTRY_VERIFY(!m_gui.sercom()->buttonLists().isEmpty());
}

void TestAppFrame::init()
{
    // Without a window, as after a failed restart, there is nothing to reset. switchboard() then
    // fails on its own check instead of using a null pointer here.
    if (!m_gui.window())
        return;
    m_gui.window()->switchToPage(PAGE_HOME, QString());
    m_gui.window()->menuBar()->closeDrawer();
    m_gui.platform()->clearScript();
    // Several checks compare the complete list of questions or messages, so nothing asked during
    // an earlier test may remain in it.
    m_gui.platform()->asks.clear();
    // The 1005 row declines the update, and that answer is remembered outside the window; without
    // this reset no later test would be asked.
    setUpdateDeclined(false);
    // Events left over from the previous test, and those caused by the resets above, are delivered
    // now and not in the middle of the next step.
    settle();
}

void TestAppFrame::cleanupTestCase()
{
    m_gui.stop();
}

// One row for each row of the window's event table: the event goes in the way the
// program delivers it, the check looks at what the user (or the server) gets.
void TestAppFrame::switchboard_data()
{
    // QSignalSpy records the arguments of a signal as QVariants, so the reply pointer that
    // QNetworkAccessManager::finished carries needs a registered type.
    qRegisterMetaType<QNetworkReply*>();
    QTest::addColumn<Step>("act");
    QTest::addColumn<Step>("check");

    // Builds the step for rows that do no more than post a plain event. The type is captured by
    // value because the step runs long after this function has returned, and the event is on the
    // heap because postEvent() takes ownership of it.
    auto post = [](int type) {
        return Step(
            [type](GuiFixture& gui) { QCoreApplication::postEvent(gui.window(), new QEvent(eventType(type))); });
    };
    // The page is polled because the event is still in the queue when the check begins. The title
    // is compared without waiting: once the page is current, its title has to be there too. Texts
    // are looked up while the table is built, not while the row runs.
    auto showsPage = [](int index, const QString& title) {
        return Step([index, title](GuiFixture& gui) {
            QTRY_COMPARE(gui.window()->currentPageIndex(), index);
            QCOMPARE(gui.window()->menuBar()->title(), title);
        });
    };

    QTest::newRow("7 key release: Escape on a work page goes home") << Step([](GuiFixture& gui) {
        // Starts away from the home page; otherwise the check would pass without the key having
        // done anything.
        gui.window()->switchToPage(PAGE_ANWESENDE_TABLE, ptxFirst(kPtxAttendeesVideo));
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(gui.window(), &press);
        // sendEvent() delivers at once, so both key events can live on the stack. Its result says
        // whether the window took the release.
        QVERIFY(QCoreApplication::sendEvent(gui.window(), &release));
    }) << Step([](GuiFixture& gui) { QTRY_COMPARE(gui.window()->currentPageIndex(), int(PAGE_HOME)); });
    QTest::newRow("13 move: the busy indicator follows the window") << Step([](GuiFixture& gui) {
        gui.window()->showBusy();
        gui.window()->move(gui.window()->pos() + QPoint(30, 20));
    }) << Step([](GuiFixture& gui) {
        // A child at the window's origin: it moves with the window, nothing moves it.
        QVERIFY(!gui.window()->busyIndicator()->isWindow());
        // The position is relative to the parent, so (0, 0) stays right wherever the window was
        // moved.
        QTRY_COMPARE(gui.window()->busyIndicator()->pos(), QPoint(0, 0));
        // Ends the busy state that the first step began, so that the following rows do not run
        // under the indicator.
        gui.window()->hideBusy();
        QVERIFY(!gui.window()->busyIndicator()->isVisible());
    });
    QTest::newRow("14 resize: top bar 7.5 % of the height")
        << Step([](GuiFixture& gui) { gui.window()->resize(480, 720); }) << Step([](GuiFixture& gui) {
               // 720 * 0.075 = 54, and 1000 * 0.075 = 75 for the second size. The first size is
               // set again at the end because the window is shared with the rows that follow.
               QTRY_COMPARE(gui.window()->menuBar()->height(), 54);
               gui.window()->resize(600, 1000);
               QTRY_COMPARE(gui.window()->menuBar()->height(), 75);
               gui.window()->resize(480, 720);
           });
    // Hiding and showing again gives the window another show event. The list of questions was
    // emptied before the row, so an identity question found there could only come from this row.
    QTest::newRow("17 show: asks for the identity only while none is stored") << Step([](GuiFixture& gui) {
        gui.window()->hide();
        gui.window()->show();
    }) << Step([](GuiFixture& gui) { QVERIFY(gui.platform()->asksOf(TestPlatform::Kind::DeviceId).isEmpty()); });
    QTest::newRow("1002 error: lasting line in the band") << Step([](GuiFixture& gui) {
        gui.sercom()->reportError(QStringLiteral("Leitung gestört"), -1);
    }) << Step([](GuiFixture& gui) {
        QTRY_COMPARE(gui.window()->homePage()->statusBar()->messageLabel()->text(), QStringLiteral("Leitung gestört"));
    });
    QTest::newRow("1003 login succeeded: empty queue asks nothing, fresh status") << Step([](GuiFixture& gui) {
        // The title already holds the employee's name from the login. Overwriting it makes its
        // return proof that a new status record has arrived.
        gui.window()->menuBar()->setTitle(QStringLiteral("-"));
        QCoreApplication::postEvent(gui.window(), new QEvent(eventType(EventTypes::LoginSucceeded)));
    }) << Step([](GuiFixture& gui) {
        QTRY_VERIFY(gui.window()->menuBar()->title().contains(QStringLiteral("Jonas Keller")));
        QCOMPARE(gui.buchung()->queueCount(), 0);
        QVERIFY(gui.platform()->asksOf(TestPlatform::Kind::Question).isEmpty());
    });
    QTest::newRow("1004 update: checks for an update") << Step([](GuiFixture& gui) {
        // The two steps share no variables, so the spy is handed over as a named child of the
        // window, to be found and deleted by the check.
        auto* spy = new QSignalSpy(gui.platform()->networkAccess(), &QNetworkAccessManager::finished);
        spy->setParent(gui.window());
        spy->setObjectName(QStringLiteral("updateSpy"));
        QCoreApplication::postEvent(gui.window(), new QEvent(eventType(ACTION_UPDATE)));
    }) << Step([](GuiFixture& gui) {
        auto* spy = gui.window()->findChild<QSignalSpy*>(QStringLiteral("updateSpy"));
        // At least one and not exactly one: a check started earlier may also finish while the spy
        // is listening.
        QTRY_VERIFY(spy->count() >= 1);
        delete spy;
    });
    QTest::newRow("1005 update available: asks once, then never again") << Step([](GuiFixture& gui) {
        gui.platform()->answerQuestion(false);
        QCoreApplication::postEvent(gui.platform(), new QEvent(eventType(EventTypes::UpdateAvailable)));
        settle();
        // Arrives after the first question was answered with no, so it has to pass without a
        // second one. The settle() in between keeps the two from being handled as one batch.
        QCoreApplication::postEvent(gui.platform(), new QEvent(eventType(EventTypes::UpdateAvailable)));
        settle();
    }) << Step([](GuiFixture& gui) {
        const auto questions = gui.platform()->asksOf(TestPlatform::Kind::Question);
        QCOMPARE(questions.size(), 1);
        // The catalogue text holds a backslash followed by the letter n; the question shown to the
        // user has to hold a real line break in its place.
        QCOMPARE(questions.first().texts.first(),
                 ptxFirst(kPtxUpdateQuestion).replace(QLatin1String("\\n"), QLatin1String("\n")));
        QVERIFY(!questions.first().texts.first().contains(QLatin1String("\\n")));
        QVERIFY(isUpdateDeclined());
    });
    QTest::newRow("1007 messages: not available yet") << post(ACTION_MESSAGES) << Step([](GuiFixture& gui) {
        QTRY_COMPARE(gui.platform()->messages(), QStringList{ptxFirst(kPtxFunctionNotUsable)});
    });
    QTest::newRow("1009 close menu: closes the drawer") << Step([](GuiFixture& gui) {
        gui.window()->menuBar()->openDrawer();
        QVERIFY(gui.window()->menuBar()->isDrawerOpen());
        QCoreApplication::postEvent(gui.window(), new QEvent(eventType(ACTION_CLOSE_MENU)));
    }) << Step([](GuiFixture& gui) { QTRY_VERIFY(!gui.window()->menuBar()->isDrawerOpen()); });
    QTest::newRow("1012 status record: overview title on the home page, app name without record")
        << Step([](GuiFixture& gui) {
               QCoreApplication::postEvent(gui.window(),
                                           new EventData(statusRecord("Erika Muster"), EventTypes::StatusRecord));
           })
        << Step([](GuiFixture& gui) {
               QTRY_COMPARE(gui.window()->menuBar()->title(),
                            ptxSecond(kPtxOverview, true).arg(QStringLiteral("Erika Muster")));
               // A null record means there is no status, and the title falls back to the name of
               // the program.
               QCoreApplication::postEvent(gui.window(), new EventData(RecordPtr(), EventTypes::StatusRecord));
               QTRY_COMPARE(gui.window()->menuBar()->title(), ptxSecond(kPtxAppName, true));
           });
    QTest::newRow("1012 status record on another page: its title stays; home shows the latest name") << Step(
        [](GuiFixture& gui) {
            // Three records arrive while another page is shown: a name, none, then another name.
            // Only the last one may matter when the home page comes back, and none may touch this
            // page's title.
            gui.window()->switchToPage(PAGE_INFO, ptxFirst(kPtxInformationSettings));
            QCoreApplication::postEvent(gui.window(),
                                        new EventData(statusRecord("Erika Muster"), EventTypes::StatusRecord));
            settle();
            QCoreApplication::postEvent(gui.window(), new EventData(RecordPtr(), EventTypes::StatusRecord));
            settle();
            QCoreApplication::postEvent(gui.window(),
                                        new EventData(statusRecord("Max Muster"), EventTypes::StatusRecord));
            settle();
        }) << Step([](GuiFixture& gui) {
        QCOMPARE(gui.window()->currentPageIndex(), int(PAGE_INFO));
        QCOMPARE(gui.window()->menuBar()->title(), ptxFirst(kPtxInformationSettings));
        gui.window()->goHome();
        // Compared without waiting: the title comes from the record kept while the other page was
        // shown, before any answer to the refresh can arrive. The server's record then replaces
        // it.
        QCOMPARE(gui.window()->menuBar()->title(), ptxSecond(kPtxOverview, true).arg(QStringLiteral("Max Muster")));
        // and the refresh that going home asks for brings the server's record
        QTRY_COMPARE(gui.window()->menuBar()->title(),
                     ptxSecond(kPtxOverview, true).arg(QStringLiteral("Jonas Keller")));
    });
    QTest::newRow("1013 button lists: never stored under a server nobody is logged in to") << Step([](GuiFixture& gui) {
        QSettings().remove(buttonListKey(gui.sercom()->serverName(), gui.sercom()->port()));
        // The profile now names another server; its settings page was cancelled.
        gui.window()->profileData()->current()->host = QStringLiteral("other.example");
        // Brings lists that belong to the old connection while the current profile already names
        // another host, so storing them by the profile's name would file them under the wrong
        // server.
        QCoreApplication::postEvent(gui.window(), new EventTEVAKData(gui.sercom()->buttonLists()));
    }) << Step([](GuiFixture& gui) {
        settle();
        // The key is made of host and port, and only the host was changed, so the port of the
        // running server is still the right one to look for.
        QVERIFY(!QSettings().contains(buttonListKey(QStringLiteral("other.example"), gui.server().port())));
        // The connection belonged to the profile as it was; it talks to nobody now.
        QVERIFY(!gui.sercom()->isLoggedIn());
        // init() does not log in again, so this row has to restore the host and the session
        // itself. It also waits for the lists, which later rows may need.
        gui.window()->profileData()->current()->host = QStringLiteral("127.0.0.1");
        gui.window()->loginToCurrentProfile();
        QTRY_VERIFY(gui.sercom()->isLoggedIn());
        QTRY_VERIFY(!gui.sercom()->buttonLists().isEmpty());
    });
    QTest::newRow("1031 back: home from a page") << Step([](GuiFixture& gui) {
        gui.window()->switchToPage(PAGE_BUCHUNG_KORREKTUR, ptxFirst(kPtxCorrectionOfflineBookings));
        QCoreApplication::postEvent(gui.window(), new QEvent(eventType(ACTION_BACK)));
    }) << Step([](GuiFixture& gui) { QTRY_COMPARE(gui.window()->currentPageIndex(), int(PAGE_HOME)); });
    QTest::newRow("1031 back on the home page: no refresh") << Step([](GuiFixture& gui) {
        // Counter, event and count share one step because the counter has to be in place before
        // the event and look at the result right after settle(). It takes its filter off when the
        // step ends.
        EventCounter counter(gui.sercom());
        QCoreApplication::postEvent(gui.window(), new QEvent(eventType(ACTION_BACK)));
        settle();
        QCOMPARE(counter.count(EventTypes::Refresh), 0);
    }) << Step([](GuiFixture&) {});
    QTest::newRow("1032 profiles") << post(ACTION_PROFILES)
                                   << showsPage(PAGE_PROFILE, ptxFirst(kPtxProfileServerSettings));
    QTest::newRow("1033 server settings, enterprise") << Step([](GuiFixture& gui) {
        gui.window()->profileData()->current()->kind = Profile::KindEnterprise;
        QCoreApplication::postEvent(gui.window(), new QEvent(eventType(ACTION_SERVER_SETTINGS)));
    }) << showsPage(PAGE_EINSTELLUNGEN_ENTERPRISE, ptxSecond(kPtxProfileServerSettings, true));
    // The kind of the current profile selects the page: private leads to the free page, company to
    // the small one. These rows leave their kind in the profile, so each sets its own; the row
    // with the unknown kind puts enterprise back.
    QTest::newRow("1033 server settings, free") << Step([](GuiFixture& gui) {
        gui.window()->profileData()->current()->kind = Profile::KindPrivate;
        QCoreApplication::postEvent(gui.window(), new QEvent(eventType(ACTION_SERVER_SETTINGS)));
    }) << showsPage(PAGE_EINSTELLUNGEN_FREE, ptxSecond(kPtxProfileServerSettings, true));
    QTest::newRow("1033 server settings, small") << Step([](GuiFixture& gui) {
        gui.window()->profileData()->current()->kind = Profile::KindCompany;
        QCoreApplication::postEvent(gui.window(), new QEvent(eventType(ACTION_SERVER_SETTINGS)));
    }) << showsPage(PAGE_EINSTELLUNGEN_SMALL, ptxSecond(kPtxProfileServerSettings, true));
    QTest::newRow("1033 server settings, unknown kind: nothing") << Step([](GuiFixture& gui) {
        // Nothing happening can only be seen as a page that stays, so the row begins on one that
        // is neither the home page nor a settings page.
        gui.window()->switchToPage(PAGE_INFO, ptxFirst(kPtxInformationSettings));
        gui.window()->profileData()->current()->kind = 'x';
        QCoreApplication::postEvent(gui.window(), new QEvent(eventType(ACTION_SERVER_SETTINGS)));
        // The event has to be handled while the kind is still 'x'; restoring it first would open
        // the enterprise page.
        settle();
        gui.window()->profileData()->current()->kind = Profile::KindEnterprise;
    }) << showsPage(PAGE_INFO, ptxFirst(kPtxInformationSettings));
    QTest::newRow("1033 server settings without profile: message, profile page") << Step([](GuiFixture& gui) {
        // An index equal to the count lies one past the last profile, so there is no current one:
        // with a single profile, 0 is valid and 1 is not.
        gui.window()->profileData()->setCurrentIndex(gui.window()->profileData()->count());
        QCoreApplication::postEvent(gui.window(), new QEvent(eventType(ACTION_SERVER_SETTINGS)));
        settle();
        gui.window()->profileData()->setCurrentIndex(0);
        // Without a current profile the connection ended; the profile's login brings it back.
        gui.window()->loginToCurrentProfile();
        // Later rows need the server, such as the one for the business card, so the row does not
        // end before the session is back.
        QTRY_VERIFY(gui.sercom()->isLoggedIn());
    }) << Step([](GuiFixture& gui) {
        QCOMPARE(gui.platform()->messages(), QStringList{ptxFirst(kPtxNoProfileYet)});
        QCOMPARE(gui.window()->currentPageIndex(), int(PAGE_PROFILE));
        QCOMPARE(gui.window()->menuBar()->title(), ptxFirst(kPtxProfileServerSettings));
    });
    QTest::newRow("1034 home on the home page still refreshes") << Step([](GuiFixture& gui) {
        EventCounter counter(gui.sercom());
        QCoreApplication::postEvent(gui.window(), new QEvent(eventType(ACTION_HOME)));
        settle();
        // Unlike back, which asks for nothing on the home page, home asks the Sercom for exactly
        // one refresh there.
        QCOMPARE(counter.count(EventTypes::Refresh), 1);
    }) << Step([](GuiFixture& gui) { QCOMPARE(gui.window()->currentPageIndex(), int(PAGE_HOME)); });
    QTest::newRow("1035 attendees") << post(ACTION_ATTENDEES)
                                    << showsPage(PAGE_ANWESENDE_TABLE, ptxFirst(kPtxAttendeesVideo));
    QTest::newRow("1036 video") << post(ACTION_VIDEO) << showsPage(PAGE_VIDEO, ptxSecond(kPtxAttendeesVideo, true));
    QTest::newRow("1037 correction") << post(ACTION_CORRECTION)
                                     << showsPage(PAGE_BUCHUNG_KORREKTUR, ptxFirst(kPtxCorrectionOfflineBookings));
    QTest::newRow("1038 info") << post(ACTION_INFO) << showsPage(PAGE_INFO, ptxFirst(kPtxInformationSettings));
    QTest::newRow("1039 help: the desktop opens the help address") << Step([](GuiFixture& gui) {
        // The check expects exactly one address, so any recorded before this row has to go.
        g_urls->clear();
        QCoreApplication::postEvent(gui.window(), new QEvent(eventType(ACTION_HELP)));
    }) << Step([](GuiFixture&) {
        QTRY_COMPARE(g_urls->urls().size(), 1);
        QCOMPARE(g_urls->urls().first(), QUrl(ptxFirst(kPtxHelpUrl)));
    });
    QTest::newRow("1040 offline bookings")
        << post(ACTION_OFFLINE_BOOKINGS)
        << showsPage(PAGE_BUCHUNG_OFFLINE, ptxSecond(kPtxCorrectionOfflineBookings, true));
    QTest::newRow("1041 settings") << post(ACTION_SETTINGS)
                                   << showsPage(PAGE_EINSTELLUNGEN_SYSTEM, ptxSecond(kPtxInformationSettings, true));
    QTest::newRow("1042 business card: the server's card on the QR code page")
        << post(ACTION_BUSINESS_CARD) << Step([](GuiFixture& gui) {
               QTRY_COMPARE(gui.window()->currentPageIndex(), int(PAGE_QRCODE));
               QCOMPARE(gui.window()->menuBar()->title(), ptxFirst(kPtxMenuBusinessCard));
               auto* page = qobject_cast<QRCodePage*>(gui.window()->page(PAGE_QRCODE));
               // The list is compared as a whole, so the order of the six values counts as much as
               // their text.
               QCOMPARE(page->businessCard(),
                        QStringList({QStringLiteral("Jonas Keller"),
                                     QStringLiteral("+49 171 2345602"),
                                     QStringLiteral("+49 7031 4711-20"),
                                     QString(),
                                     QStringLiteral("jonas.keller@holzbau-brenner.example"),
                                     QStringLiteral("Fertigung")}));
           });
    QTest::newRow("1043 barcode") << post(ACTION_BARCODE)
                                  << showsPage(PAGE_BARCODE, ptxSecond(kPtxInformationSettings, true));
    QTest::newRow("1050 transfer state: to the home page, drawer closed") << Step([](GuiFixture& gui) {
        gui.window()->menuBar()->openDrawer();
        // The event is posted to the window while the counter sits on the home page, so a count of
        // 1 shows that the window handed it on, and did so once.
        auto* counter = new EventCounter(gui.window()->homePage());
        counter->setParent(gui.window());
        counter->setObjectName(QStringLiteral("homeCounter"));
        QCoreApplication::postEvent(gui.window(), new EventState(EventTypes::TransferSending));
    }) << Step([](GuiFixture& gui) {
        // EventCounter has no Q_OBJECT, so findChild() cannot tell it from any other QObject by
        // type. The object name is what finds it and has to be unique below the window.
        auto* counter = gui.window()->findChild<EventCounter*>(QStringLiteral("homeCounter"));
        QTRY_COMPARE(counter->count(EventTypes::TransferSending), 1);
        QVERIFY(!gui.window()->menuBar()->isDrawerOpen());
        delete counter;
    });
    QTest::newRow("1070 download started: progress dialog with the address") << Step([](GuiFixture& gui) {
        // The answer has to be in the script before the event, because the dialog is asked for
        // while the event is being handled.
        gui.platform()->answerProgress(true);
        QCoreApplication::postEvent(gui.platform(),
                                    new EventData(QByteArray("http://127.0.0.1:1/rt750"), EventTypes::DownloadStarted));
    }) << Step([](GuiFixture& gui) {
        QTRY_COMPARE(gui.platform()->asksOf(TestPlatform::Kind::Progress).size(), 1);
        const QStringList texts = gui.platform()->asksOf(TestPlatform::Kind::Progress).first().texts;
        // The catalogue entry has two parts and both take the address: the second is the text of
        // the dialog, the first goes to the log.
        QCOMPARE(texts,
                 QStringList({ptxSecond(kPtxFileDownloading, true).arg(QStringLiteral("http://127.0.0.1:1/rt750")),
                              ptxSecond(kPtxOkCancel, true)}));
        QVERIFY(logFileText().contains(ptxFirst(kPtxFileDownloading).arg(QStringLiteral("http://127.0.0.1:1/rt750"))));
    });
    QTest::newRow("1071 download progress: logged")
        << Step([](GuiFixture& gui) { QCoreApplication::postEvent(gui.platform(), new EventProgress(0.25)); })
        << Step([](GuiFixture&) {
               // The fraction is logged as it is: 'g' turns 0.25 into "0.25", not into a
               // percentage.
               QTRY_VERIFY(logFileText().contains(ptxFirst(kPtxDownloadProgress).arg(0.25, 0, 'g')));
           });
    QTest::newRow("1072 download finished: logged") << Step([](GuiFixture& gui) {
        QCoreApplication::postEvent(gui.platform(),
                                    new EventData(QByteArray("/tmp/rt750.new"), EventTypes::DownloadFinished));
    }) << Step([](GuiFixture&) {
        QTRY_VERIFY(logFileText().contains(ptxFirst(kPtxFileDownloaded).arg(QStringLiteral("/tmp/rt750.new"))));
    });
    QTest::newRow("1100 server message: in the band") << Step([](GuiFixture& gui) {
        QCoreApplication::postEvent(gui.window(), new EventServerStatusMessage(QStringLiteral("Gebucht 07:45")));
    }) << Step([](GuiFixture& gui) {
        QTRY_COMPARE(gui.window()->homePage()->statusBar()->messageLabel()->text(), QStringLiteral("Gebucht 07:45"));
    });
}

void TestAppFrame::switchboard()
{
    QFETCH(Step, act);
    QFETCH(Step, check);
    QVERIFY(m_gui.window());
    act(m_gui);
    // A failing QVERIFY inside a step returns only from its lambda. Without this question the
    // check would run on a window the first step left half prepared.
    if (!QTest::currentTestFailed())
        check(m_gui);
}

void TestAppFrame::pageStackHoldsEveryPageFromTheStart()
{
    AppFrame* window = m_gui.window();
    for (int index = PAGE_HOME; index <= PAGE_BARCODE; ++index) {
        // page() also builds a page that has not been shown yet, so after this loop the shared
        // window holds them all. The next test therefore needs a window of its own.
        QWidget* page = window->page(index);
        QVERIFY2(qobject_cast<AbstractPage*>(page), qPrintable(QString::number(index)));
        QCOMPARE(page->parentWidget(), window);
        // Both sides are compared as AppContext pointers, because a base class can lie at a
        // different address from the window that contains it.
        QCOMPARE(&static_cast<AbstractPage*>(page)->context(), static_cast<AppContext*>(window));
    }
    // An index that has no page gives null.
    QVERIFY(!window->page(13));
    QCOMPARE(window->page(PAGE_HOME), window->homePage());
    QCOMPARE(window->page(PAGE_VIDEO), window->videoPage());
    QCOMPARE(window->page(PAGE_PROFILE), window->profilePage());
    QCOMPARE(window->busyIndicator()->parentWidget(), window);
}

// The start builds only what its first frame shows; the others come on their first show,
// in their place in the stack.
void TestAppFrame::pagesTheFirstFrameDoesNotShowAreBuiltWhenShown()
{
    m_gui.stop();
    GuiFixture gui;
    QVERIFY(gui.start());
    QVERIFY(gui.showAndLogin());
    AppFrame* window = gui.window();
    // findChild() searches everything below the window, so null means the page has not been built,
    // not merely that it is hidden.
    QVERIFY(!window->findChild<EinstellungenFreePage*>());
    QVERIFY(!window->findChild<BuchungKorrekturPage*>());
    QVERIFY(!window->findChild<EinstellungenSystem*>());
    QVERIFY(!window->findChild<InfoPage*>());
    QVERIFY(!window->findChild<QRCodePage*>());
    QVERIFY(!window->findChild<RiDrawer*>());
    // The business card and the drawer come up as they did when built with the window.
    QCoreApplication::postEvent(window, new QEvent(eventType(ACTION_BUSINESS_CARD)));
    QTRY_COMPARE(window->currentPageIndex(), int(PAGE_QRCODE));
    QVERIFY(window->findChild<QRCodePage*>()->isVisible());
    QTest::mouseClick(window->menuButton(), Qt::LeftButton);
    QTRY_VERIFY(window->isDrawerOpen());
    QCOMPARE(window->menuBar()->drawer()->focusableItems().size(), 10);
    window->menuBar()->closeDrawer();
    window->showPage(PAGE_EINSTELLUNGEN_FREE);
    auto* page = window->findChild<EinstellungenFreePage*>();
    QVERIFY(page);
    QVERIFY(page->isVisible());
    QCOMPARE(window->currentPageIndex(), int(PAGE_EINSTELLUNGEN_FREE));
    // The page made by showing it and the one the stack returns are the same object; a second one
    // here would split its state.
    QCOMPARE(window->page(PAGE_EINSTELLUNGEN_FREE), page);
    // Asking for a page is enough to build it, without showing it.
    QVERIFY(qobject_cast<BuchungKorrekturPage*>(window->page(PAGE_BUCHUNG_KORREKTUR)));
    window->goHome();
    QCOMPARE(window->currentPageIndex(), int(PAGE_HOME));
    // Stopped by hand because the local fixture would otherwise live to the end of the function,
    // next to the shared one started on the following line.
    gui.stop();
    startMainWindow();
}

// The update check starts the network stack, which costs more than the frame with the
// status and the buttons: it comes once the start has settled, and again after a new login.
void TestAppFrame::theNetworkStackWaitsUntilTheStartSettled()
{
    m_gui.stop();
    GuiFixture gui;
    QVERIFY(gui.start());
    // Connected before the window is shown, so the signal cannot be missed however early it comes.
    QSignalSpy settled(gui.window(), &AppFrame::startSettled);
    QVERIFY(gui.showAndLogin());
    QTRY_VERIFY(!gui.sercom()->buttonLists().isEmpty());
    // On a slow machine the start may have settled while the button lists were awaited. The
    // network manager may then exist rightly, so its absence is checked only before the signal.
    if (settled.isEmpty())
        QVERIFY(!gui.platform()->findChild<QNetworkAccessManager*>());
    QVERIFY(settled.count() == 1 || settled.wait());
    // findChild() only looks and creates nothing, so a manager found here was made by the program
    // and not by the test.
    auto* network = gui.platform()->findChild<QNetworkAccessManager*>();
    QVERIFY(network);
    // The first check's answer (a refused connection) is in and gone.
    QTRY_VERIFY(!network->findChild<QNetworkReply*>());
    // Made only once the first check's reply is gone, so that the finished signal it catches
    // belongs to the check started by the login event below.
    QSignalSpy checked(network, &QNetworkAccessManager::finished);

    QCoreApplication::postEvent(gui.window(), new QEvent(eventType(EventTypes::LoginSucceeded)));
    QVERIFY(checked.wait());
    // Another login starts another update check but does not announce the start a second time.
    QCOMPARE(settled.count(), 1);
    gui.stop();
    startMainWindow();
}

void TestAppFrame::firstStartLogsInWithTheEnteredIdentity()
{
    m_gui.stop();
    GuiFixture gui(new SlowIdentityPlatform);
    // The dialog opens during the show, so its answer has to be in the script before that.
    gui.platform()->answerDeviceId(QStringLiteral("1002"), QStringLiteral("1234"));
    GuiOptions options;
    // Without a stored identity the program has to ask; with the default options it would log in
    // directly.
    options.deviceId.clear();
    QVERIFY(gui.start(options));
    QVERIFY(gui.showAndLogin());
    QCOMPARE(gui.platform()->asksOf(TestPlatform::Kind::DeviceId).size(), 1);
    QTRY_VERIFY(!gui.serverLogins().isEmpty());
    // Lets events still queued behind the first login run before the list is read, so that a login
    // sent while the dialog was open is seen as well.
    settle();
    const QStringList logins = gui.serverLogins();
    QVERIFY2(logins.filter(QStringLiteral("0000000000000000")).isEmpty(), qPrintable(logins.join(QLatin1Char('\n'))));
    QVERIFY2(!logins.filter(QStringLiteral("899edc5f821145a9")).isEmpty(), qPrintable(logins.join(QLatin1Char('\n'))));
    gui.stop();
    startMainWindow();
}

void TestAppFrame::noLoginToAProfileWithoutServerName()
{
    m_gui.stop();
    GuiFixture gui;
    GuiOptions options;
    options.emptyHost = true;
    QVERIFY(gui.start(options));
    // Placed before the show, since that is when a login would be requested. A count of 0 shows
    // that none was even tried, which the login state alone could not tell from a failed attempt.
    EventCounter counter(gui.sercom());
    QVERIFY(gui.show());
    settle();
    QCOMPARE(counter.count(EventTypes::Login), 0);
    QVERIFY(gui.sercom()->serverName().isEmpty());
    QVERIFY(!gui.sercom()->isLoggedIn());
    gui.stop();
    startMainWindow();
}

void TestAppFrame::oneQuestionOfEachKindAtATime_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("offline queue") << int(EventTypes::LoginSucceeded);
    QTest::newRow("update") << int(EventTypes::UpdateAvailable);
}

void TestAppFrame::oneQuestionOfEachKindAtATime()
{
    QFETCH(int, type);
    m_gui.stop();
    // Kept as its own type because the target and the repeated event are set on it later, which
    // the fixture's platform() does not offer.
    auto* platform = new NestingPlatform;
    GuiFixture gui(platform);
    QVERIFY(gui.start());
    QVERIFY(gui.showAndLogin());
    QTRY_VERIFY(!gui.sercom()->buttonLists().isEmpty());
    if (type == EventTypes::LoginSucceeded) {
        // One booking in the queue: the server is away while it is made.
        gui.server().stop();
        QTRY_VERIFY(!gui.sercom()->isLoggedIn());
        QString text;
        gui.platform()->answerNetworkTime(QDateTime::currentDateTime());
        // The result is not 0 because the server was not reached, yet the booking is kept: the
        // queue holds it afterwards. Without it there would be nothing to ask about, as an empty
        // queue raises no question.
        QVERIFY(gui.buchung()->book(QStringLiteral("B"), text) != 0);
        QCOMPARE(gui.buchung()->queueCount(), 1);
    }
    // The window handles the login event and the platform the update event. The cast gives both
    // branches of the conditional one common type. Setting the target only now keeps the login
    // during the start free of repetition.
    platform->target = type == EventTypes::LoginSucceeded ? static_cast<QObject*>(gui.window()) : gui.platform();
    platform->repeatType = type;
    platform->answerQuestion(false);
    QCoreApplication::postEvent(platform->target, new QEvent(eventType(type)));
    settle();
    // The same event has been handled twice by now, once posted here and once from inside the
    // question, but only one question may have been asked.
    QCOMPARE(platform->asksOf(TestPlatform::Kind::Question).size(), 1);
    gui.stop();
    startMainWindow();
}

void TestAppFrame::businessCardReplyWithoutRowsKeepsTheCard()
{
    auto* page = qobject_cast<QRCodePage*>(m_gui.window()->page(PAGE_QRCODE));
    const QStringList before{QStringLiteral("A"),
                             QStringLiteral("B"),
                             QStringLiteral("C"),
                             QStringLiteral("D"),
                             QStringLiteral("E"),
                             QStringLiteral("F")};
    page->setBusinessCard(before);
    EmptyListDmsl empty(m_gui.platform(), m_gui.sercom());
    DMSL* real = m_gui.window()->dmsl();
    m_gui.window()->setDMSL(&empty);
    m_gui.window()->showBusinessCard();
    // Put back before the first comparison: a failing QCOMPARE leaves the function, and the window
    // would keep a pointer to the local object.
    m_gui.window()->setDMSL(real);
    QCOMPARE(page->businessCard(), before);
    QCOMPARE(m_gui.window()->currentPageIndex(), int(PAGE_QRCODE));
    QVERIFY(m_gui.platform()->messages().isEmpty());
}

namespace {

bool showsButton(AppFrame* window, const QString& caption)
{
    // Searches all levels below the apps area and accepts a caption that is part of a longer text.
    // Hidden buttons count too, so a false result means that no such button exists.
    for (const QPushButton* button : window->homePage()->apps()->findChildren<QPushButton*>())
        if (button->text().contains(caption))
            return true;
    return false;
}

} // namespace

void TestAppFrame::aProfileWithoutServerEndsTheOldSession()
{
    m_gui.stop();
    GuiFixture gui;
    QVERIFY(gui.start());
    QVERIFY(gui.showAndLogin());
    AppFrame* window = gui.window();
    QTRY_VERIFY(showsButton(window, QStringLiteral("Kommen")));

    // A private profile without a server becomes the current one and is saved.
    ProfileData* store = window->profileData();
    auto* own = new Profile;
    own->name = QStringLiteral("Privat");
    own->kind = Profile::KindPrivate;
    store->append(own);
    // The new profile was appended, so it is the last one. Choosing it is not enough for this
    // test: saving its settings page is what the checks below follow.
    store->setCurrentIndex(store->count() - 1);
    window->switchToPage(PAGE_EINSTELLUNGEN_FREE, QString());
    static_cast<EinstellungenFreePage*>(window->page(PAGE_EINSTELLUNGEN_FREE))->onSaveButtonClicked();
    QTRY_VERIFY(!gui.sercom()->isLoggedIn());
    QTRY_VERIFY(!showsButton(window, QStringLiteral("Kommen")));

    // A booking now stays here: nothing reaches the company's server.
    const int stored = gui.server().bookings().size();
    // Both counts are taken after the old session has ended, so traffic from ending it is not
    // mistaken for traffic of the booking.
    const int exchanges = gui.server().server()->exchangeCount();
    QString text;
    gui.platform()->answerNetworkTime(QDateTime::currentDateTime());
    QVERIFY(gui.buchung()->book(QStringLiteral("B"), text) != 0);
    QCOMPARE(gui.buchung()->queueCount(), 1);
    // Going home asks for a refresh, a second occasion on which the program might turn to the old
    // server.
    window->goHome();
    settle();
    QCOMPARE(gui.server().bookings().size(), stored);
    // Stricter than the comparison of the bookings: not even a request that stored nothing may
    // have reached the server.
    QCOMPARE(gui.server().server()->exchangeCount(), exchanges);
    gui.stop();
    startMainWindow();
}

void TestAppFrame::offlineIconReturnsWhenTheServerGoes()
{
    StatusBar* band = m_gui.window()->homePage()->statusBar();
    auto* offline = band->findChild<QPushButton*>(QStringLiteral("statusOffline"));
    QVERIFY(offline);
    // isHidden() reads the icon's own state; isVisible() would also be false if a parent happened
    // not to be shown.
    QTRY_VERIFY(offline->isHidden());
    m_gui.server().stop();
    // Nothing is clicked or booked in between: the program has to notice the lost server by
    // itself.
    QTRY_VERIFY(!offline->isHidden());
    m_gui.stop();
    startMainWindow();
}

void TestAppFrame::cancelOnTheBusyVeilQueuesTheBooking()
{
    refserver::Faults faults;
    // The 60 s are far beyond the 30 s allowed below, so a quick end of the booking cannot come
    // from the server's late answer.
    faults.delayMs = 60000;
    faults.targets = QStringList{QStringLiteral("z004")};
    m_gui.server().setFaults(faults);
    RiBusyIndicator* busy = m_gui.window()->busyIndicator();
    busy->setCancelDelayMs(0);
    // book() returns only when its wait is over, so the click cannot be written after it. The
    // timer fires in the event loop that runs during the wait and presses the button from there.
    QTimer clicker;
    clicker.setInterval(20);
    connect(&clicker, &QTimer::timeout, this, [&] {
        if (busy->cancelButton()->isVisible()) {
            // Stopped before the click, so that the timer cannot press a second time while the
            // first click is still being handled.
            clicker.stop();
            QTest::mouseClick(busy->cancelButton(), Qt::LeftButton);
        }
    });
    clicker.start();
    QString text;
    m_gui.platform()->answerNetworkTime(QDateTime::currentDateTime());
    QElapsedTimer clock;
    clock.start();
    QVERIFY(m_gui.buchung()->book(QStringLiteral("B"), text) != 0);
    QVERIFY2(clock.elapsed() < 30000, "the cancel button did not end the wait");
    // Cancelling ends the wait, not the booking: it stays in the queue as it would with the server
    // away.
    QCOMPARE(m_gui.buchung()->queueCount(), 1);
    busy->setCancelDelayMs(2000);
    m_gui.stop();
    startMainWindow();
}

RT750_TEST_MAIN(TestAppFrame)
#include "tst_appframe.moc"
