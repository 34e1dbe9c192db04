#pragma once

#include <QPointer>
#include <QStackedLayout>

class QPropertyAnimation;

// A stacked layout whose incoming page grows from a point on one edge to the full
// area when the page is switched through one of its two slots.
class RiAnimStackedLayout : public QStackedLayout
{
    Q_OBJECT

public:
    // Where the incoming page starts growing from.
    enum ANIMATION_STYLE
    {
        FROM_BOTTOM = 0,
        FROM_TOP = 1,
        FROM_LEFT = 2,
        FROM_RIGHT = 3,
    };

    explicit RiAnimStackedLayout(QWidget* parent);
    RiAnimStackedLayout();
    ~RiAnimStackedLayout() override;

    bool contains(QWidget* w) const;
    // Position of w among the pages; -1 when it is none of them.
    int widgetIndex(QWidget* w) const;

    // Length of every switch animation in milliseconds.
    int duration = 200;

public slots:
    // An index outside the pages does nothing.
    void setCurrentIndex(int index, RiAnimStackedLayout::ANIMATION_STYLE animStyle);
    // A widget that is not a page is not animated; the base class ignores it.
    void setCurrentWidget(QWidget* w, RiAnimStackedLayout::ANIMATION_STYLE animStyle);

private:
    void animate(QWidget* page, ANIMATION_STYLE animStyle);

    QPointer<QPropertyAnimation> m_animation;
};
