#pragma once

#include <QString>

// Puts text on the system clipboard (Linux and Windows alike: QGuiApplication::clipboard).
void osSetClipboardText(const QString& text);
