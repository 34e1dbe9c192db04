#pragma once

#include <QEvent>
#include <QObject>

namespace rt750test {

// As an event filter: counts the key presses and releases a widget is given itself.
class KeyCounter : public QObject
{
public:
    int presses = 0;
    int releases = 0;

    void reset() { presses = releases = 0; }

    bool eventFilter(QObject*, QEvent* e) override
    {
        presses += e->type() == QEvent::KeyPress ? 1 : 0;
        releases += e->type() == QEvent::KeyRelease ? 1 : 0;
        return false;
    }
};

} // namespace rt750test
