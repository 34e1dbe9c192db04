#pragma once

#include <QString>

// Whether the phone client called name is installed.
//
// Linux: an installed desktop entry (a *.desktop file below $XDG_DATA_HOME/applications
// or one of $XDG_DATA_DIRS/*/applications) whose [Desktop Entry] Name= is name and
// which is not marked Hidden=true.
// Windows: a value called name under HKEY_LOCAL_MACHINE\SOFTWARE\RegisteredApplications
// (RegOpenKeyExW / RegQueryValueExW / RegCloseKey); the key opened and the value exists.
bool osPhoneClientRegistered(const QString& name);
