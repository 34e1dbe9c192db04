#include "widgets/rikeypress.h"

#include <QKeyEvent>

void RiKeyPress::see(const QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        m_pressed.insert(static_cast<const QKeyEvent*>(event)->key());
        break;
    case QEvent::WindowDeactivate:
        m_pressed.clear();
        break;
    default:
        break;
    }
}

bool RiKeyPress::takeRelease(const QKeyEvent* event)
{
    if (event->type() != QEvent::KeyRelease || event->isAutoRepeat())
        return false;
    return m_pressed.remove(event->key());
}
