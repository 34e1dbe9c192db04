#include "platform/screenfit.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace {

// A title bar and thin borders, until the window manager has told its own.
QMargins guessedFrame()
{
    const int title = QApplication::style() ? QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight) : 0;
    const int border = 1;
    return QMargins(border, std::max(title, 24) + border, border, border);
}

QScreen* openingScreen(const QWidget* window)
{
    // A new top-level window opens where the pointer is on most window managers.
    if (QScreen* screen = QGuiApplication::screenAt(QCursor::pos()))
        return screen;
    if (window->screen())
        return window->screen();
    return QGuiApplication::primaryScreen();
}

bool frameKnown(const QWidget* window)
{
    return window->frameGeometry() != window->geometry();
}

// Watches the window until its real frame is known, fits it once and goes.
class FrameWatch : public QObject
{
public:
    FrameWatch(QWidget* window, const QSize& preferred)
        : QObject(window)
        , m_window(window)
        , m_preferred(preferred)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_window)
            return false;
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::WindowActivate:
            if (m_window->isVisible() && frameKnown(m_window))
                refit();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void refit()
    {
        QWidget* window = m_window;
        window->removeEventFilter(this);
        deleteLater();
        QScreen* screen = window->screen();
        if (!screen || window->isMaximized() || window->isFullScreen())
            return;
        const QRect available = screen->availableGeometry();
        const QRect frame = window->frameGeometry();
        if (available.contains(frame))
            return;
        const QMargins margins(window->geometry().left() - frame.left(),
                               window->geometry().top() - frame.top(),
                               frame.right() - window->geometry().right(),
                               frame.bottom() - window->geometry().bottom());
        const QSize size = fittedWindowSize(window->size().expandedTo(m_preferred), available, margins);
        window->resize(size);
        const QRect framed(frame.topLeft(), size.grownBy(margins));
        window->move(movedInto(framed, available).topLeft());
    }

    QPointer<QWidget> m_window;
    QSize m_preferred;
};

} // namespace

bool desktopSetsScale()
{
    for (const char* name : {"XDG_CURRENT_DESKTOP", "WAYLAND_DISPLAY", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS"})
        if (!qEnvironmentVariableIsEmpty(name))
            return true;
    return false;
}

void useExactScaleFactors()
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    // Qt takes an X screen's scale from the desktop's font resolution (Xft.dpi), and
    // without one from the monitor's measured resolution: taken exactly, that would make
    // a bare X server's 100 dpi a blurry 1.04. A desktop session sets its scale.
    if (desktopSetsScale())
        QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
}

QSize fittedWindowSize(const QSize& preferred, const QRect& available, const QMargins& frame)
{
    if (available.isEmpty())
        return preferred;
    const QSize room = available.size().shrunkBy(frame);
    return preferred.boundedTo(room).expandedTo(QSize(1, 1));
}

QRect movedInto(const QRect& frameRect, const QRect& available)
{
    QRect r = frameRect;
    if (r.right() > available.right())
        r.moveRight(available.right());
    if (r.bottom() > available.bottom())
        r.moveBottom(available.bottom());
    if (r.left() < available.left())
        r.moveLeft(available.left());
    if (r.top() < available.top())
        r.moveTop(available.top());
    return r;
}

void fitWindowToScreen(QWidget* window, const QSize& preferred)
{
    QScreen* screen = openingScreen(window);
    // A platform without a display has a screen of a nominal size that nobody sees
    // (800 x 600 offscreen): nothing there is ever off screen.
    const QString platform = QGuiApplication::platformName();
    if (!screen || platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
        window->resize(preferred);
        return;
    }
    const QRect available = screen->availableGeometry();
    const QMargins frame = guessedFrame();
    const QSize size = fittedWindowSize(preferred, available, frame);
    window->resize(size);
    // A window's position is its frame's.
    if (size != preferred)
        window->move(available.topLeft());
    new FrameWatch(window, preferred);
}
