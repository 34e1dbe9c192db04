#pragma once

#include <QDataStream>
#include <QString>
#include <QStringList>

// Readers for stored values that check every length and count against the bytes that
// remain before they allocate or read. Results and stream status are those of Qt's own
// operators: a value that runs past the end reads as empty with ReadPastEnd, an odd
// string length is ReadCorruptData.
void readBoundedString(QDataStream& in, QString& value);
void readBoundedByteArray(QDataStream& in, QByteArray& value);
// Count, then that many strings; an error on the way empties the list. A status that was
// already bad before the list is restored afterwards, as Qt's container reading does.
void readBoundedStringList(QDataStream& in, QStringList& list);
