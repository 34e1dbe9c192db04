#pragma once

class QAccessibleInterface;
class QObject;
class QString;
class QWidget;

// Accessible interfaces for what Qt's own cannot describe: a widget embedded in a
// graphics scene is a window of its own, so a screen reader would find the table of
// RiTableWidget beside the main window instead of inside it; the drawer's entries would
// be mere texts. Installed when the application object is made, and again by the widgets
// that need it (install() puts the factory first in line).
namespace RiAccessible {

void install();

// The factory install() registers; public for tests.
QAccessibleInterface* factory(const QString& className, QObject* object);

// Says text to a screen reader once, as an alert of source's window: for what happens
// without moving the focus (a result, a message, a new status). The words are those the
// screen shows; the alert itself takes no room on the screen.
void announce(QWidget* source, const QString& text);
// The last text announce() said in window; empty before the first. For tests.
QString lastAnnouncement(const QWidget* window);

// A page has just been shown: the keyboard focus goes to its first control in the tab
// order, or to title when it has none, so that a screen reader reads where the user is.
void focusPage(QWidget* page, QWidget* title);
// The control focusPage() gives the focus to; null when the page has none.
QWidget* firstControl(QWidget* page);

} // namespace RiAccessible
