// The tray item and the notifications against the reference server, with stand-ins of
// the tray host and the notification service on a private session bus. Qt speaks the
// status-notifier protocol only on the xcb platform, so the test starts its own Xvfb and
// a session bus and runs its cases in a child process there.
#include "core/appevents.h"
#include "core/textcatalog.h"
#include "core/xtextids.h"
#include "pages/einstellungentabdesktop.h"
#include "platform/notifications.h"
#include "server/buchung.h"
#include "shell/appframe.h"
#include "shell/application.h"
#include "shell/homescreenapps.h"
#include "shell/homescreenpage.h"
#include "shell/reminder.h"
#include "shell/statusbar.h"
#include "shell/trayitem.h"
#include "support/dbusstandins.h"
#include "support/guifixture.h"
#include "support/testhome.h"
#include "support/xvfbdisplay.h"
#include "ui/actionid.h"

#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>

using namespace rt750test;

namespace {

const char* const kChildVariable = "RT750_TRAY_CHILD";

// The booking buttons of the scenario's lists, in the order the home screen shows them.
QStringList serverBookingCaptions(const refserver::Scenario& scenario)
{
    QStringList captions;
    for (const QString& code : scenario.buttonListCodes) {
        const refserver::ButtonList* list = code.isEmpty() ? nullptr : scenario.buttonList(code);
        for (int i = 0; list && i < list->buttons.size(); ++i)
            if (list->buttons.at(i).action == 'z' && !captions.contains(list->buttons.at(i).caption))
                captions << list->buttons.at(i).caption;
    }
    return captions;
}

QStringList menuLabels(const QMenu* menu)
{
    QStringList labels;
    for (const QAction* action : menu->actions())
        labels << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return labels;
}

QAction* menuAction(const QMenu* menu, const QString& text)
{
    if (!menu)
        return nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

int bookingsOf(GuiFixture& gui, char code)
{
    int n = 0;
    for (const refserver::StoredBooking& booking : gui.server().bookings())
        n += booking.code == code ? 1 : 0;
    return n;
}

QList<RecordedNotification> withAction(const NotificationStandIn& service, const QString& action)
{
    QList<RecordedNotification> found;
    for (const RecordedNotification& n : service.notifications())
        if (n.actions.contains(action))
            found << n;
    return found;
}

// The demo with its employee present since 07:00 today, the time these tests count from.
rt750test::GuiOptions presentSinceSeven()
{
    rt750test::GuiOptions options;
    for (refserver::Employee& employee : options.server.scenario.employees)
        if (employee.card == options.deviceId)
            employee.since = QStringLiteral("0700");
    return options;
}

// The window logged in to the reference server, with a tray host and (unless told
// otherwise) a notification service on the bus before it started.
struct TrayRun
{
    TrayHostStandIn host;
    NotificationStandIn service;
    GuiFixture gui;
    TrayItem* tray = nullptr;

    bool start(bool withService = true)
    {
        if (!host.start() || (withService && !service.start()) || !gui.start(presentSinceSeven())
            || !gui.showAndLogin())
            return false;
        tray = gui.objects()->trayItem();
        return tray != nullptr;
    }
};

} // namespace

class TestTrayItem : public QObject
{
    Q_OBJECT

private slots:
    void itemOnlyOnceAHostIsOnTheBus();
    void trayBookingTakesTheHomeScreensPath();
    void trayBookingWhileAwayNotifiesOnce();
    void reminderAsksWhilePresentAndBooksOnlyOnItsAction();
    void queueSentAndServerMessagesWhileAwayNotify();
    void withoutNotificationServiceNothingShows();
    void dismissedBeforeTheServiceAnswered();
};

// Runs first: Qt's own answer whether a tray exists is given once per process.
void TestTrayItem::itemOnlyOnceAHostIsOnTheBus()
{
    GuiFixture gui;
    QVERIFY(gui.start(presentSinceSeven()));
    QVERIFY(gui.showAndLogin());
    TrayItem* tray = gui.objects()->trayItem();
    QVERIFY(tray);
    QTRY_VERIFY(!tray->isCheckingHost());
    QVERIFY(!tray->hasHost());
    QVERIFY(!tray->icon());

    // Chosen on the system settings page's desktop tab.
    auto* tab = gui.window()->page(PAGE_EINSTELLUNGEN_SYSTEM)->findChild<EinstellungenTabDesktop*>();
    QVERIFY(tab);
    QVERIFY(!tray->settings().closeToTray);
    tab->closeToTrayBox()->click();
    QVERIFY(tray->settings().closeToTray);

    TrayHostStandIn host;
    QVERIFY(host.start());
    QTRY_VERIFY(tray->icon());
    QTRY_COMPARE(host.registeredItems().size(), 1);

    QStringList expected = serverBookingCaptions(refserver::builtInScenario());
    QVERIFY(!expected.isEmpty());
    expected << QStringLiteral("-") << xtxFirst(kXtxTrayOpenQuit) << xtxSecond(kXtxTrayOpenQuit);
    QTRY_COMPARE(menuLabels(tray->menu()), expected);
    QCOMPARE(tray->icon()->toolTip(), tray->toolTip());
    QVERIFY(tray->toolTip().startsWith(xtxFirst(kXtxTrayPresence).arg(QStringLiteral("07:00"))));

    // Closing now hides to the tray; "Open" brings the window back.
    AppFrame* window = gui.window();
    window->close();
    QVERIFY(window->isHidden());
    menuAction(tray->menu(), xtxFirst(kXtxTrayOpenQuit))->trigger();
    QVERIFY(window->isVisible());

    // The host gone: the window cannot hide where nobody could reach it.
    host.stop();
    QTRY_VERIFY(!tray->hasHost());
    window->close();
    QVERIFY(!window->isVisible());
    gui.stop();
}

void TestTrayItem::trayBookingTakesTheHomeScreensPath()
{
    TrayRun run;
    QVERIFY(run.start());
    GuiFixture& gui = run.gui;
    NotificationStandIn& service = run.service;
    TrayItem* tray = run.tray;
    QTRY_VERIFY(tray->icon());
    const QString come = QStringLiteral("Kommen");
    QTRY_VERIFY(menuAction(tray->menu(), come));

    menuAction(tray->menu(), come)->trigger();
    QCOMPARE(bookingsOf(gui, 'B'), 1);
    QCOMPARE(gui.buchung()->queueCount(), 0);
    QTRY_VERIFY(!service.notifications().isEmpty());
    QCOMPARE(service.notifications().last().summary, come);
    QVERIFY(!service.notifications().last().body.isEmpty());

    // A second press during the booking's wait, from the tray or the home screen, is
    // ignored like a second press of the button.
    refserver::Faults faults;
    faults.delayMs = 400;
    faults.targets = QStringList{QStringLiteral("z004")};
    gui.server().setFaults(faults);
    QPushButton* homeButton = nullptr;
    for (QPushButton* button : gui.window()->homePage()->apps()->buttonsOfPage(0))
        if (button->text() == come)
            homeButton = button;
    QVERIFY(homeButton);
    QTimer::singleShot(100, homeButton, [&] {
        menuAction(tray->menu(), come)->trigger();
        homeButton->click();
    });
    menuAction(tray->menu(), come)->trigger();
    QCOMPARE(bookingsOf(gui, 'B'), 2);
    gui.server().setFaults(refserver::Faults());

    // With the server gone the same click queues the booking.
    gui.server().stop();
    const int shown = service.notifications().size();
    menuAction(tray->menu(), come)->trigger();
    QCOMPARE(gui.buchung()->queueCount(), 1);
    QTRY_VERIFY(service.notifications().size() > shown);
    QVERIFY(!service.notifications().last().body.isEmpty());
    QTRY_COMPARE(tray->iconState(), TrayItem::Waiting);
    QVERIFY(tray->toolTip().endsWith(xtxFirst(kXtxTrayWaiting)));
    gui.stop();
}

// The server's reply to the booking is the booking's result; away from the window it
// must not come a second time as a server message.
void TestTrayItem::trayBookingWhileAwayNotifiesOnce()
{
    TrayRun run;
    QVERIFY(run.start());
    NotificationStandIn& service = run.service;
    TrayItem* tray = run.tray;
    const QString come = QStringLiteral("Kommen");
    QTRY_VERIFY(menuAction(tray->menu(), come));
    run.gui.window()->hide();
    const int before = service.notifications().size();

    menuAction(tray->menu(), come)->trigger();
    QCOMPARE(bookingsOf(run.gui, 'B'), 1);
    // Calls on one connection arrive in order: once the probe is there, so is everything
    // the booking sent before it, and all that it posts has been delivered.
    QCoreApplication::processEvents();
    tray->notifications()->show(QStringLiteral("probe"), QStringLiteral("probe"), QString());
    QTRY_VERIFY(!service.notifications().isEmpty() && service.notifications().last().summary == QLatin1String("probe"));
    const QList<RecordedNotification> shown = service.notifications().mid(before);
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown.first().summary, come);
    QVERIFY(!shown.first().body.isEmpty());
    run.gui.stop();
}

void TestTrayItem::reminderAsksWhilePresentAndBooksOnlyOnItsAction()
{
    TrayRun run;
    QVERIFY(run.start());
    GuiFixture& gui = run.gui;
    NotificationStandIn& service = run.service;
    TrayItem* tray = run.tray;
    Reminder* reminder = tray->reminder();
    // The demo's employee is present since 07:00 today.
    QTRY_VERIFY(reminder->isPresent());
    QTRY_VERIFY(!tray->leavingButton().caption.isEmpty());
    const QString leave = tray->leavingButton().caption;

    QDateTime now(QDate::currentDate(), QTime(8, 30));
    reminder->setClock([&now] { return now; });
    reminder->setCheckInterval(20);
    DesktopSettings settings;
    settings.reminderMode = DesktopSettings::ReminderAfterHours;
    settings.reminderHours = 2;
    tray->applySettings(settings);
    QVERIFY(!reminder->check());

    now.setTime(QTime(9, 0));
    QTRY_COMPARE(withAction(service, QStringLiteral("book")).size(), 1);
    const RecordedNotification asked = withAction(service, QStringLiteral("book")).first();
    QCOMPARE(asked.body, xtxFirst(kXtxReminder).arg(QStringLiteral("07:00"), leave));
    QCOMPARE(asked.timeout, 0);
    QVERIFY(!reminder->check()); // once per presence

    // Dismissed: nothing is booked. The service's answer with the id can reach the item after
    // a signal sent later, and a signal for an id not yet known is dropped: wait for the id.
    QTRY_VERIFY(tray->notifications()->isShown(QStringLiteral("reminder")));
    service.dismiss(asked.id);
    QTRY_VERIFY(!tray->notifications()->isShown(QStringLiteral("reminder")));
    QCOMPARE(bookingsOf(gui, 'E'), 0);

    // Asked again under a new choice; its action, even when it arrives twice, books once.
    settings.reminderHours = 1;
    tray->applySettings(settings);
    QTRY_COMPARE(withAction(service, QStringLiteral("book")).size(), 2);
    const uint id = withAction(service, QStringLiteral("book")).last().id;
    QTRY_VERIFY(tray->notifications()->isShown(QStringLiteral("reminder")));
    const int before = service.notifications().size();
    service.invokeAction(id, QStringLiteral("book"));
    service.invokeAction(id, QStringLiteral("book"));
    QTRY_COMPARE(bookingsOf(gui, 'E'), 1);
    QTRY_VERIFY(service.notifications().size() > before);
    // The result's dismissal comes after both actions: once it is seen, both were handled.
    QTRY_VERIFY(tray->notifications()->isShown(QStringLiteral("message")));
    QSignalSpy closed(tray->notifications(), &Notifications::closed);
    service.dismiss(service.notifications().last().id);
    QVERIFY(closed.wait(20000));
    QCOMPARE(bookingsOf(gui, 'E'), 1);

    // Absent now: no reminder, whatever the time.
    QTRY_VERIFY(!reminder->isPresent());
    settings.reminderHours = 3;
    tray->applySettings(settings);
    now.setTime(QTime(23, 0));
    QVERIFY(!reminder->check());
    QCOMPARE(withAction(service, QStringLiteral("book")).size(), 2);
    gui.stop();
}

void TestTrayItem::queueSentAndServerMessagesWhileAwayNotify()
{
    TrayRun run;
    run.gui.platform()->answerQuestion(true); // send the queue after the next login
    QVERIFY(run.start());
    GuiFixture& gui = run.gui;
    NotificationStandIn& service = run.service;
    TrayItem* tray = run.tray;
    QTRY_VERIFY(menuAction(tray->menu(), QStringLiteral("Kommen")));

    // The reply breaks off and the server hangs up: the booking waits, and the login
    // that follows sends it.
    refserver::Faults faults;
    faults.cutMidway = true;
    faults.targets = QStringList{QStringLiteral("z004")};
    gui.server().setFaults(faults);
    menuAction(tray->menu(), QStringLiteral("Kommen"))->trigger();
    QCOMPARE(gui.buchung()->queueCount(), 1);
    gui.server().setFaults(refserver::Faults());
    QTRY_COMPARE_WITH_TIMEOUT(gui.buchung()->queueCount(), 0, 15000);
    QTRY_VERIFY(!service.notifications().isEmpty()
                && service.notifications().last().summary == xtxFirst(kXtxQueueSent));
    QCOMPARE(service.notifications().last().body, xtxSecond(kXtxQueueSent).arg(1));

    // Server messages: on the screen the band shows them; away, a notification does.
    const int shown = service.notifications().size();
    QCoreApplication::postEvent(gui.window(), new EventServerStatusMessage(QStringLiteral("seen in the band")));
    QTRY_COMPARE(gui.window()->homePage()->statusBar()->messageLabel()->text(), QStringLiteral("seen in the band"));
    gui.window()->hide();
    QCoreApplication::postEvent(gui.window(), new EventServerStatusMessage(QStringLiteral("away")));
    QTRY_VERIFY(service.notifications().size() > shown);
    QCOMPARE(service.notifications().last().body, QStringLiteral("away"));
    QCOMPARE(service.notifications().size(), shown + 1);
    // A click on it brings the window back.
    QTRY_VERIFY(tray->notifications()->isShown(QStringLiteral("message")));
    service.invokeAction(service.notifications().last().id, QStringLiteral("default"));
    QTRY_VERIFY(gui.window()->isVisible());
    gui.stop();
}

void TestTrayItem::withoutNotificationServiceNothingShows()
{
    TrayRun run;
    QVERIFY(run.start(false));
    GuiFixture& gui = run.gui;
    TrayItem* tray = run.tray;
    QTRY_VERIFY(tray->icon());
    QTRY_VERIFY(menuAction(tray->menu(), QStringLiteral("Kommen")));

    QDateTime now(QDate::currentDate(), QTime(20, 0));
    tray->reminder()->setClock([&now] { return now; });
    DesktopSettings settings;
    settings.reminderMode = DesktopSettings::ReminderAtTime;
    settings.reminderTime = QTime(17, 0);
    tray->applySettings(settings);
    QVERIFY(tray->reminder()->check());

    menuAction(tray->menu(), QStringLiteral("Kommen"))->trigger();
    QCOMPARE(bookingsOf(gui, 'B'), 1);
    // The failed calls are answered by the bus; the program goes on as before.
    QTRY_VERIFY(!tray->notifications()->isShown(QStringLiteral("message")));
    QVERIFY(gui.sercom());
    gui.stop();
}

namespace {

// The stand-ins own names on the bus: a session bus of the test's own.
XvfbRerun withOwnBus()
{
    XvfbRerun rerun;
    rerun.childVariable = kChildVariable;
    rerun.ownSessionBus = true;
    return rerun;
}

} // namespace

// A quick service may dismiss a notification before its reply to Notify names the id:
// the dismissal still reaches the program.
void TestTrayItem::dismissedBeforeTheServiceAnswered()
{
    TrayRun run;
    QVERIFY(run.start());
    run.service.setDismissAtOnce(true);
    Notifications notes;
    QSignalSpy closed(&notes, &Notifications::closed);
    notes.show(QStringLiteral("quick"), QStringLiteral("Kommen"), QStringLiteral("gebucht"));
    QVERIFY(closed.wait(10000));
    QCOMPARE(closed.count(), 1);
    QCOMPARE(closed.at(0).at(0).toString(), QStringLiteral("quick"));
    QVERIFY(!notes.isShown(QStringLiteral("quick")));
    run.gui.stop();
}

RT750_XVFB_TEST_MAIN(TestTrayItem, withOwnBus())

#include "tst_trayitem.moc"
