/*
 * Shows the employee's presence as a tray icon with tooltip and menu, and books from the tray. An
 * event filter on the main window picks up status records, button lists and server messages; a
 * zero timer then redraws icon and menu from the stored state. Menu entries, the reminder's
 * notification and requests by name all end in book(), which runs the matching home screen button;
 * m_booking marks that it is running, because other events arrive meanwhile. The icon is created
 * once a tray host has answered on the session bus, and closing the window hides it only while a
 * host is present.
 */
#include "shell/trayitem.h"

#include "core/appevents.h"
#include "core/catalogids.h"
#include "core/protocollog.h"
#include "core/textcatalog.h"
#include "core/xtextids.h"
#include "platform/notifications.h"
#include "server/buchung.h"
#include "server/sercom.h"
#include "shell/homescreenapps.h"
#include "shell/homescreenpage.h"
#include "shell/statusbar.h"
#include "ui/appcontext.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>

namespace {

// Serves as the bus name and also as the interface name, both for the signals and for the property
// query.
const char kWatcherService[] = "org.kde.StatusNotifierWatcher";
const char kWatcherPath[] = "/StatusNotifierWatcher";
// Slots name a notification: onNotificationAction() tells by them which one was clicked, and the
// reminder is closed by its own without touching a message.
const char kMessageSlot[] = "message";
const char kReminderSlot[] = "reminder";
const char kBookAction[] = "book";
const char kDefaultAction[] = "default";

// A caption as a menu text: an ampersand would mark a mnemonic.
QString menuText(QString caption)
{
    // "In & Out" becomes "In && Out", which Qt draws with one ampersand. The booking itself uses
    // the unchanged caption.
    return caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

// Joins two or three parts: presence and balance, or the offline text alone without a record, then
// the queued bookings if there are any.
QString trayToolTip(const RecordPtr& status, int waiting)
{
    QStringList parts;
    if (!status) {
        parts << ptxFirst(kPtxOfflineOnline);
    } else {
        const QByteArray code = wire::textField(*status, wire::kStatusPresenceOffset, wire::kStatusPresenceSize);
        const QDateTime since = statusSince(*status);
        // Presence is tested first, so the code is looked at just for somebody not present: "AB"
        // has its own wording, another code is shown as it is. An unreadable time gives "-".
        if (statusIsPresent(*status))
            parts << xtxFirst(kXtxTrayPresence)
                         .arg(since.isValid() ? since.toString(QStringLiteral("HH:mm")) : QStringLiteral("-"));
        else if (code == "AB")
            parts << xtxSecond(kXtxTrayPresence);
        else
            parts << xtxSecond(kXtxTrayBalanceStatus).arg(QString::fromLatin1(code).trimmed());
        parts << xtxFirst(kXtxTrayBalanceStatus).arg(statusBalanceText(wire::statusBalanceMinutes(*status)));
    }
    // One waiting booking has a text without a number; zero adds nothing.
    if (waiting == 1)
        parts << xtxFirst(kXtxTrayWaiting);
    else if (waiting > 1)
        parts << xtxSecond(kXtxTrayWaiting).arg(waiting);
    return parts.join(QStringLiteral(" · "));
}

TrayItem::TrayItem(AppContext& context)
    : QObject(context.window())
    , m_context(context)
    , m_window(context.window())
    , m_settings(DesktopSettings::load())
{
    m_icons[Absent] = QIcon(QStringLiteral(":/tray/absent.png"));
    m_icons[Present] = QIcon(QStringLiteral(":/tray/present.png"));
    m_icons[Waiting] = QIcon(QStringLiteral(":/tray/waiting.png"));

    m_notifications = new Notifications(this);
    connect(m_notifications, &Notifications::actionInvoked, this, &TrayItem::onNotificationAction);

    m_reminder = new Reminder(this);
    m_reminder->setSettings(m_settings);
    connect(m_reminder, &Reminder::due, this, &TrayItem::onReminderDue);
    connect(&context.notifier(), &AppNotifier::desktopSettingsChanged, this, &TrayItem::applySettings);
    connect(
        m_reminder, &Reminder::presenceEnded, this, [this] { m_notifications->close(QLatin1String(kReminderSlot)); });

    // Polls for the requests of bookNamed(), which starts the timer; takeWaitingBookings() stops
    // it when the list is empty.
    m_waitingTimer.setInterval(100);
    connect(&m_waitingTimer, &QTimer::timeout, this, &TrayItem::takeWaitingBookings);

    // Fires once control is back in the event loop. Several triggers in a row restart it and cost
    // one refresh, and the window has by then handled the event that the filter saw before it.
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(0);
    connect(&m_refreshTimer, &QTimer::timeout, this, &TrayItem::refresh);

    // Without the session's bus there is neither a tray nor a notification service, and
    // nothing to follow.
    QDBusConnection bus = desktopSessionBus();
    if (!bus.isConnected()) {
        logLine(QStringLiteral("Infobereich: kein Sitzungsbus"), 'D');
        return;
    }

    // Beyond the bus check, so without a bus the window's events are not followed and a close
    // takes its usual course.
    if (m_window) {
        m_window->installEventFilter(this);
        if (Sercom* sercom = m_context.sercom()) {
            // The home screen rebuilds its buttons on these; the menu follows afterwards.
            connect(sercom, &Sercom::loginErfolgreich, this, &TrayItem::scheduleRefresh);
            connect(sercom, &Sercom::loginGesperrt, this, &TrayItem::scheduleRefresh);
            // A record that arrived before this object existed would not pass the event filter
            // again.
            m_status = sercom->statusRecord();
        }
    }

    // Covers the watcher service itself coming and going; the two signals below cover a tray host
    // doing so while the service stays.
    m_watcher = new QDBusServiceWatcher(QLatin1String(kWatcherService),
                                        bus,
                                        QDBusServiceWatcher::WatchForRegistration
                                            | QDBusServiceWatcher::WatchForUnregistration,
                                        this);
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, &TrayItem::checkHost);
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, &TrayItem::onWatcherUnregistered);
    // Connected by name at run time, so checkHost() must stay a slot without parameters; the
    // signals' own arguments are dropped.
    for (const char* signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"})
        bus.connect(QLatin1String(kWatcherService),
                    QLatin1String(kWatcherPath),
                    QLatin1String(kWatcherService),
                    QLatin1String(signal),
                    this,
                    SLOT(checkHost()));
    // The signals report changes only, so the present state has to be asked for once.
    checkHost();
}

TrayItem::~TrayItem()
{
    // Whoever waits for a booking hears that nothing was booked.
    const QList<WaitingBooking> waiting = m_waitingBookings;
    // Emptied before the answers go out, so that code run by an answer finds no request that could
    // be answered twice.
    m_waitingBookings.clear();
    for (const WaitingBooking& request : waiting)
        request.answer(SingleInstance::Booking());
    // The icon goes before the menu it points to. setContextMenu() does not take ownership, hence
    // the separate delete below.
    delete m_icon;
    // The D-Bus menu frees the entries of removed actions only; those still in it at its
    // end would stay behind.
    if (m_menu)
        m_menu->clear();
    delete m_menu;
}

void TrayItem::applySettings(const DesktopSettings& settings)
{
    m_settings = settings;
    m_reminder->setSettings(settings);
}

// ---- The tray host ----

void TrayItem::checkHost()
{
    // Asked without blocking: the answer comes while the user goes on working.
    if (m_hostQueryRunning) {
        // One query runs at a time. A change reported meanwhile may be missing from its answer, so
        // a further query follows it; five signals during one query still lead to a single repeat.
        m_hostQueryAgain = true;
        return;
    }
    QDBusMessage get = QDBusMessage::createMethodCall(QLatin1String(kWatcherService),
                                                      QLatin1String(kWatcherPath),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QLatin1String(kWatcherService) << QStringLiteral("IsStatusNotifierHostRegistered");
    m_hostQueryRunning = true;
    auto* call = new QDBusPendingCallWatcher(desktopSessionBus().asyncCall(get), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        // Cleared before the repeat below, which would otherwise just set the flag again and never
        // ask.
        m_hostQueryRunning = false;
        const QDBusPendingReply<QDBusVariant> reply = *w;
        // An error, for example because no watcher service is running, counts as no host; the
        // value is read only from a valid reply.
        const bool present = !reply.isError() && reply.value().variant().toBool();
        if (present != m_hostPresent)
            logLine(QStringLiteral("Infobereich %1")
                        .arg(present ? QStringLiteral("vorhanden") : QStringLiteral("verschwunden")),
                    'D');
        m_hostPresent = present;
        // Does nothing from the second time on: the icon is kept when the host disappears and
        // serves again when one returns.
        if (present)
            createIcon();
        else if (m_window && m_window->isHidden())
            openWindow(); // nothing would bring it back
        if (m_hostQueryAgain) {
            m_hostQueryAgain = false;
            checkHost();
        }
    });
}

// Without the service there is nobody to ask, so the host counts as gone at once. A hidden window
// is shown again because the icon can no longer bring it back.
void TrayItem::onWatcherUnregistered()
{
    m_hostPresent = false;
    if (m_window && m_window->isHidden())
        openWindow();
}

// The menu must exist before refresh(), which fills it as soon as m_icon is set; showing comes
// last so that the icon appears with its picture, tooltip and entries.
void TrayItem::createIcon()
{
    if (m_icon)
        return;
    m_menu = new QMenu;
    m_icon = new QSystemTrayIcon(this);
    m_icon->setContextMenu(m_menu);
    // Other reasons, such as a request for the context menu, do not open the window.
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            openWindow();
    });
    refresh();
    m_icon->show();
}

// ---- Icon, tooltip and menu ----

void TrayItem::scheduleRefresh()
{
    m_refreshTimer.start();
}

// Collects the server's buttons with action letter 'z' over all pages, in page order, an identical
// entry once. The result holds copies of the texts, so it stays usable when the home screen
// rebuilds its buttons.
QList<TrayItem::Button> TrayItem::bookingButtons() const
{
    QList<Button> buttons;
    HomescreenApps* apps = m_context.homeApps();
    if (!apps)
        return buttons;
    for (int page = 0; page < apps->pageCount(); ++page) {
        for (QPushButton* button : apps->buttonsOfPage(page)) {
            const wire::ButtonEntry server = apps->entryOf(button);
            if (server.actionLetter != 'z')
                continue;
            const Button entry{button->text(), server.parameters};
            if (!buttons.contains(entry))
                buttons.append(entry);
        }
    }
    return buttons;
}

// The code wins over the caption, whatever the order: for 'E' and "Gehen", a later button with
// parameters "E1" is taken before an earlier one captioned "Gehen" with other parameters. An empty
// caption in the result means not found; callers must test for it.
TrayItem::Button TrayItem::buttonWithCode(QChar code, const QString& caption) const
{
    const QList<Button> buttons = bookingButtons();
    for (const Button& button : buttons)
        if (button.parameters.startsWith(code))
            return button;
    for (const Button& button : buttons)
        if (button.caption.compare(caption, Qt::CaseInsensitive) == 0)
            return button;
    return Button();
}

TrayItem::Button TrayItem::leavingButton() const
{
    return buttonWithCode(QLatin1Char('E'), QStringLiteral("Gehen"));
}

TrayItem::Button TrayItem::comingButton() const
{
    return buttonWithCode(QLatin1Char('B'), QStringLiteral("Kommen"));
}

// "come" and "go" are fixed words in exactly this spelling; "Go" is looked up as a caption. An
// exact caption is preferred to one differing in case, so two buttons that differ only in case can
// both be reached.
TrayItem::Button TrayItem::namedButton(const QString& name) const
{
    if (name == QLatin1String("come"))
        return comingButton();
    if (name == QLatin1String("go"))
        return leavingButton();
    const QList<Button> buttons = bookingButtons();
    for (const Button& button : buttons)
        if (button.caption == name)
            return button;
    for (const Button& button : buttons)
        if (button.caption.compare(name, Qt::CaseInsensitive) == 0)
            return button;
    return Button();
}

void TrayItem::refresh()
{
    Buchung* buchung = m_context.buchung();
    const int waiting = buchung ? buchung->queueCount() : 0;
    // Queued bookings take precedence over presence: somebody present with one booking in the
    // queue gets the waiting icon. No record counts as absent.
    m_iconState = waiting > 0 ? Waiting : (m_status && statusIsPresent(*m_status)) ? Present : Absent;
    m_toolTip = trayToolTip(m_status, waiting);
    if (!m_icon)
        return;
    m_icon->setIcon(m_icons[m_iconState]);
    m_icon->setToolTip(m_toolTip);
    // An action must not go while its own booking's wait delivers the events that land here.
    if (!m_booking)
        rebuildMenu(bookingButtons());
}

void TrayItem::rebuildMenu(const QList<Button>& buttons)
{
    // m_menuBuilt is needed for the first call: an empty button list equals the initial
    // m_menuButtons, and the entries for opening and quitting would never be added.
    if (m_menuBuilt && buttons == m_menuButtons)
        return;
    m_menuBuilt = true;
    m_menuButtons = buttons;
    const QList<QAction*> old = m_menu->actions();
    for (QAction* action : old) {
        m_menu->removeAction(action);
        // Deleted later, because the refresh() at the end of book() can come here from the
        // triggered signal of one of these very actions.
        action->deleteLater();
    }
    m_bookingActions.clear();
    for (const Button& button : buttons) {
        QAction* action = m_menu->addAction(menuText(button.caption));
        // The entry keeps its own copy of the button and books what it showed, even if the home
        // screen's buttons have changed since.
        connect(action, &QAction::triggered, this, [this, button] { book(button); });
        m_bookingActions.append(action);
    }
    if (!buttons.isEmpty())
        m_menu->addSeparator();
    connect(m_menu->addAction(xtxFirst(kXtxTrayOpenQuit)), &QAction::triggered, this, &TrayItem::openWindow);
    connect(m_menu->addAction(xtxSecond(kXtxTrayOpenQuit)), &QAction::triggered, this, &TrayItem::quit);
}

// ---- Booking ----

int TrayItem::bookNamedLimitMs()
{
    // One server timeout is what bookNamed() may wait for login and buttons; the second and the 10
    // seconds are left for the booking. A timeout of 30000 ms gives 70000 ms.
    return 2 * Sercom::serverTimeoutMs() + 10000;
}

// The answer may be called before this returns, namely when nothing has to be waited for.
// Otherwise it comes from the timer, or from the destructor if the request is still waiting then.
void TrayItem::bookNamed(const QString& name, const SingleInstance::BookingAnswer& answer)
{
    HomescreenApps* apps = m_context.homeApps();
    Sercom* sercom = m_context.sercom();
    // A program just started (or reconnecting) books once it is logged in and the
    // server's buttons are there. Waited for from the event loop, not in a nested one: a
    // login exchange whose wait is below it could not end before it.
    // Logged in is not enough: the server's buttons come with a later reply.
    const bool ready = apps && sercom && sercom->isLoggedIn() && !bookingButtons().isEmpty();
    const bool locked = apps && apps->isLocked();
    // No waiting when the buttons are there, nor when the home screen is locked, where the request
    // is refused at once.
    const int limitMs = ready || locked ? 0 : Sercom::serverTimeoutMs();
    m_waitingBookings.append({name, answer, QDeadlineTimer(limitMs)});
    if (!m_waitingTimer.isActive())
        m_waitingTimer.start();
    // A deadline of 0 ms has already expired, so the request is dealt with now and not at the next
    // timer tick.
    if (limitMs == 0)
        takeWaitingBookings();
}

// A request stays in the list until the home screen is locked, the buttons are there after login,
// or its deadline has passed. A name that matches no button is therefore refused as soon as the
// buttons are known, not after the full wait.
void TrayItem::takeWaitingBookings()
{
    HomescreenApps* apps = m_context.homeApps();
    Sercom* sercom = m_context.sercom();
    const bool refused = apps && apps->isLocked();
    const bool loggedIn = sercom && sercom->isLoggedIn();
    for (int i = 0; i < m_waitingBookings.size();) {
        // A copy, since the entry is removed before its answer is used.
        const WaitingBooking waiting = m_waitingBookings.at(i);
        const Button button = refused || !apps ? Button() : namedButton(waiting.name);
        const bool listsThere = loggedIn && apps && !bookingButtons().isEmpty();
        if (!refused && !waiting.deadline.hasExpired() && !listsThere) {
            ++i;
            continue;
        }
        // Removed before booking: the timer can fire during the nested exchange and enter this
        // function again, which would book the same request twice.
        m_waitingBookings.removeAt(i);
        if (button.caption.isEmpty()) {
            SingleInstance::Booking booking;
            booking.text = apps && apps->isLocked() ? xtxSecond(kXtxBookingRefused)
                                                    : xtxFirst(kXtxBookingRefused).arg(waiting.name);
            showMessage(QGuiApplication::applicationDisplayName(), booking.text);
            waiting.answer(booking);
            continue;
        }
        // A booking runs nested exchanges: the list may change meanwhile.
        QPointer<TrayItem> self(this);
        const SingleInstance::Booking booking = book(button);
        // Answered before the check below: request and result are local copies, so the caller gets
        // its result even if this object was destroyed during the booking.
        waiting.answer(booking);
        if (!self)
            return;
        // Indexes from before the booking no longer hold. Starting over ends, because a request
        // was taken out to get here.
        i = 0;
    }
    if (m_waitingBookings.isEmpty())
        m_waitingTimer.stop();
}

// Runs one booking and reports it twice, as a notification and as the return value. The text set
// first stands for the cases where nothing ran: no home screen, another booking still running, or
// a press that was not carried out.
SingleInstance::Booking TrayItem::book(const Button& button)
{
    SingleInstance::Booking booking;
    booking.text = xtxFirst(kXtxBookingNotTaken);
    HomescreenApps* apps = m_context.homeApps();
    if (!apps || m_booking)
        return booking;
    QPointer<TrayItem> self(this);
    // While this is set, a second booking is turned away, the menu keeps its actions, and
    // eventFilter() collects server messages instead of showing them.
    m_booking = true;
    m_bookingMessages.clear();
    const HomescreenApps::Press press = apps->runButtonAction(button.caption, 'z', button.parameters);
    if (!self)
        return booking;
    // The reply's text may still wait in the queue; it belongs to this result.
    if (m_window)
        QCoreApplication::sendPostedEvents(m_window, EventTypes::ServerStatusMessage);
    if (!self)
        return booking;
    // Reset only after the posted messages were delivered; earlier, eventFilter() would have shown
    // them as notifications of their own.
    m_booking = false;
    const QStringList messages = m_bookingMessages;
    m_bookingMessages.clear();
    if (!press.ran)
        return booking;
    QString body = press.text.trimmed();
    // Other server messages meanwhile go with it: a second notification would replace it.
    for (const QString& message : messages) {
        // A text already contained is not repeated: "Booked 08:00" with the messages "Booked
        // 08:00" and "Note" becomes two lines, "Booked 08:00" and "Note".
        if (!message.isEmpty() && !body.contains(message))
            body += (body.isEmpty() ? QString() : QStringLiteral("\n")) + message;
    }
    if (press.result != 0 && body.isEmpty())
        body = ptxFirst(kPtxBookingSavedOffline);
    // Result 0 without a text: the user kept the booking back at the clock question.
    if (press.result != 0 || !body.isEmpty())
        showMessage(button.caption, body);
    // Catches up on the menu rebuild that was held back while m_booking was set, and shows a
    // changed queue count.
    refresh();
    // A result other than 0 means queued, with or without a text. With result 0 the text decides:
    // none is Refused, otherwise Booked.
    booking.status = press.result != 0 ? SingleInstance::Booking::Queued
        : body.isEmpty()               ? SingleInstance::Booking::Refused
                                       : SingleInstance::Booking::Booked;
    booking.text = body.isEmpty() ? xtxSecond(kXtxBookingNoAnswer) : button.caption + QStringLiteral(": ") + body;
    return booking;
}

void TrayItem::showMessage(const QString& summary, const QString& body)
{
    // A click on it opens the window.
    m_notifications->show(
        QLatin1String(kMessageSlot), summary, body, {QLatin1String(kDefaultAction), xtxFirst(kXtxTrayOpenQuit)});
}

// The reminder's one action books the leaving button, so without such a button no reminder is
// shown.
void TrayItem::onReminderDue(const QDateTime& since)
{
    const Button leaving = leavingButton();
    if (leaving.caption.isEmpty()) {
        logLine(QStringLiteral("Erinnerung fällig, aber der Server bietet keinen Gehen-Knopf"), 'D');
        return;
    }
    m_notifications->show(QLatin1String(kReminderSlot),
                          QGuiApplication::applicationDisplayName(),
                          xtxFirst(kXtxReminder).arg(since.toString(QStringLiteral("HH:mm")), leaving.caption),
                          {QLatin1String(kBookAction), xtxSecond(kXtxReminder).arg(leaving.caption)},
                          0);
}

void TrayItem::onNotificationAction(const QString& slot, const QString& action)
{
    if (slot == QLatin1String(kReminderSlot) && action == QLatin1String(kBookAction)) {
        // Closed first: the same action arriving again finds no notification to act on.
        m_notifications->close(slot);
        // Looked up again, as the server may have sent other buttons since the reminder appeared.
        // The result of book() can be dropped because it shows its own notification.
        const Button leaving = leavingButton();
        if (!leaving.caption.isEmpty())
            book(leaving);
        return;
    }
    if (action == QLatin1String(kDefaultAction))
        openWindow();
}

// ---- Window ----

void TrayItem::openWindow()
{
    if (!m_window)
        return;
    // Takes back what hideToTray() set: with the window on screen, closing it ends the program
    // again.
    QApplication::setQuitOnLastWindowClosed(true);
    // show() alone would leave a minimized window minimized.
    if (m_window->isMinimized())
        m_window->showNormal();
    else
        m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void TrayItem::quit()
{
    // Leaves the event loop directly. Closing the window instead could end in eventFilter() hiding
    // it to the tray.
    QCoreApplication::exit(0);
}

void TrayItem::hideToTray()
{
    // A dialog closed while the window is away must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);
    m_window->hide();
}

// Announces once per login how many queued bookings were sent. With 3 at login and 1 left at the
// status record, it reports 2 and sets the count to -1, so the button lists add nothing. If none
// has gone by then, the count is kept until the lists arrive, the last occasion.
void TrayItem::noteQueueAfterLogin(bool last)
{
    Buchung* buchung = m_context.buchung();
    if (m_queueAtLogin < 0 || !buchung)
        return;
    const int sent = m_queueAtLogin - buchung->queueCount();
    if (sent > 0) {
        showMessage(xtxFirst(kXtxQueueSent), xtxSecond(kXtxQueueSent).arg(sent));
        last = true;
    }
    if (last)
        m_queueAtLogin = -1;
}

// Sees the window's events before the window does. False lets the window handle them as well; true
// is returned just for a close that becomes hiding.
bool TrayItem::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window)
        return false;
    // The application's own event types are not values of the QEvent::Type enumeration, hence the
    // int.
    switch (int(event->type())) {
    case QEvent::Close:
        // Icon and host are both required, since the icon outlives its host and a window hidden
        // without one could not be reached.
        if (m_settings.closeToTray && m_icon && m_hostPresent) {
            // Ignoring the event tells Qt that the window was not closed; returning true keeps it
            // from the window's own close handling.
            event->ignore();
            hideToTray();
            return true;
        }
        break;
    case EventTypes::LoginSucceeded: {
        // The window offers the queue and sends it before it asks for the status record
        // and the button lists.
        Buchung* buchung = m_context.buchung();
        // -1 stands for nothing to announce, so a login with an empty queue stays silent.
        m_queueAtLogin = buchung && buchung->queueCount() > 0 ? buchung->queueCount() : -1;
        break;
    }
    case EventTypes::StatusRecord: {
        auto* data = dynamic_cast<EventData*>(event);
        // An event without a record clears the status, which turns the icon to absent and the
        // tooltip to offline.
        m_status = data ? data->record() : RecordPtr();
        m_reminder->setStatusRecord(m_status);
        // Checked straight after the new record is set, so a reminder already due does not wait
        // for a later check.
        m_reminder->check();
        noteQueueAfterLogin(false);
        scheduleRefresh();
        break;
    }
    case EventTypes::ButtonLists:
        // The login's lists come after the queue was offered (and perhaps sent).
        noteQueueAfterLogin(true);
        scheduleRefresh();
        break;
    case EventTypes::ServerStatusMessage: {
        auto* message = dynamic_cast<EventServerStatusMessage*>(event);
        // On the screen the status band shows it; a tray booking's result carries it.
        if (message && (m_window->isHidden() || m_window->isMinimized())) {
            if (m_booking)
                m_bookingMessages << message->text().trimmed();
            else
                showMessage(QGuiApplication::applicationDisplayName(), message->text());
        }
        break;
    }
    default:
        break;
    }
    return false;
}
