/*
 * Finds the id a desktop launcher gave this start and, on X11, uses it to request activation of a
 * window and to end the launcher's feedback. The id carries a prefix naming its kind, which the
 * X11 functions check, so a Wayland token makes them return false. They also need a build with
 * RT750_HAVE_XTEST and the xcb platform, and each opens a display connection of its own for the
 * one request.
 */
#include "platform/os/launchfeedback.h"

#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QWidget>

#ifdef RT750_HAVE_XTEST
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

#include <cstring>

namespace {

// The trailing blank is the separator; plainId() refuses blanks, so none can occur in the id
// itself.
const QByteArray kX11 = QByteArrayLiteral("x11 ");
const QByteArray kWayland = QByteArrayLiteral("wayland ");
// Launchers make ids of a few dozen characters; a longer one is not a launcher's.
constexpr int kIdLimit = 400;

#ifdef RT750_HAVE_XTEST
bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

QByteArray x11Id(const QByteArray& id)
{
    return id.startsWith(kX11) ? id.mid(kX11.size()) : QByteArray();
}
#endif

// Printable, no blanks, no quotes or backslashes: the id goes unquoted into the X11
// message and into our one-line request.
bool plainId(const QByteArray& id)
{
    if (id.isEmpty() || id.size() > kIdLimit)
        return false;
    for (char c : id) {
        // Bytes above 0x7F are refused whether char is signed (negative, so below the blank) or
        // unsigned (above '~').
        if (c <= ' ' || c > '~' || c == '"' || c == '\\')
            return false;
    }
    return true;
}

} // namespace

QByteArray osLaunchId()
{
    QByteArray startup = qgetenv("DESKTOP_STARTUP_ID");
    if (startup.isEmpty()) {
        QFile environ(QStringLiteral("/proc/self/environ"));
        const QByteArray name = QByteArrayLiteral("DESKTOP_STARTUP_ID=");
        if (environ.open(QIODevice::ReadOnly)) {
            // Entries are separated by zero bytes. The name is compared with its '=', so a longer
            // variable name does not match.
            for (const QByteArray& entry : environ.readAll().split('\0')) {
                if (entry.startsWith(name))
                    startup = entry.mid(name.size());
            }
        }
    }
    // The X11 id wins when both are given; an unusable one falls through to the Wayland token.
    if (plainId(startup))
        return kX11 + startup;
    const QByteArray token = qgetenv("XDG_ACTIVATION_TOKEN");
    if (plainId(token))
        return kWayland + token;
    return QByteArray();
}

bool osIsLaunchId(const QByteArray& id)
{
    if (id.startsWith(kX11))
        return plainId(id.mid(kX11.size()));
    if (id.startsWith(kWayland))
        return plainId(id.mid(kWayland.size()));
    return false;
}

bool osActivateForLaunch(const QByteArray& id, QWidget* window)
{
#ifdef RT750_HAVE_XTEST
    const QByteArray startup = x11Id(id);
    // An id ending in "_TIME123456" yields 123456. An id of another kind arrives here empty and
    // does not match.
    const QRegularExpressionMatch time
        = QRegularExpression(QStringLiteral("_TIME([0-9]{1,10})$")).match(QString::fromLatin1(startup));
    if (!time.hasMatch() || !window || !onX11())
        return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    // X11 times have 32 bits, but ten digits can hold more: 4294967297 becomes 1.
    const auto stamp = static_cast<unsigned long>(time.captured(1).toULongLong() & 0xffffffffu);
    const Window target = Window(window->winId());
    // The window's last user time and the request's time are the launcher's click.
    const Atom userTime = XInternAtom(display, "_NET_WM_USER_TIME", False);
    // Xlib takes format 32 data as an array of long, even where long has 64 bits.
    const long value = long(stamp);
    XChangeProperty(
        display, target, userTime, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&value), 1);
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = target;
    event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1; // from an application
    event.xclient.data.l[1] = long(stamp);
    // Sent to the root window with these masks, the request reaches the window manager. It follows
    // the property change on the same connection, so the server handles the new user time first.
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    return true;
#else
    Q_UNUSED(id)
    Q_UNUSED(window)
    return false;
#endif
}

bool osEndLaunchFeedback(const QByteArray& id)
{
#ifdef RT750_HAVE_XTEST
    const QByteArray startup = x11Id(id);
    if (startup.isEmpty() || !onX11())
        return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    // The message goes in pieces of 20 bytes, its closing zero byte included: the first
    // as _NET_STARTUP_INFO_BEGIN, the rest as _NET_STARTUP_INFO.
    const QByteArray message = QByteArrayLiteral("remove: ID=") + startup;
    const Window root = DefaultRootWindow(display);
    const Atom begin = XInternAtom(display, "_NET_STARTUP_INFO_BEGIN", False);
    const Atom more = XInternAtom(display, "_NET_STARTUP_INFO", False);
    // Counts the closing zero byte, which QByteArray keeps behind its data. An id of 30 characters
    // makes 11 + 30 + 1 = 42 bytes, sent as pieces of 20, 20 and 2.
    const int length = message.size() + 1;
    for (int sent = 0; sent < length; sent += 20) {
        XEvent event;
        // Zeroed for each piece, so the unused bytes of a short last one are zero.
        std::memset(&event, 0, sizeof event);
        event.xclient.type = ClientMessage;
        event.xclient.display = display;
        event.xclient.window = root;
        event.xclient.message_type = sent == 0 ? begin : more;
        event.xclient.format = 8;
        std::memcpy(event.xclient.data.b, message.constData() + sent, size_t(qMin(20, length - sent)));
        XSendEvent(display, root, False, PropertyChangeMask, &event);
    }
    // Waits until the server has processed the events before the connection closes; true still
    // says nothing about whether a launcher listened.
    XSync(display, False);
    XCloseDisplay(display);
    return true;
#else
    Q_UNUSED(id)
    return false;
#endif
}
