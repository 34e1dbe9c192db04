#pragma once

#include <QByteArray>
#include <QtGlobal>

// Fixed-width local date and time texts, selected by a format code:
//   3  YYYYMMDDHHMMSS      (14 characters)
//   19 YYYYMMDD            (8 characters)
//   24 HH:MM:SS,nnnnnnnnn  (18 characters)
// An unknown code writes "rizeit DFK_RIZ unknown: " and the code.
// The output carries no terminating zero byte.

// Enough room for every output, the unknown-code text included.
constexpr int kDateCodeBufferSize = 40;

// The facility's own minute scale: local seconds since the epoch / 60 + this.
constexpr qint64 kLocalMinutesBase = 1036141920;

// Formats the current local time into out (at most outSize characters); returns the
// number of characters written.
int formatNow(int code, char* out, int outSize = kDateCodeBufferSize);
QByteArray formatNow(int code);

// The local minute count of a UTC time, using the offset in effect now.
qint64 localMinutes(qint64 utcSeconds);

// Formats a local minute count (seconds and nanoseconds 0).
int formatMinutes(int code, char* out, qint64 minutes, int outSize = kDateCodeBufferSize);
QByteArray formatMinutes(int code, qint64 minutes);

// Forgets the cached offset, so the next use asks the system again.
void resetLocalOffsetCache();
