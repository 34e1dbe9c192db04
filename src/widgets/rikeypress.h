#pragma once

#include <QSet>

class QEvent;
class QKeyEvent;

// Keys that act on their release act only where their press was seen, as QAbstractButton
// does with isDown(). A dialog, popup or drawer that a press closed leaves the release to
// whatever has the focus below it; that release must do nothing there.
class RiKeyPress
{
public:
    // Feed every event the owner sees: remembers key presses, forgets them all when the
    // window loses activation (the press's release then goes to another window).
    void see(const QEvent* event);
    // True for the final release of a key whose press was seen, and forgets that press.
    // A repeated release (a key held down) keeps it for the final one.
    bool takeRelease(const QKeyEvent* event);
    void forget() { m_pressed.clear(); }

private:
    QSet<int> m_pressed;
};
