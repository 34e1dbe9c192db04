#include "widgets/ritablewidget.h"

#include "widgets/riaccessible.h"

#include "core/protocollog.h"

#include <QEvent>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QHeaderView>
#include <QScroller>
#include <QScrollerProperties>
#include <QSettings>
#include <QTableWidget>
#include <QTouchEvent>
#include <QWheelEvent>

#include <cmath>

const char* RiTableWidget::zoomKey = "libqt_ritablewidget_zoom";

namespace {

// Nearest integer, halves going upward.
int roundHalfUp(double v)
{
    // 2.5 gives 3 and -2.5 gives -2, where std::round would give -3.
    return static_cast<int>(std::floor(v + 0.5));
}

double boundedZoom(double z)
{
    return qBound(RiTableWidget::minimumZoom, z, RiTableWidget::maximumZoom);
}

// A stored factor that is not a usable number reads as 1; one outside the bounds reads as
// the nearer bound.
double sanitizedZoom(const QVariant& stored)
{
    bool ok = false;
    const double z = stored.toDouble(&ok);
    if (!ok || !std::isfinite(z) || z <= 0)
        return 1.0;
    return boundedZoom(z);
}

} // namespace

RiTableWidget::RiTableWidget(QWidget* parent)
    : QGraphicsView(parent)
{
    setAttribute(Qt::WA_AcceptTouchEvents);
    m_zoom = sanitizedZoom(QSettings().value(QLatin1String(zoomKey), 1.0));

    QScrollerProperties props;
    props.setScrollMetric(QScrollerProperties::DragVelocitySmoothingFactor, 0.6);
    props.setScrollMetric(QScrollerProperties::MinimumVelocity, 0.0);
    props.setScrollMetric(QScrollerProperties::MaximumVelocity, 0.5);
    props.setScrollMetric(QScrollerProperties::AcceleratingFlickMaximumTime, 0.4);
    props.setScrollMetric(QScrollerProperties::AcceleratingFlickSpeedupFactor, 1.2);
    props.setScrollMetric(QScrollerProperties::MaximumClickThroughVelocity, 0);
    props.setScrollMetric(QScrollerProperties::DragStartDistance, 0.001);
    props.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy, 1);
    props.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy, 1);
    props.setScrollMetric(QScrollerProperties::MousePressEventDelay, 0.5);

    RiAccessible::install();
    // A window (the scene shows it), but a child of the view: its accessible interface
    // then names the view as its parent, and the view names it as its child.
    m_table = new QTableWidget;
    m_table->setParent(this, Qt::Window);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Arrows move between cells; Tab leaves the table, as in the page's other lists.
    m_table->setTabKeyNavigation(false);
    m_table->resizeColumnsToContents();
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

    QScroller::grabGesture(m_table, QScroller::LeftMouseButtonGesture);
    QScroller::scroller(m_table)->setScrollerProperties(props);

    m_scene = new QGraphicsScene(this);
    m_proxy = m_scene->addWidget(m_table);
    setScene(m_scene);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    applyZoom();
}

RiTableWidget::~RiTableWidget()
{
    // The key is shared by all instances, so the one destroyed last decides the stored factor.
    QSettings().setValue(QLatin1String(zoomKey), m_zoom);
    // Deleting the scene deletes the proxy and with it the table, which thereby leaves the view's
    // child list before the base destructor goes through it.
    delete m_scene;
    m_scene = nullptr;
}

QColor RiTableWidget::statusColor(const QString& status, bool dark)
{
    if (status == QLatin1String("AN"))
        return dark ? QColor(55, 171, 50) : QColor(219, 252, 217);
    if (status == QLatin1String("AB"))
        return dark ? QColor(179, 40, 48) : QColor(255, 251, 189);
    // An invalid colour means that the status has none of its own; the comparison is
    // case-sensitive.
    return QColor();
}

QColor RiTableWidget::highlightColor(bool dark)
{
    return dark ? QColor(7, 132, 181) : QColor(57, 172, 231);
}

int RiTableWidget::rowCount() const
{
    return m_table->rowCount();
}

int RiTableWidget::columnCount() const
{
    return m_table->columnCount();
}

void RiTableWidget::setRowCount(int rows)
{
    m_table->setRowCount(rows);
}

void RiTableWidget::setColumnCount(int columns)
{
    m_table->setColumnCount(columns);
}

QTableWidgetItem* RiTableWidget::item(int row, int column) const
{
    return m_table->item(row, column);
}

// The table takes ownership of the item. The cell must already exist, so set the row and column
// counts first.
void RiTableWidget::setItem(int row, int column, QTableWidgetItem* item)
{
    m_table->setItem(row, column, item);
}

QTableWidgetItem* RiTableWidget::horizontalHeaderItem(int column) const
{
    return m_table->horizontalHeaderItem(column);
}

void RiTableWidget::setHorizontalHeaderLabels(const QStringList& labels)
{
    m_table->setHorizontalHeaderLabels(labels);
}

QList<QTableWidgetItem*> RiTableWidget::findItems(const QString& text, Qt::MatchFlags flags) const
{
    return m_table->findItems(text, flags);
}

void RiTableWidget::scrollToItem(const QTableWidgetItem* item, QAbstractItemView::ScrollHint hint)
{
    m_table->scrollToItem(item, hint);
}

void RiTableWidget::insertRow(int row)
{
    m_table->insertRow(row);
}

void RiTableWidget::insertColumn(int column)
{
    m_table->insertColumn(column);
}

void RiTableWidget::removeRow(int row)
{
    m_table->removeRow(row);
}

void RiTableWidget::removeColumn(int column)
{
    m_table->removeColumn(column);
}

// Drops the header items as well as the cells, while clearContents keeps the headers; both leave
// the row and column counts alone.
void RiTableWidget::clear()
{
    m_table->clear();
}

void RiTableWidget::clearContents()
{
    m_table->clearContents();
}

void RiTableWidget::setZoom(double zoom)
{
    if (!std::isfinite(zoom))
        return;
    m_zoom = boundedZoom(zoom);
    applyZoom();
}

// The proxy is scaled and the table sized so that, scaled, it fills the view exactly.
void RiTableWidget::applyZoom()
{
    m_proxy->setScale(m_zoom);
    layoutTable();
}

void RiTableWidget::layoutTable()
{
    const QSize view = viewport()->size();
    // A view of 800 by 600 at zoom 2 gets a table of 400 by 300, which the scale brings back to
    // 800 by 600. The lower limit of 1 keeps the table from vanishing in a tiny view or at a high
    // zoom.
    m_table->setGeometry(
        0, 0, qMax(1, roundHalfUp(view.width() / m_zoom)), qMax(1, roundHalfUp(view.height() / m_zoom)));
    m_proxy->setPos(0, 0);
    // The scene is exactly as large as the viewport, so the view has nothing to scroll and
    // movement happens inside the table.
    m_scene->setSceneRect(0, 0, view.width(), view.height());
}

// Returns true when the event is consumed here.
bool RiTableWidget::zoomEvent(QEvent* e)
{
    switch (e->type()) {
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(e);
        if (wheel->modifiers() & Qt::ControlModifier) {
            logLine(QStringLiteral("RiTableWidget Zoom %1").arg(m_zoom), 'D');
            const int steps = roundHalfUp(roundHalfUp(wheel->angleDelta().y() / 8.0) / 15.0);
            setZoom(m_zoom * (1 + steps / 100.0));
        }
        e->accept();
        return true;
    }
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        touchEvent(static_cast<QTouchEvent*>(e));
        return true;
    default:
        return false;
    }
}

// The view takes the whole touch sequence, or no later point of it would arrive: a pinch
// zooms once a finger is lifted, and one finger drives the table's scroller as a mouse would.
void RiTableWidget::touchEvent(QTouchEvent* touch)
{
    const QList<QTouchEvent::TouchPoint>& points = touch->touchPoints();
    // The event that lifts a finger still lists it, so both distances can be measured: fingers
    // that started 100 px apart and end 150 px apart multiply the zoom by 1.5.
    if (points.size() == 2 && (touch->touchPointStates() & Qt::TouchPointReleased)) {
        const double start = QLineF(points.first().startPos(), points.last().startPos()).length();
        // From one point there is no ratio to take.
        if (start >= 1.0) {
            const double now = QLineF(points.first().pos(), points.last().pos()).length();
            setZoom(m_zoom * (now / start));
        }
    }

    QScroller* scroller = QScroller::scroller(m_table);
    const qint64 time = static_cast<qint64>(touch->timestamp());
    if (points.size() != 1) {
        // A second finger ends the scroll. The finger left after a pinch does not resume it, since
        // only a new TouchBegin sets m_fingerScrolling again.
        if (m_fingerScrolling)
            scroller->stop();
        m_fingerScrolling = false;
    } else {
        // The scroller needs the table's own unscaled coordinates. Starting from the screen
        // position works whether the view or the viewport got the event; at zoom 2, viewport point
        // (200, 100) becomes (100, 50).
        const QPointF scene = mapToScene(viewport()->mapFromGlobal(points.first().screenPos().toPoint()));
        const QPointF pos = m_proxy->mapFromScene(scene);
        const Qt::TouchPointState state = points.first().state();
        if (touch->type() == QEvent::TouchBegin) {
            scroller->handleInput(QScroller::InputPress, pos, time);
            // Moves and the release are passed on only if the scroller really took the press.
            m_fingerScrolling = scroller->state() == QScroller::Pressed;
        } else if (m_fingerScrolling && state == Qt::TouchPointReleased) {
            scroller->handleInput(QScroller::InputRelease, pos, time);
            m_fingerScrolling = false;
        } else if (m_fingerScrolling && state == Qt::TouchPointMoved) {
            scroller->handleInput(QScroller::InputMove, pos, time);
        }
    }
    QGraphicsView::event(touch);
    // Set after the base class, which may leave the event ignored; an ignored TouchBegin would end
    // the sequence.
    touch->accept();
}

// The table's parent is this view (for its accessible parent), and the proxy hands a key
// the table left alone on to the table's parents: to this view again, which would give it
// to the scene and the proxy once more, until the stack runs out. A key that comes back
// stops here; once the scene is done with it, our own parents get it as for any widget.
bool RiTableWidget::keyEvent(QEvent* e)
{
    if (e == m_keyInScene) {
        m_keyCameBack = true;
        e->accept();
        return true;
    }
    QEvent* const outer = m_keyInScene;
    const bool outerCameBack = m_keyCameBack;
    m_keyInScene = e;
    m_keyCameBack = false;
    bool handled = QGraphicsView::event(e);
    if (m_keyCameBack) {
        e->ignore();
        handled = false;
    }
    m_keyInScene = outer;
    m_keyCameBack = outerCameBack;
    // The table is a window of its own: Tab would only go round inside it and its scene.
    // It moves on in this view's window instead.
    if (e->type() == QEvent::KeyPress && !outer) {
        const auto* key = static_cast<QKeyEvent*>(e);
        const bool plain = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        if (plain && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)) {
            focusNextPrevChild(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
            e->accept();
            return true;
        }
    }
    return handled;
}

bool RiTableWidget::event(QEvent* e)
{
    if (zoomEvent(e))
        return true;
    switch (e->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
        return keyEvent(e);
    default:
        break;
    }
    const bool handled = QGraphicsView::event(e);
    // After the base class, which sizes the viewport the table fills.
    if (e->type() == QEvent::Resize)
        layoutTable();
    return handled;
}

// Input over the table area arrives here rather than in event(), so the same check is needed.
// Returning true also stops a wheel turn from travelling on to the view and zooming twice.
bool RiTableWidget::viewportEvent(QEvent* e)
{
    if (zoomEvent(e))
        return true;
    return QGraphicsView::viewportEvent(e);
}
