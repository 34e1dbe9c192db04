#pragma once

#include <QtGlobal>

// The system clock: seconds since the Unix epoch (UTC) and nanoseconds within the
// second, in 100-nanosecond steps.
void osPreciseTime(qint64* seconds, int* nanoseconds);

// UTC minus local time in seconds at the given UTC instant, daylight saving included.
int osLocalOffsetSeconds(qint64 utcSeconds);

// Tests replace the clock; nullptr restores the system clock.
using OsPreciseTimeFunction = void (*)(qint64* seconds, int* nanoseconds);
void osSetPreciseTimeOverride(OsPreciseTimeFunction function);
