/*
 * Replaces the clipboard's text and leaves the X11 mouse selection alone.
 */
#include "platform/os/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

void osSetClipboardText(const QString& text)
{
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}
