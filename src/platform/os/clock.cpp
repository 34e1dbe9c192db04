/*
 * Reads the system clock, or a replacement function while one is set, and works out the local
 * zone's offset through the C library.
 */
#include "clock.h"

#include <ctime>

namespace {
OsPreciseTimeFunction g_override = nullptr;
}

void osPreciseTime(qint64* seconds, int* nanoseconds)
{
    if (g_override) {
        g_override(seconds, nanoseconds);
        return;
    }
    // Nanoseconds are cut down to whole hundreds: 123456789 becomes 123456700.
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    *seconds = ts.tv_sec;
    *nanoseconds = static_cast<int>(ts.tv_nsec - ts.tv_nsec % 100);
}

int osLocalOffsetSeconds(qint64 utcSeconds)
{
    // localtime_r does not look at the zone settings again by itself.
    tzset();
    const time_t t = static_cast<time_t>(utcSeconds);
    tm local{};
    if (!localtime_r(&t, &local))
        return 0;
    // tm_gmtoff counts seconds east of UTC, so a zone one hour ahead gives -3600.
    return static_cast<int>(-local.tm_gmtoff);
}

void osSetPreciseTimeOverride(OsPreciseTimeFunction function)
{
    g_override = function;
}
