#include "widgets/rianimstackedlayout.h"

#include <QPropertyAnimation>
#include <QWidget>

RiAnimStackedLayout::RiAnimStackedLayout(QWidget* parent)
    : QStackedLayout(parent)
{ }

RiAnimStackedLayout::RiAnimStackedLayout()
    : QStackedLayout()
{ }

RiAnimStackedLayout::~RiAnimStackedLayout() = default;

bool RiAnimStackedLayout::contains(QWidget* w) const
{
    return widgetIndex(w) != -1;
}

int RiAnimStackedLayout::widgetIndex(QWidget* w) const
{
    for (int i = 0; i < count(); ++i) {
        QLayoutItem* item = itemAt(i);
        if (item && item->widget() == w)
            return i;
    }
    return -1;
}

void RiAnimStackedLayout::setCurrentIndex(int index, RiAnimStackedLayout::ANIMATION_STYLE animStyle)
{
    if (index < 0 || index >= count())
        return;
    if (QLayoutItem* item = itemAt(index)) {
        if (QWidget* page = item->widget())
            animate(page, animStyle);
    }
    QStackedLayout::setCurrentIndex(index);
}

void RiAnimStackedLayout::setCurrentWidget(QWidget* w, RiAnimStackedLayout::ANIMATION_STYLE animStyle)
{
    if (w && widgetIndex(w) != -1)
        animate(w, animStyle);
    QStackedLayout::setCurrentWidget(w);
}

void RiAnimStackedLayout::animate(QWidget* page, ANIMATION_STYLE animStyle)
{
    // A switch during a running animation would otherwise take the half-grown page's
    // rectangle as the full area and leave the new page that small.
    if (m_animation && m_animation->state() != QAbstractAnimation::Stopped) {
        QWidget* target = qobject_cast<QWidget*>(m_animation->targetObject());
        const QVariant end = m_animation->endValue();
        m_animation->stop();
        if (target && end.isValid())
            target->setGeometry(end.toRect());
    }

    const int index = widgetIndex(page);
    const int pages = count();
    // A single page has no positions to spread the starting points over.
    if (index < 0 || pages < 2)
        return;
    // The area is where the layout put the page shown now: inside the parent's margins,
    // not at its origin. A page never shown yet still has its initial size.
    QWidget* shown = currentWidget();
    const QRect r = shown ? shown->geometry() : page->geometry();
    const int step = r.width() / (pages - 1);

    QPoint start;
    switch (animStyle) {
    case FROM_BOTTOM:
        start = QPoint(index * step, r.height());
        break;
    case FROM_TOP:
        start = QPoint(index * step, 0);
        break;
    case FROM_LEFT:
        start = QPoint(0, r.height() / 2);
        break;
    case FROM_RIGHT:
        start = QPoint(r.width(), r.height() / 2);
        break;
    default:
        // Any other style switches without a visible animation.
        return;
    }
    // Owned by the page, so an animation still running when the page goes is freed too.
    auto* animation = new QPropertyAnimation(page, "geometry", page);
    animation->setDuration(duration);
    animation->setStartValue(QRect(r.topLeft() + start, QSize(0, 0)));
    animation->setEndValue(r);
    m_animation = animation;
    // The area may have changed while the page grew (a bar below it filled in the same
    // turn, the window was resized): the page ends where the layout puts it now. The
    // base layout keeps no geometry of its own to ask, so the layout is run again.
    connect(animation, &QAbstractAnimation::finished, this, [this] {
        QWidget* parent = parentWidget();
        QLayout* top = parent ? parent->layout() : nullptr;
        if (!top)
            return;
        top->invalidate();
        top->activate();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}
