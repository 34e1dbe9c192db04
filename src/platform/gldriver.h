#pragma once

// Nothing of the program draws with OpenGL: every window is painted by the processor.
// Qt's X11 and Wayland platforms still load the GL driver (EGL, Mesa) for the first
// window, which with Mesa is about 28 ms of the start and 50 MB of memory.

// Before the application object exists: the platforms are told to load no GL driver,
// unless the user chose one (QT_XCB_GL_INTEGRATION, QT_WAYLAND_CLIENT_BUFFER_INTEGRATION).
void skipGlDriver();

// Once the application object exists: the platform's choice is made for the whole run
// and the settings leave the environment again, so that programs started from here (a
// browser, the phone client) load their GL as usual. A user's own setting stays.
void settleGlDriverChoice();
