/*
 * Stacks rows into a card and reports presses on their labels through one signal, clicked. A mouse
 * click comes from the label's own signal by way of onClick; a key release is caught by the event
 * filter and goes through activate, which first checks that the label has an action and belongs to
 * this card. Both labels of an entry carry the same "actionID", so the receiver can read it from
 * whichever one it is given. A batch sets cards in a column and follows their visibility.
 */
#include "widgets/ricardview.h"

#include "widgets/riaccessible.h"
#include "widgets/rilabel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOption>
#include <QVBoxLayout>

RiCardView::RiCardView(QWidget* parent)
    : QWidget(parent)
{
    RiAccessible::install();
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
    // The spacer stays below the last row and takes the spare height. With m_rows at 2, the layout
    // goes to row 2 and the spacer to row 3.
    m_grid->removeWidget(m_spacer);
    m_grid->addLayout(layout, m_rows, 0, 1, m_columnSpan);
    ++m_rows;
    m_grid->addWidget(m_spacer, m_rows, 0, 1, m_columnSpan);
}

void RiCardView::addEntry(const QString& label, const QString& value, int actionID)
{
    // Made as the card's children: their accessible interfaces are decided as they are made.
    auto* name = new RiLabel(label, this);
    name->setProperty("Bold", QStringLiteral("true"));
    name->setProperty("actionID", actionID);
    auto* text = new RiLabel(value, this);
    text->setProperty("actionID", actionID);
    if (hasAction(text)) {
        // A value that does something (a number to call) is reached by the keyboard too;
        // without a text control the label leaves the presses to its own handling.
        // (In this order: the interaction flags set a focus policy of their own.)
        text->setTextInteractionFlags(Qt::NoTextInteraction);
        text->setFocusPolicy(Qt::TabFocus);
        text->installEventFilter(this);
    }

    auto* row = new QHBoxLayout;
    row->addWidget(name);
    row->addWidget(text);
    appendRow(row);

    // Connected even for an actionID of -1: onClick does not check it, so the receiver must.
    connect(name, &RiLabel::clicked, this, &RiCardView::onClick);
    connect(text, &RiLabel::clicked, this, &RiCardView::onClick);
}

void RiCardView::addLayout(QLayout* layout)
{
    appendRow(layout);
}

int RiCardView::itemCount() const
{
    // Counts the spacer too: a new card gives 1, a card with three rows 4. The spacer is the last
    // item.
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

bool RiCardView::hasAction(const QObject* label)
{
    bool ok = false;
    const int id = label ? label->property("actionID").toInt(&ok) : -1;
    // A null label or one without the property leaves ok false. An id of 0 counts as an action.
    return ok && id != -1;
}

void RiCardView::activate(QObject* label)
{
    if (hasAction(label) && isAncestorOf(qobject_cast<QWidget*>(label)))
        emit clicked(label);
}

bool RiCardView::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(e);
        // A held key sends repeated releases; skipping them makes one press one click.
        if (!key->isAutoRepeat()
            && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space)) {
            activate(watched);
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void RiCardView::onClick()
{
    // sender() is only set while a signal is being delivered, so this must not be called directly.
    emit clicked(sender());
}

void RiCardView::paintEvent(QPaintEvent* e)
{
    QStyleOption opt;
    opt.initFrom(this);
    QPainter p(this);
    // A plain QWidget subclass does not paint its style sheet background unless it draws this
    // itself.
    style()->drawPrimitive(QStyle::PE_Widget, &opt, &p, this);
    p.end();
    QWidget::paintEvent(e);
}

RiCardBatch::RiCardBatch(int spacing, QWidget* parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(spacing);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
}

RiCardBatch::~RiCardBatch() = default;

void RiCardBatch::addCard(RiCardView* card)
{
    // The list keeps plain pointers and never drops one, so a card must live as long as
    // followCards() may run.
    m_cards.append(card);
    m_layout->addWidget(card);
}

void RiCardBatch::followCards()
{
    bool shown = false;
    for (const RiCardView* card : qAsConst(m_cards)) {
        // Not isVisible(): inside a hidden batch that is false for every card, and the batch could
        // never come back.
        if (!card->isHidden()) {
            shown = true;
            break;
        }
    }
    if (isHidden() == shown)
        setVisible(shown);
}
