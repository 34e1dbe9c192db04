#include "widgets/ribusyindicator.h"

#include "core/protocollog.h"
#include "core/textcatalog.h"
#include "core/xtextids.h"

#include <QConicalGradient>
#include <QDebug>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmapCache>
#include <QPushButton>
#include <QTimer>

#ifdef RT750_HAVE_XTEST
#include <X11/Xlib.h>
#endif

namespace {

constexpr int kCancelDelayMs = 2000;
// A compositor comes and goes with the desktop session; asked again after this long.
constexpr qint64 kCompositorCheckMs = 30000;

int translucencyOverride = -1;

bool compositorRunning()
{
    const QString platform = QGuiApplication::platformName();
    if (platform.startsWith(QLatin1String("wayland")) || platform == QLatin1String("windows")
        || platform == QLatin1String("cocoa"))
        return true; // these always composite
#ifdef RT750_HAVE_XTEST
    if (platform == QLatin1String("xcb")) {
        static QElapsedTimer lastCheck;
        static bool running = false;
        if (lastCheck.isValid() && lastCheck.elapsed() < kCompositorCheckMs)
            return running;
        lastCheck.start();
        running = false;
        if (Display* display = XOpenDisplay(nullptr)) {
            // A compositing manager owns the selection _NET_WM_CM_S<screen>.
            const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display));
            const Atom atom = XInternAtom(display, name.constData(), False);
            running = XGetSelectionOwner(display, atom) != None;
            XCloseDisplay(display);
        }
        return running;
    }
#endif
    return false; // offscreen, minimal, framebuffers: nothing composites
}

} // namespace

bool RiBusyIndicator::translucencySupported()
{
    if (translucencyOverride >= 0)
        return translucencyOverride != 0;
    return compositorRunning();
}

void RiBusyIndicator::setTranslucencyOverride(int value)
{
    translucencyOverride = value < 0 ? -1 : (value != 0 ? 1 : 0);
}

QColor RiBusyIndicator::veilColour()
{
    // Without a compositor a dark veil reads as a black window; a light one keeps the
    // window's content in view.
    return translucencySupported() ? QColor(0, 0, 0, 127) : QColor(255, 255, 255, 160);
}

RiBusyIndicator::RiBusyIndicator(QWidget* parent)
    : QWidget(parent)
    , m_timer(new QTimer(this))
    , m_cancelTimer(new QTimer(this))
    , m_cancelButton(new QPushButton(this))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // A child of the window it covers, never a window of its own: no window manager places
    // or activates it, and the window's own painting lies below the veil.
    setWindowFlags(Qt::Widget);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // A screen reader names it while it covers the main window.
    setAccessibleName(xtxFirst(kXtxPleaseWait));
    setAccessibleDescription(xtxSecond(kXtxPleaseWait));
    setFocusPolicy(Qt::NoFocus);
    m_spinnerColour = palette().color(QPalette::WindowText);

    m_timer->setInterval(50);
    connect(m_timer, SIGNAL(timeout()), this, SLOT(rotate()));
    // Started on show and stopped on hide: hidden, it would wake the program 20 times
    // a second all day.

    m_cancelButton->setObjectName(QStringLiteral("busyCancel"));
    m_cancelButton->setText(xtxFirst(kXtxBusyCancel));
    m_cancelButton->setAccessibleDescription(xtxSecond(kXtxBusyCancel));
    // Clicked, never focused: the keyboard stays with the window below.
    m_cancelButton->setFocusPolicy(Qt::NoFocus);
    m_cancelButton->hide();
    connect(m_cancelButton, &QPushButton::clicked, this, [this] {
        m_cancelButton->hide();
        emit cancelRequested();
    });
    m_cancelTimer->setSingleShot(true);
    m_cancelTimer->setInterval(kCancelDelayMs);
    connect(m_cancelTimer, &QTimer::timeout, this, [this] {
        placeCancelButton();
        m_cancelButton->show();
        m_cancelButton->raise();
    });
}

void RiBusyIndicator::setCancelDelayMs(int ms)
{
    m_cancelTimer->setInterval(qMax(0, ms));
}

void RiBusyIndicator::placeCancelButton()
{
    m_cancelButton->adjustSize();
    const QSize button = m_cancelButton->size();
    const int below = height() / 2 + qMax(spinnerSize(), 0) / 2 + 12;
    m_cancelButton->move((width() - button.width()) / 2, qMin(below, qMax(0, height() - button.height())));
}

RiBusyIndicator::~RiBusyIndicator() = default;

void RiBusyIndicator::rotate()
{
    // Twelve steps make a full turn, as 330 wraps to 0, so one size and style needs at most 12
    // cached pixmaps.
    m_angle = (m_angle + 30) % 360;
    update();
}

QString RiBusyIndicator::cacheKey() const
{
    return QStringLiteral("%1:%2:%3:%4:%5")
        .arg(QString::fromLatin1(metaObject()->className()))
        .arg(width())
        .arg(height())
        .arg(m_angle)
        .arg(m_spinnerStyle);
}

int RiBusyIndicator::spinnerSize() const
{
    // A tenth of the smaller side, truncated.
    return qMax(0, qMin(width(), height()) / 10);
}

bool RiBusyIndicator::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::ShowToParent:
        // All of the parent, from its origin (a dialog would centre itself).
        if (parentWidget())
            setGeometry(QRect(QPoint(0, 0), parentWidget()->size()));
        // Each wait starts without the button; it comes when the wait goes on.
        m_cancelButton->hide();
        m_cancelTimer->start();
        break;
    case QEvent::HideToParent:
        m_cancelTimer->stop();
        m_cancelButton->hide();
        break;
    case QEvent::Show:
        m_timer->start();
        break;
    case QEvent::Hide:
        m_timer->stop();
        break;
    case QEvent::Resize:
        if (m_cancelButton->isVisible())
            placeCancelButton();
        break;
    default:
        break;
    }
    return QWidget::event(e);
}

bool RiBusyIndicator::eventFilter(QObject* watched, QEvent* e)
{
    bool result = false;
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        result = isVisible();
        break;
    default:
        break;
    }
    QString line;
    QDebug(&line).nospace() << "RiBusyIndicator::eventFilter " << watched << " " << e << " " << e->type() << " "
                            << result;
    logLine(line, 'D');
    if (result)
        return true;
    return QWidget::eventFilter(watched, e);
}

void RiBusyIndicator::paintEvent(QPaintEvent* e)
{
    const QString key = cacheKey();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), veilColour());

    const int size = spinnerSize();
    if (size > 0) {
        QPixmap spinner;
        if (!QPixmapCache::find(key, &spinner)) {
            spinner = drawSpinner(size);
            QPixmapCache::insert(key, spinner);
        }
        p.drawPixmap(QRect(width() / 2 - size / 2, height() / 2 - size / 2, size, size), spinner);
    }
    p.end();
    QWidget::paintEvent(e);
}

QPixmap RiBusyIndicator::drawSpinner(int size) const
{
    QPixmap pixmap(size, size);
    pixmap.fill(QColor(255, 255, 255, 0));
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(size / 2.0, size / 2.0);
    // From here on the square measures 200 units with its origin in the centre, whatever its size
    // in pixels.
    p.scale(size / 200.0, size / 200.0);

    if (m_spinnerStyle == Ring) {
        // Conical gradients run counter-clockwise; the negated angle turns the ring clockwise, as
        // p.rotate() does the marks.
        QConicalGradient gradient(0, 0, -m_angle);
        QColor clear = m_spinnerColour;
        clear.setAlpha(0);
        QColor opaque = m_spinnerColour;
        opaque.setAlpha(255);
        gradient.setColorAt(0, m_spinnerColour);
        gradient.setColorAt(0.8, clear);
        gradient.setColorAt(1, opaque);
        p.setPen(QPen(QBrush(gradient), 30));
        p.setBrush(Qt::NoBrush);
        // Radius 85 under a pen 30 wide covers 70 to 100 units, just reaching the pixmap's edge.
        p.drawArc(QRectF(-85, -85, 170, 170), 0, 360 * 16);
        return pixmap;
    }

    QColor colour = m_spinnerColour;
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.rotate(m_angle);
    for (int k = 1; k <= 12; ++k) {
        if (m_spinnerStyle == Dots)
            p.drawEllipse(QRectF(-10, -100, 30, 30));
        else
            p.drawRect(QRectF(-8, -100, 16, 35));
        p.rotate(30);
        // Meant for the next mark: the first has the full colour, the second 1/12 of the opacity,
        // the twelfth 11/12.
        colour.setAlphaF(k / 12.0);
        p.setBrush(colour);
    }
    return pixmap;
}
