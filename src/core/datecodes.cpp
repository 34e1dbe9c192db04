/*
 * Turns UTC seconds or minute counts into fixed-width local date and time texts. Current time is
 * read from the system, shifted by a cached UTC offset and handed to the one formatter, which
 * minute counts also reach once they are scaled back to seconds. The offset cache is the only
 * state kept between calls; it refreshes itself when its recheck time is reached, so no set-up
 * call is needed.
 */
#include "datecodes.h"

#include "platform/os/clock.h"

#include <QDate>

#include <cstdio>
#include <cstring>

namespace {

constexpr qint64 kSecondsPerDay = 86400;
// Far beyond any four-digit year, and safe from overflow in the arithmetic below.
constexpr qint64 kMaxAbsMinutes = Q_INT64_C(100000000000000);

// Shared without a lock: a concurrent recomputation writes the same values.
struct OffsetCache
{
    // Negative east of Greenwich: one hour ahead of UTC is -3600, so local time is UTC minus this
    // value.
    qint64 offset = 0; // UTC minus local, seconds
    qint64 recheckAt = 0; // UTC seconds; 0 forces the first computation
};
OffsetCache g_cache;

// Rounds towards minus infinity where plain division rounds towards zero: -1 / 86400 gives 0, here
// -1. Times before 1970 thus fall in the right day or minute. b must not be 0.
qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

void recomputeOffset(qint64 utcSeconds)
{
    const qint64 offset = osLocalOffsetSeconds(utcSeconds);
    const qint64 local = utcSeconds - offset;
    const qint64 midnight = floorDiv(local, kSecondsPerDay) * kSecondsPerDay;
    const qint64 hour = (local - midnight) / 3600;
    // Daylight-saving switches happen in the early morning: check every full hour
    // until 04:00, later in the day only at the next midnight.
    const qint64 hoursAhead = hour < 4 ? hour + 1 : 24;
    g_cache.offset = offset;
    // Adding the offset turns the local recheck time back into UTC. At 02:30 local, hour is 2 and
    // hoursAhead 3, so the next check is due at 03:00 local.
    g_cache.recheckAt = midnight + hoursAhead * 3600 + offset;
}

qint64 currentOffset(qint64 utcSeconds)
{
    if (utcSeconds >= g_cache.recheckAt)
        recomputeOffset(utcSeconds);
    return g_cache.offset;
}

// Writes exactly width digits; values that do not fit are clamped.
char* putDigits(char* p, qint64 value, int width)
{
    qint64 limit = 1;
    for (int i = 0; i < width; ++i)
        limit *= 10;
    if (value < 0)
        value = 0;
    if (value >= limit)
        value = limit - 1;
    // Filled from the right, so short values get leading zeros: 7 in width 2 becomes "07".
    for (int i = width - 1; i >= 0; --i) {
        p[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return p + width;
}

int copyOut(const char* text, int length, char* out, int outSize)
{
    const int n = qBound(0, length, outSize);
    if (n > 0)
        std::memcpy(out, text, static_cast<size_t>(n));
    return n;
}

int formatLocal(int code, char* out, int outSize, qint64 localSeconds, int nanoseconds)
{
    if (!out || outSize <= 0)
        return 0;
    const qint64 days = floorDiv(localSeconds, kSecondsPerDay);
    // Stays within 0 to 86399 even for negative input: -1 gives day -1 and second 86399, which is
    // 23:59:59 on 31 December 1969.
    const qint64 secondOfDay = localSeconds - days * kSecondsPerDay;
    char buffer[kDateCodeBufferSize];
    char* p = buffer;
    switch (code) {
    case 3:
    case 19: {
        const QDate date = QDate(1970, 1, 1).addDays(days);
        p = putDigits(p, date.year(), 4);
        p = putDigits(p, date.month(), 2);
        p = putDigits(p, date.day(), 2);
        if (code == 3) {
            p = putDigits(p, secondOfDay / 3600, 2);
            p = putDigits(p, secondOfDay / 60 % 60, 2);
            p = putDigits(p, secondOfDay % 60, 2);
        }
        break;
    }
    case 24:
        p = putDigits(p, secondOfDay / 3600, 2);
        *p++ = ':';
        p = putDigits(p, secondOfDay / 60 % 60, 2);
        *p++ = ':';
        p = putDigits(p, secondOfDay % 60, 2);
        *p++ = ',';
        p = putDigits(p, nanoseconds, 9);
        break;
    default: {
        const int n = std::snprintf(buffer, sizeof buffer, "rizeit DFK_RIZ unknown: %d", code);
        // snprintf returns the length it wanted to write, or a negative value on error; the bound
        // keeps p inside the buffer and leaves out the terminating zero.
        p = buffer + qBound(0, n, static_cast<int>(sizeof buffer) - 1);
        break;
    }
    }
    return copyOut(buffer, static_cast<int>(p - buffer), out, outSize);
}

} // namespace

int formatNow(int code, char* out, int outSize)
{
    qint64 seconds = 0;
    int nanoseconds = 0;
    osPreciseTime(&seconds, &nanoseconds);
    const qint64 local = seconds - currentOffset(seconds);
    return formatLocal(code, out, outSize, local, nanoseconds);
}

QByteArray formatNow(int code)
{
    char buffer[kDateCodeBufferSize];
    const int n = formatNow(code, buffer, kDateCodeBufferSize);
    return QByteArray(buffer, n);
}

qint64 localMinutes(qint64 utcSeconds)
{
    qint64 now = 0;
    int nanoseconds = 0;
    osPreciseTime(&now, &nanoseconds);
    const qint64 utc = qBound(-kMaxAbsMinutes * 60, utcSeconds, kMaxAbsMinutes * 60);
    return floorDiv(utc - currentOffset(now), 60) + kLocalMinutesBase;
}

int formatMinutes(int code, char* out, qint64 minutes, int outSize)
{
    // Undoes the scale of localMinutes(). The count is already local, so no offset is applied, and
    // clamping first keeps the multiplication from overflowing.
    const qint64 local = (qBound(-kMaxAbsMinutes, minutes, kMaxAbsMinutes) - kLocalMinutesBase) * 60;
    return formatLocal(code, out, outSize, local, 0);
}

QByteArray formatMinutes(int code, qint64 minutes)
{
    char buffer[kDateCodeBufferSize];
    const int n = formatMinutes(code, buffer, minutes, kDateCodeBufferSize);
    return QByteArray(buffer, n);
}

void resetLocalOffsetCache()
{
    g_cache = OffsetCache();
}
