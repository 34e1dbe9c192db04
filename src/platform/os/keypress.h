#pragma once

// Presses and releases the Scroll Lock key system-wide, the phone client's signal to take
// the number from the clipboard. True when the two key events were handed to the system.
//
// Linux: XTest on an X11 display (only when the program runs on the xcb platform and the
// display opens); false otherwise, and the caller says so in its log.
// Windows: SendInput with two keyboard inputs, virtual key 0x91 (VK_SCROLL), no scan code,
// flags 0 for the press and KEYEVENTF_KEYUP for the release.
bool osPressScrollLock();
