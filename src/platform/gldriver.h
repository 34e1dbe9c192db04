#pragma once

// Nothing of the program draws with OpenGL: every window is painted by the processor.
// Qt's X11 platform still loads the GL driver for the first window, which with Mesa is
// about 28 ms of the start and 50 MB of memory.

// Before the application object exists: the X11 platform is told to load no GL driver,
// unless the user chose one in QT_XCB_GL_INTEGRATION.
void skipGlDriverOnX11();

// Once the application object exists: the platform's choice is made for the whole run
// and the setting leaves the environment again, so that programs started from here (a
// browser, the phone client) load their GL as usual. A user's own setting stays.
void settleGlDriverChoice();
