/*
 * Loads and saves the desktop settings, one store value per field. Loading starts from the
 * struct's defaults and takes over mode, time and hours only when the stored value passes its
 * check, so one bad value does not affect the others.
 */
#include "data/desktopsettings.h"

#include <QSettings>

namespace {

const char kCloseToTrayKey[] = "rt750_desktop_close_to_tray";
const char kReminderModeKey[] = "rt750_desktop_reminder_mode";
const char kReminderTimeKey[] = "rt750_desktop_reminder_time";
const char kReminderHoursKey[] = "rt750_desktop_reminder_hours";
const char kTimeFormat[] = "HH:mm";

} // namespace

DesktopSettings DesktopSettings::load()
{
    DesktopSettings s;
    const QSettings store;
    s.closeToTray = store.value(QLatin1String(kCloseToTrayKey), false).toBool();
    bool ok = false;
    const int mode = store.value(QLatin1String(kReminderModeKey)).toInt(&ok);
    if (ok && mode >= ReminderOff && mode <= ReminderAfterHours)
        s.reminderMode = mode;
    const QTime time
        = QTime::fromString(store.value(QLatin1String(kReminderTimeKey)).toString(), QLatin1String(kTimeFormat));
    if (time.isValid())
        s.reminderTime = time;
    // toInt sets ok afresh, so a bad mode does not carry over to the hours.
    const int hours = store.value(QLatin1String(kReminderHoursKey)).toInt(&ok);
    if (ok && hours >= 1 && hours <= 24)
        s.reminderHours = hours;
    return s;
}

void DesktopSettings::save() const
{
    QSettings store;
    store.setValue(QLatin1String(kCloseToTrayKey), closeToTray);
    store.setValue(QLatin1String(kReminderModeKey), reminderMode);
    // Seconds are lost: 17:00:30 comes back as 17:00. An invalid time becomes empty text, which
    // load replaces by the default.
    store.setValue(QLatin1String(kReminderTimeKey), reminderTime.toString(QLatin1String(kTimeFormat)));
    store.setValue(QLatin1String(kReminderHoursKey), reminderHours);
}
