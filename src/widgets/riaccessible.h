#pragma once

class QAccessibleInterface;
class QObject;
class QString;

// Accessible interfaces for what Qt's own cannot describe: a widget embedded in a
// graphics scene is a window of its own, so a screen reader would find the table of
// RiTableWidget beside the main window instead of inside it; the drawer's entries would
// be mere texts. Installed when the application object is made, and again by the widgets
// that need it (install() puts the factory first in line).
namespace RiAccessible {

void install();

// The factory install() registers; public for tests.
QAccessibleInterface* factory(const QString& className, QObject* object);

} // namespace RiAccessible
