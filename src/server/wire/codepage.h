#pragma once

#include <QByteArray>
#include <QString>

namespace wire {

// The time server and the installations it serves share one 8-bit code page, Windows-1252,
// for every text that is not UTF-8 (button captions, reply texts, stored row texts, the
// personnel number and PIN of the device identity). These two convert it the same way on
// every machine, whatever the local encoding is. Characters Windows-1252 cannot hold
// become '?'.
QString fromCodePage(const QByteArray& bytes);
QString fromCodePage(const char* data, int size);
QByteArray toCodePage(const QString& text);

} // namespace wire
