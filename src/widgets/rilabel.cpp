/*
 * Measures the time from press to release to tell a click from a long press, and paints the style
 * sheet background beneath the text. A press restarts the timer; the release compares elapsed()
 * with m_holdTime and emits either clicked or longPress. longHold comes from touch updates alone,
 * once per touch, and a longPress can still follow it.
 */
#include "widgets/rilabel.h"

#include <QEvent>
#include <QPainter>
#include <QStyleOption>

RiLabel::RiLabel(QWidget* parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("RiLabel"));
    setAttribute(Qt::WA_AcceptTouchEvents);
    // A release can arrive without a press, and elapsed() is undefined on a timer that was never
    // started.
    m_timer.start();
}

RiLabel::RiLabel(const QString& text, QWidget* parent)
    : RiLabel(parent)
{
    setText(text);
}

RiLabel::~RiLabel() = default;

// The clock gives a running reading, and m_clockStart is subtracted from it: 5000 at the press and
// 6200 at the release make 1200 ms. An empty function brings back the built-in timer.
void RiLabel::setClock(std::function<qint64()> elapsedMs)
{
    m_clock = std::move(elapsedMs);
    restartTimer();
}

qint64 RiLabel::elapsed() const
{
    return m_clock ? m_clock() - m_clockStart : m_timer.elapsed();
}

void RiLabel::restartTimer()
{
    if (m_clock)
        m_clockStart = m_clock();
    else
        m_timer.restart();
}

bool RiLabel::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::MouseButtonPress:
        m_holdFired = false;
        restartTimer();
        break;
    case QEvent::TouchBegin:
        m_holdFired = false;
        restartTimer();
        // Accepting the touch is what brings the updates and the end here at all;
        // otherwise Qt would only send mouse events made from it.
        e->accept();
        return true;
    case QEvent::MouseButtonRelease:
        if (elapsed() > m_holdTime)
            emit longPress();
        else
            emit clicked();
        break;
    case QEvent::TouchEnd:
        if (elapsed() > m_holdTime)
            emit longPress();
        else
            emit clicked();
        e->accept();
        return true;
    case QEvent::TouchUpdate:
        if (elapsed() > m_holdTime && !m_holdFired) {
            m_holdFired = true;
            emit longHold();
        }
        e->accept();
        return true;
    default:
        break;
    }
    return QLabel::event(e);
}

void RiLabel::paintEvent(QPaintEvent* e)
{
    // Background first, so that style sheet backgrounds and borders apply.
    QStyleOption opt;
    opt.initFrom(this);
    QPainter p(this);
    style()->drawPrimitive(QStyle::PE_Widget, &opt, &p, this);
    // Two painters must not be active on one widget, so this one ends before QLabel opens its own.
    p.end();
    QLabel::paintEvent(e);
}
