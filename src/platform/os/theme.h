#pragma once

class QDBusConnection;

// True when the desktop prefers a dark application theme. Asks the settings portal
// on the session bus for "org.freedesktop.appearance" / "color-scheme" (1 means dark)
// and waits a short time only; light when nothing answers or no session bus exists.
bool osPrefersDarkTheme();

// The same question on the given bus connection.
bool osPrefersDarkTheme(const QDBusConnection& bus);
