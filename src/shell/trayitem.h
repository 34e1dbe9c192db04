#pragma once

#include "platform/singleinstance.h"
#include "server/wire/records.h"
#include "shell/reminder.h"

#include <QDeadlineTimer>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

class AppContext;
class Notifications;
class QAction;
class QDBusServiceWatcher;
class QMenu;
class QSystemTrayIcon;

// The status-notifier item in the desktop's tray: the presence as icon and tooltip, the
// home screen's booking buttons, "Open" and "Quit" in its menu, and the notifications
// (server messages while the window is away, the sent queue, booking results and the
// leaving reminder). Qt answers only once per run whether a tray host exists, so the
// icon is created only after a host was seen on the session bus, and then at once when
// one appears later. It watches the main window's events; the window knows nothing of it.
class TrayItem : public QObject
{
    Q_OBJECT

public:
    enum IconState
    {
        Absent,
        Present,
        Waiting, // bookings in the offline queue
    };

    struct Button
    {
        QString caption;
        QString parameters;
        bool operator==(const Button& other) const
        {
            return caption == other.caption && parameters == other.parameters;
        }
    };

    // A child of the window; the owner deletes it before the window.
    explicit TrayItem(AppContext& context);
    ~TrayItem() override;

    bool hasHost() const { return m_hostPresent; }
    // True while the bus is being asked whether a host is registered.
    bool isCheckingHost() const { return m_hostQueryRunning; }
    // Null until a host was seen.
    QSystemTrayIcon* icon() const { return m_icon; }
    QMenu* menu() const { return m_menu; }
    Notifications* notifications() const { return m_notifications; }
    Reminder* reminder() const { return m_reminder; }
    IconState iconState() const { return m_iconState; }
    QString toolTip() const { return m_toolTip; }

    const DesktopSettings& settings() const { return m_settings; }
    void applySettings(const DesktopSettings& settings);

    // The home screen's booking buttons across its pages, each once.
    QList<Button> bookingButtons() const;
    // The going button: the first booking button whose booking code is 'E' (end), else
    // one captioned "Gehen"; an empty caption when the server offers none.
    Button leavingButton() const;
    // The coming button likewise: booking code 'B' (begin), else one captioned "Kommen".
    Button comingButton() const;
    // Books through the home screen's path; the result shows as a notification.
    SingleInstance::Booking book(const Button& button);
    // A booking a later start handed over (`--book`): "come" and "go" name the coming and
    // the going button, anything else a button's caption. A login on its way is waited
    // for (the server's time-out at most); without one the booking is queued, as a
    // click's would be. answer gets the outcome; at the tray's end, a refusal.
    void bookNamed(const QString& name, const SingleInstance::BookingAnswer& answer);
    // How long bookNamed takes at most: the login's wait, the booking's exchange, a margin.
    static int bookNamedLimitMs();

public slots:
    void openWindow();
    void quit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void checkHost();
    void onWatcherUnregistered();
    void onNotificationAction(const QString& slot, const QString& action);
    void onReminderDue(const QDateTime& since);

private:
    Button buttonWithCode(QChar code, const QString& caption) const;
    Button namedButton(const QString& name) const;
    // Books the waiting requests whose time has come: logged in with their button there,
    // the login refused, or the wait over.
    void takeWaitingBookings();
    void createIcon();
    void scheduleRefresh();
    void refresh();
    void rebuildMenu(const QList<Button>& buttons);
    void hideToTray();
    // The one notification for messages and results; each replaces the one before.
    void showMessage(const QString& summary, const QString& body);
    // "Queue sent" once the queue has shrunk since the login; last: stop following it.
    void noteQueueAfterLogin(bool last);

    AppContext& m_context;
    QPointer<QWidget> m_window;
    DesktopSettings m_settings;
    Notifications* m_notifications = nullptr;
    Reminder* m_reminder = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
    QSystemTrayIcon* m_icon = nullptr;
    QMenu* m_menu = nullptr;
    QList<QAction*> m_bookingActions;
    QList<Button> m_menuButtons;
    bool m_menuBuilt = false;
    QIcon m_icons[3];
    IconState m_iconState = Absent;
    QString m_toolTip;
    RecordPtr m_status;
    QTimer m_refreshTimer;
    bool m_hostPresent = false;
    bool m_hostQueryRunning = false;
    bool m_hostQueryAgain = false;
    bool m_booking = false;
    // Server messages that arrived away from the window while a tray booking ran.
    QStringList m_bookingMessages;
    struct WaitingBooking
    {
        QString name;
        SingleInstance::BookingAnswer answer;
        QDeadlineTimer deadline;
    };
    QList<WaitingBooking> m_waitingBookings;
    QTimer m_waitingTimer;
    // The queue length when the last login began; -1: no login is being followed.
    int m_queueAtLogin = -1;
};

// The tooltip: presence in words, the balance as the status band shows it and the
// waiting bookings, joined by " · ".
QString trayToolTip(const RecordPtr& status, int waiting);
