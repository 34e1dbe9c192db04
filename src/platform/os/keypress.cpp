#include "platform/os/keypress.h"

#include <QGuiApplication>
#include <QString>

#ifdef RT750_HAVE_XTEST
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#endif

bool osPressScrollLock()
{
#ifdef RT750_HAVE_XTEST
    // Other Qt platforms (Wayland, offscreen) may still find a display through DISPLAY,
    // but key events injected there would not reach the user's session.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (Display* display = XOpenDisplay(nullptr)) {
            int eventBase = 0;
            int errorBase = 0;
            int major = 0;
            int minor = 0;
            bool sent = false;
            const KeyCode code = XKeysymToKeycode(display, XK_Scroll_Lock);
            if (code != 0 && XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
                XTestFakeKeyEvent(display, code, True, CurrentTime);
                XTestFakeKeyEvent(display, code, False, CurrentTime);
                XFlush(display);
                sent = true;
            }
            XCloseDisplay(display);
            if (sent)
                return true;
        }
    }
#endif
    return false;
}
