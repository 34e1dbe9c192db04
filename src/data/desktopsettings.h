#pragma once

#include <QTime>

// The desktop settings: plain values of their own in the settings store, beside the
// settings record (whose stream layout they leave alone): "rt750_desktop_close_to_tray"
// (bool), "rt750_desktop_reminder_mode" (int, the mode), "rt750_desktop_reminder_time"
// ("HH:mm") and "rt750_desktop_reminder_hours" (int, 1 to 24).
struct DesktopSettings
{
    enum ReminderMode
    {
        ReminderOff = 0,
        ReminderAtTime = 1,
        ReminderAfterHours = 2,
    };

    bool closeToTray = false;
    int reminderMode = ReminderOff;
    QTime reminderTime = QTime(17, 0);
    int reminderHours = 9; // 1 ... 24

    // Absent or unreadable values give the defaults above.
    static DesktopSettings load();
    void save() const;
};
