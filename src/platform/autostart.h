#pragma once

#include <QString>

// Starting with the session: the XDG autostart entry
// $XDG_CONFIG_HOME/autostart/<application id>.desktop. Its existence is the state.
namespace Autostart {

// The reverse-DNS application id: the desktop file name the program set, else the one
// derived from the organisation domain and the application name.
QString applicationId();
QString entryPath();
bool isEnabled();
// Writes or removes the entry; false with a reason in *error when that failed.
bool setEnabled(bool enabled, QString* error = nullptr);
// The entry's text for the running program.
QByteArray entryText();

} // namespace Autostart
