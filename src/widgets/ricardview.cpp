#include "widgets/ricardview.h"

#include "widgets/rilabel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QStyleOption>

RiCardView::RiCardView(QWidget* parent)
    : QWidget(parent)
{
    m_spacer = new QWidget(this);
    m_spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_grid = new QGridLayout(this);
    m_grid->addWidget(m_spacer, 0, 0, 1, m_columnSpan);
    setLayout(m_grid);
    setProperty("CardView", QStringLiteral("true"));
}

// The grid, its labels and the spacer go with the card as its layout and children.
RiCardView::~RiCardView() = default;

void RiCardView::appendRow(QLayout* layout)
{
    m_grid->removeWidget(m_spacer);
    m_grid->addLayout(layout, m_rows, 0, 1, m_columnSpan);
    ++m_rows;
    m_grid->addWidget(m_spacer, m_rows, 0, 1, m_columnSpan);
}

void RiCardView::addEntry(const QString& label, const QString& value, int actionID)
{
    auto* name = new RiLabel(label);
    name->setProperty("Bold", QStringLiteral("true"));
    name->setProperty("actionID", actionID);
    auto* text = new RiLabel(value);
    text->setProperty("actionID", actionID);

    auto* row = new QHBoxLayout;
    row->addWidget(name);
    row->addWidget(text);
    appendRow(row);

    connect(name, &RiLabel::clicked, this, &RiCardView::onClick);
    connect(text, &RiLabel::clicked, this, &RiCardView::onClick);
}

void RiCardView::addLayout(QLayout* layout)
{
    appendRow(layout);
}

int RiCardView::itemCount() const
{
    return m_grid->count();
}

QLayoutItem* RiCardView::itemAt(int index) const
{
    return m_grid->itemAt(index);
}

void RiCardView::setMinimumPolicy(bool on)
{
    const QSizePolicy::Policy p = on ? QSizePolicy::Minimum : QSizePolicy::Preferred;
    setSizePolicy(p, p);
}

void RiCardView::onClick()
{
    emit clicked(sender());
}

void RiCardView::paintEvent(QPaintEvent* e)
{
    QStyleOption opt;
    opt.initFrom(this);
    QPainter p(this);
    style()->drawPrimitive(QStyle::PE_Widget, &opt, &p, this);
    p.end();
    QWidget::paintEvent(e);
}
