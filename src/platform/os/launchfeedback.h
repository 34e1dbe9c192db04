#pragma once

#include <QByteArray>

class QWidget;

// The desktop launcher's side of a start. A launcher hands each start an id for its
// "starting" feedback (the busy cursor, a task bar entry): on X11 the startup-notification
// id in DESKTOP_STARTUP_ID, on Wayland an activation token in XDG_ACTIVATION_TOKEN. The
// feedback ends when the started program says so or at the desktop's time-out.

// This start's launch id, "x11 <id>" or "wayland <token>"; empty when none was given.
// Qt's X11 platform takes DESKTOP_STARTUP_ID out of the environment for itself; the
// environment the process was started with still has it.
QByteArray osLaunchId();

// A launch id as osLaunchId() gives it, one line; false for anything else.
bool osIsLaunchId(const QByteArray& id);

// After the window was brought forward for the launch id: on X11 it asks the window
// manager once more with the launcher's time (the id's "_TIME<n>"), so that focus-stealing
// prevention sees the user's click, not an older event of ours. Qt 5.15 offers no use of a
// Wayland activation token (its Wayland platform has no xdg-activation); there the
// window's own request is all. True when the request with the launcher's time was sent.
bool osActivateForLaunch(const QByteArray& id, QWidget* window);

// Ends the launcher's feedback for the launch id: on X11 the "remove" message of the
// startup-notification protocol on the root window. True when it was sent.
bool osEndLaunchFeedback(const QByteArray& id);
