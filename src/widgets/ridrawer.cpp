#include "widgets/ridrawer.h"

#include "widgets/riaccessible.h"
#include "widgets/rilabel.h"

#include <QApplication>
#include <QColor>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QStyle>
#include <QStyleOption>
#include <QVBoxLayout>

#include <algorithm>

const char* const RiDrawer::propertyName = "DRAWER_PROPERTY_TYPE";

namespace {

const int kIconMarker = 1;
const int kTextMarker = 2;
const int kDragDistance = 10;
const int kDefaultRowHeight = 50;
// Room the list leaves above the footer when it has to scroll.
const int kListReserve = 40;
const int kZoneSlack = 19;

double orTitleBarHeight(double h)
{
    return h == 0 ? QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight) : h;
}

// At least what the band's or row's content needs with the current font and icon size
// (a desktop that scales only its fonts makes the text taller than the given height).
int fittingHeight(const QWidget* w, double h)
{
    return std::max(int(h), w->minimumSizeHint().height());
}

// The icon drawn for the screen the drawer is on: at its device pixels, not enlarged
// from the logical size.
QPixmap iconPixmap(const QImage& icon, const QSize& size, qreal ratio)
{
    QPixmap pixmap = QPixmap::fromImage(icon.scaled(
        size * ratio, Qt::IgnoreAspectRatio, ratio == 1.0 ? Qt::FastTransformation : Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

// Before the first layout pass the geometry is not yet there; a fixed height or the
// size hint is what the layout will give.
int layoutHeight(const QWidget* w)
{
    if (w->minimumHeight() == w->maximumHeight())
        return w->maximumHeight();
    return w->sizeHint().height();
}

QFrame* newSeparator(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Raised);
    return line;
}

RiLabel* newTextLabel(const QString& text, QWidget* parent)
{
    auto* label = new RiLabel(text, parent);
    label->setProperty("highlightTextfield", true);
    label->setProperty(RiDrawer::propertyName, kTextMarker);
    return label;
}

void setProperties(QWidget* w, const RiDrawer::Properties& properties)
{
    for (const auto& p : properties)
        w->setProperty(p.first.toLatin1().constData(), p.second);
}

} // namespace

RiDrawer::RiDrawer(QWidget* parent, double headerHeight, double itemHeight, double footerHeight)
    : QWidget(parent)
    , m_headerHeight(orTitleBarHeight(headerHeight))
    , m_itemHeight(orTitleBarHeight(itemHeight))
    , m_footerHeight(orTitleBarHeight(footerHeight))
{
    // A child laid over its window's content: where the window system places top-level
    // windows itself (Wayland) a window of its own would open anywhere. Unlike a window it
    // gets no background of its own, and the page below must not show through.
    setAutoFillBackground(true);
    // Closed until the caller opens it; a child would otherwise come up with its parent.
    hide();
    RiAccessible::install();
    m_header = new QWidget(this);
    m_headerLayout = new QHBoxLayout(m_header);
    // The labels centre their text: the band's whole height is theirs, so that a larger
    // font still fits the band's height.
    m_headerLayout->setContentsMargins(
        m_headerLayout->contentsMargins().left(), 0, m_headerLayout->contentsMargins().right(), 0);
    if (m_headerHeight != 0)
        m_header->setFixedHeight(fittingHeight(m_header, m_headerHeight));

    m_separator1 = newSeparator(this);

    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->horizontalScrollBar()->setEnabled(false);
    m_scrollArea->setWidgetResizable(true);
    // The keyboard goes from entry to entry; the area around them is no stop of its own.
    m_scrollArea->setFocusPolicy(Qt::NoFocus);
    // QScroller reads the primary screen's density and crashes without one.
    if (QGuiApplication::primaryScreen())
        QScroller::grabGesture(m_scrollArea->viewport(), QScroller::TouchGesture);

    m_content = new QWidget(m_scrollArea);
    m_content->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(0);
    m_contentLayout->setAlignment(Qt::AlignTop);
    m_scrollArea->setWidget(m_content);

    m_separator2 = newSeparator(this);

    m_footer = new QWidget(this);
    m_footerLayout = new QHBoxLayout(m_footer);
    m_footerLayout->setContentsMargins(
        m_footerLayout->contentsMargins().left(), 0, m_footerLayout->contentsMargins().right(), 0);
    if (m_footerHeight != 0)
        m_footer->setFixedHeight(fittingHeight(m_footer, m_footerHeight));

    // The hit-test adds up the bands' heights; gaps between them would shift every zone.
    m_mainLayout = new QVBoxLayout(this);
    // One pixel on the right keeps the edge line painted beside the list as well.
    m_mainLayout->setContentsMargins(0, 0, 1, 0);
    m_mainLayout->setSpacing(0);
    m_mainLayout->addWidget(m_header, 0);
    m_mainLayout->addWidget(m_separator1, 0);
    m_mainLayout->addWidget(m_scrollArea, 999, Qt::AlignTop);
    m_mainLayout->addWidget(m_separator2, 0);
    m_mainLayout->addWidget(m_footer, 0);
}

// The bands and labels are children; they go with the drawer.
RiDrawer::~RiDrawer() = default;

void RiDrawer::addHeaderLabel(const QString& text)
{
    RiLabel* label = newTextLabel(text, m_header);
    label->setAlignment(Qt::AlignCenter);
    m_headerLayout->addWidget(label, 0);
    m_headerLabels.append(label);
    if (m_headerHeight != 0)
        m_header->setFixedHeight(fittingHeight(m_header, m_headerHeight));
}

void RiDrawer::addFooterLabel(const QString& text)
{
    RiLabel* label = newTextLabel(text, m_footer);
    label->setAlignment(Qt::AlignCenter);
    m_footerLayout->addWidget(label, 0);
    m_footerLabels.append(label);
    if (m_footerHeight != 0)
        m_footer->setFixedHeight(fittingHeight(m_footer, m_footerHeight));
}

QList<QWidget*> RiDrawer::focusableItems() const
{
    QList<QWidget*> labels;
    for (QWidget* w : m_items) {
        if (w->property(propertyName).toInt() == kTextMarker)
            labels.append(w);
    }
    return labels;
}

void RiDrawer::setReturnFocus(QWidget* w)
{
    m_returnFocus = w;
}

void RiDrawer::activateItem(QWidget* w)
{
    if (w && m_items.contains(w))
        emit contentClick(w);
}

bool RiDrawer::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::KeyPress && m_items.contains(static_cast<QWidget*>(watched)))
        return keyPress(static_cast<QKeyEvent*>(e));
    return QWidget::eventFilter(watched, e);
}

bool RiDrawer::keyPress(QKeyEvent* e)
{
    const QList<QWidget*> labels = focusableItems();
    const int current = labels.indexOf(focusWidget());
    switch (e->key()) {
    case Qt::Key_Down:
    case Qt::Key_Up: {
        if (labels.isEmpty())
            return false;
        const int step = e->key() == Qt::Key_Down ? 1 : -1;
        const int next = current < 0 ? 0 : (current + step + labels.size()) % labels.size();
        labels.at(next)->setFocus(Qt::TabFocusReason);
        m_scrollArea->ensureWidgetVisible(labels.at(next));
        return true;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (current < 0 || e->isAutoRepeat())
            return false;
        activateItem(labels.at(current));
        return true;
    case Qt::Key_Escape:
        close();
        return true;
    default:
        return false;
    }
}

QWidget* RiDrawer::addItem(const QImage& icon, const QSize& iconSize, const QString& text, const Properties& properties)
{
    auto* row = new QWidget(m_content);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(10, 0, 10, 0);

    if (!icon.isNull()) {
        auto* iconLabel = new RiLabel(row);
        m_icons.insert(iconLabel, {icon, iconSize});
        iconLabel->setPixmap(iconPixmap(icon, iconSize, devicePixelRatioF()));
        iconLabel->setProperty(propertyName, kIconMarker);
        setProperties(iconLabel, properties);
        rowLayout->addWidget(iconLabel, 0, Qt::AlignLeft);
        rowLayout->addSpacing(20);
        m_items.append(iconLabel);
    }

    RiLabel* textLabel = newTextLabel(text, row);
    // Reached by the keyboard; with the focus a label would take the presses for its
    // text control unless it has none, and the drawer's hit-test would not see them.
    // (In this order: the interaction flags set a focus policy of their own.)
    textLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    textLabel->setFocusPolicy(Qt::TabFocus);
    textLabel->setProperty("Focusable", true);
    textLabel->installEventFilter(this);
    setProperties(textLabel, properties);
    m_items.append(textLabel);
    rowLayout->addWidget(textLabel, 1, Qt::AlignLeft);

    row->setFixedHeight(fittingHeight(row, m_itemHeight != 0 ? m_itemHeight : kDefaultRowHeight));
    m_contentLayout->addWidget(row, 0);
    // Shown at once, so that the list's height counts it (the layout would only queue it).
    row->show();
    m_items.append(row);
    fitList();
    return row;
}

void RiDrawer::setItemIcon(QWidget* iconLabel, const QImage& icon)
{
    auto* label = qobject_cast<QLabel*>(iconLabel);
    if (!label || !m_icons.contains(label))
        return;
    m_icons[label].image = icon;
    label->setPixmap(iconPixmap(icon, m_icons.value(label).size, devicePixelRatioF()));
}

void RiDrawer::redrawIcons()
{
    for (auto it = m_icons.cbegin(); it != m_icons.cend(); ++it)
        it.key()->setPixmap(iconPixmap(it.value().image, it.value().size, devicePixelRatioF()));
}

// The heights asked for, raised where the content needs more.
void RiDrawer::fitHeights()
{
    if (m_headerHeight != 0)
        m_header->setFixedHeight(fittingHeight(m_header, m_headerHeight));
    if (m_footerHeight != 0)
        m_footer->setFixedHeight(fittingHeight(m_footer, m_footerHeight));
    for (int i = 0; i < m_contentLayout->count(); ++i) {
        if (QWidget* w = m_contentLayout->itemAt(i)->widget())
            w->setFixedHeight(m_itemHeight != 0 ? fittingHeight(w, m_itemHeight) : 0);
    }
    fitList();
}

void RiDrawer::clearList(QList<QWidget*>& list)
{
    for (QWidget* w : qAsConst(list)) {
        m_icons.remove(qobject_cast<QLabel*>(w));
        w->disconnect();
        // Out of the layout and the hit-test now, not only when the deletion runs.
        w->hide();
        w->deleteLater();
    }
    list.clear();
}

void RiDrawer::clearHeader()
{
    clearList(m_headerLabels);
}

void RiDrawer::clearItems()
{
    clearList(m_items);
    fitList();
}

void RiDrawer::clearFooter()
{
    clearList(m_footerLabels);
}

void RiDrawer::setHeaderHeight(double h)
{
    m_headerHeight = h;
    if (h != 0)
        m_header->setFixedHeight(fittingHeight(m_header, h));
    fitList();
}

void RiDrawer::setFooterHeight(double h)
{
    m_footerHeight = h;
    if (h != 0)
        m_footer->setFixedHeight(fittingHeight(m_footer, h));
    fitList();
}

void RiDrawer::setItemHeight(double h)
{
    m_itemHeight = h;
    // 0 hides the rows; any other height is raised to what a row's text and icon need.
    for (int i = 0; i < m_contentLayout->count(); ++i) {
        if (QWidget* w = m_contentLayout->itemAt(i)->widget())
            w->setFixedHeight(h != 0 ? fittingHeight(w, h) : 0);
    }
    fitList();
}

// As tall as the content, and where that does not fit, the space the bands leave.
void RiDrawer::fitList()
{
    const int spaceLeft = height() - layoutHeight(m_header) - layoutHeight(m_separator1) - layoutHeight(m_separator2)
        - layoutHeight(m_footer) - kListReserve;
    const int contentHeight = m_content->sizeHint().height();
    m_scrollArea->setFixedHeight(qMax(0, qMin(contentHeight, spaceLeft)));
}

bool RiDrawer::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::Resize:
        fitList();
        break;
    case QEvent::ScreenChangeInternal:
        redrawIcons();
        break;
    case QEvent::FontChange:
    case QEvent::StyleChange:
        fitHeights();
        break;
    case QEvent::KeyPress:
        if (keyPress(static_cast<QKeyEvent*>(e)))
            return true;
        break;
    case QEvent::Show:
        // The keyboard starts at the first entry. Asked of the window: the drawer's own
        // focusWidget() still names the entry it held when it closed, while the focus went
        // elsewhere in the window since.
        if (!isAncestorOf(window()->focusWidget()) && !focusableItems().isEmpty())
            focusableItems().first()->setFocus(Qt::OtherFocusReason);
        break;
    case QEvent::Hide:
        // Back to the opener before Qt hands the focus to whatever follows in the tab order;
        // a page the choice shows takes it from there. Asked of the window, so that it also
        // holds while a dialog has the activation.
        if (m_returnFocus && isAncestorOf(window()->focusWidget()) && m_returnFocus->isVisible())
            m_returnFocus->setFocus(Qt::OtherFocusReason);
        break;
    default:
        break;
    }
    return QWidget::event(e);
}

void RiDrawer::mousePressEvent(QMouseEvent* e)
{
    m_pressPos = e->pos();
    emit clicked();
}

void RiDrawer::mouseMoveEvent(QMouseEvent* e)
{
    if ((e->pos() - m_pressPos).manhattanLength() > kDragDistance)
        m_moved = true;
}

void RiDrawer::mouseReleaseEvent(QMouseEvent* e)
{
    const bool wasMoved = m_moved;
    m_moved = false;
    if (wasMoved)
        return;

    Band band = Band::None;
    QWidget* target = hitTest(e->pos(), &band);
    switch (band) {
    case Band::Header:
        emit headerClick(target);
        break;
    case Band::Content:
        emit contentClick(target);
        break;
    case Band::Footer:
        emit footerClick(target);
        break;
    case Band::None:
        break;
    }
}

QWidget* RiDrawer::bandLabelAt(const QList<QWidget*>& labels, const QWidget* band, const QPoint& pos) const
{
    const int top = band->y();
    for (QWidget* label : labels) {
        QRect zone(0, top, band->width() + 20, 0);
        zone.setBottom(top + label->y() + label->height() + kZoneSlack);
        // A header zone reaching into the list would swallow the first item.
        if (band == m_header)
            zone.setBottom(qMin(zone.bottom(), m_separator1->y() + m_separator1->height()));
        if (zone.contains(pos, true))
            return label;
    }
    return nullptr;
}

QWidget* RiDrawer::itemAt(const QPoint& pos) const
{
    const int listTop = m_separator1->y() + m_separator1->height();
    const int scrolled = m_scrollArea->verticalScrollBar()->value();
    // Above the list only rows scrolled out of sight could match.
    if (pos.y() <= listTop)
        return nullptr;
    for (QWidget* e : m_items) {
        if (pos.y() > listTop + m_scrollArea->height())
            return nullptr;
        const QPoint q(pos.x(), pos.y() - (listTop - scrolled));
        QRect zone = e->geometry();
        if (e->objectName() == QLatin1String("RiLabel")) {
            const QWidget* row = e->parentWidget();
            zone.setTop(row->y());
            zone.setHeight(row->height());
        } else {
            zone.setWidth(m_content->width());
        }
        if (!zone.contains(q, true))
            continue;
        const QObjectList& children = e->children();
        for (int i = children.size() - 1; i >= 0; --i) {
            auto* child = qobject_cast<QWidget*>(children.at(i));
            if (!child || child->objectName() != QLatin1String("RiLabel"))
                continue;
            if (QRect(child->x(), zone.top(), zone.width(), zone.height()).contains(q, true))
                return child;
        }
        return e;
    }
    return nullptr;
}

QWidget* RiDrawer::hitTest(const QPoint& pos, Band* band) const
{
    Band found = Band::None;
    QWidget* target = bandLabelAt(m_headerLabels, m_header, pos);
    if (target) {
        found = Band::Header;
    } else if ((target = itemAt(pos))) {
        found = Band::Content;
    } else if ((target = bandLabelAt(m_footerLabels, m_footer, pos))) {
        found = Band::Footer;
    }
    if (band)
        *band = found;
    return target;
}

void RiDrawer::paintEvent(QPaintEvent* e)
{
    Q_UNUSED(e)
    if (m_content->maximumWidth() != width())
        m_content->setMaximumWidth(width());
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    // A line at the right edge parts the drawer from the page beneath of the same colour.
    QColor line = palette().color(QPalette::WindowText);
    line.setAlpha(90);
    painter.setPen(line);
    painter.drawLine(width() - 1, 0, width() - 1, height() - 1);
}
