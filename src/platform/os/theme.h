#pragma once

#include <functional>

class QDBusConnection;
class QObject;

// True when the desktop prefers a dark application theme. Asks the settings portal
// on the session bus for "org.freedesktop.appearance" / "color-scheme" (1 means dark)
// and waits a short time only; light when nothing answers or no session bus exists.
bool osPrefersDarkTheme();

// The same question on the given bus connection.
bool osPrefersDarkTheme(const QDBusConnection& bus);

// Calls changed (in the GUI thread) whenever the desktop's colour-scheme preference
// changes, for as long as context lives. Does nothing without a session bus.
void osWatchThemeChanges(QObject* context, std::function<void()> changed);

// The same on the given bus connection.
void osWatchThemeChanges(const QDBusConnection& bus, QObject* context, std::function<void()> changed);
