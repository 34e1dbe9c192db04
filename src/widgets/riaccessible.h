#pragma once

class QAccessibleInterface;
class QObject;
class QString;

// Accessible interfaces for what Qt's own cannot describe: a widget embedded in a
// graphics scene is a window of its own, so a screen reader would find the table of
// RiTableWidget beside the main window instead of inside it. Installed when the
// application object is made; install() may be called again at no cost.
namespace RiAccessible {

void install();

// The factory install() registers; public for tests.
QAccessibleInterface* factory(const QString& className, QObject* object);

} // namespace RiAccessible
