/*
 * Checks the text forms and minute counts made from the clock, with the time and the time zone
 * both under the test's control. A fake clock is hooked in below the formatting code, so setNow()
 * decides what formatNow() sees, while setZone() changes the zone of the whole process. The code
 * under test keeps its local offset between calls, so init() and cleanup() reset that cache along
 * with the clock and TZ. The last test alone goes back to the system clock.
 */
#include "support/testhome.h"

#include "core/datecodes.h"
#include "platform/os/clock.h"

#include <QDateTime>
#include <QtTest>

#include <cstdlib>
#include <ctime>

namespace {

// Kept in globals because the clock hook is a plain function pointer, which cannot carry state of
// its own.
qint64 g_fakeSeconds = 0;
int g_fakeNanoseconds = 0;

void fakeClock(qint64* seconds, int* nanoseconds)
{
    *seconds = g_fakeSeconds;
    *nanoseconds = g_fakeNanoseconds;
}

void setNow(qint64 seconds, int nanoseconds = 0)
{
    g_fakeSeconds = seconds;
    g_fakeNanoseconds = nanoseconds;
}

void setZone(const char* zone)
{
    qputenv("TZ", zone);
    // The C library's time zone data follows a changed TZ only after tzset(). The cached local
    // offset is deliberately left alone here; offsetIsRecheckedOnSchedule() depends on that.
    tzset();
}

qint64 utc(const char* isoText)
{
    QDateTime t = QDateTime::fromString(QString::fromLatin1(isoText), Qt::ISODate);
    // The text carries no zone and is parsed as local time. Setting the spec keeps the digits and
    // reads them as UTC instead of converting them, so "1970-01-01T00:01:00" gives 60.
    t.setTimeSpec(Qt::UTC);
    return t.toSecsSinceEpoch();
}

} // namespace

class TestDateCodes : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void formatsLocalTime_data();
    void formatsLocalTime();
    void offsetIsRecheckedOnSchedule_data();
    void offsetIsRecheckedOnSchedule();
    void daylightSavingSwitch_data();
    void daylightSavingSwitch();
    void localMinutesUsesOffsetInEffectNow();
    void localMinuteScale_data();
    void localMinuteScale();
    void writesNoMoreThanTheBufferHolds();
    void systemClockHas100NanosecondSteps();

private:
    QByteArray m_savedZone;
    // An unset TZ and an empty one mean different things to the C library, so the saved value
    // alone could not tell cleanup() which of them to restore.
    bool m_hadZone = false;
};

void TestDateCodes::init()
{
    m_hadZone = qEnvironmentVariableIsSet("TZ");
    m_savedZone = qgetenv("TZ");
    setZone("UTC");
    osSetPreciseTimeOverride(fakeClock);
    // Without this, an offset cached by the previous row, such as Berlin's two hours, could be
    // applied to this one.
    resetLocalOffsetCache();
}

void TestDateCodes::cleanup()
{
    osSetPreciseTimeOverride(nullptr);
    if (m_hadZone)
        qputenv("TZ", m_savedZone);
    else
        qunsetenv("TZ");
    tzset();
    resetLocalOffsetCache();
}

void TestDateCodes::formatsLocalTime_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<int>("nanoseconds");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("expected");

    const qint64 leapDay = utc("2024-02-29T13:05:09");
    // clang-format off
    QTest::newRow("code 3")  << QByteArray("UTC") << leapDay << 123456700 << 3  << QByteArray("20240229130509");
    // Code 3 is date and time run together, 19 the date alone, and 24 the time with a comma and
    // nine digits of nanoseconds.
    QTest::newRow("code 19") << QByteArray("UTC") << leapDay << 123456700 << 19 << QByteArray("20240229");
    QTest::newRow("code 24") << QByteArray("UTC") << leapDay << 123456700 << 24 << QByteArray("13:05:09,123456700");
    QTest::newRow("code 24 small nanoseconds zero-filled")
        << QByteArray("UTC") << leapDay << 100 << 24 << QByteArray("13:05:09,000000100");
    // Berlin is two hours ahead in summer: 22:30 UTC on 1 July is 00:30 on 2 July.
    QTest::newRow("summer midnight: new date while UTC is on the day before")
        << QByteArray("Europe/Berlin") << utc("2023-07-01T22:30:00") << 0 << 19 << QByteArray("20230702");
    QTest::newRow("summer midnight: hour 00")
        << QByteArray("Europe/Berlin") << utc("2023-07-01T22:30:00") << 0 << 24 << QByteArray("00:30:00,000000000");
    QTest::newRow("new year in winter time")
        << QByteArray("Europe/Berlin") << utc("2023-12-31T23:00:00") << 0 << 3 << QByteArray("20240101000000");
    // New York is five hours behind in winter, so 03:00 UTC on 1 January is 22:00 on 31 December.
    QTest::newRow("west of UTC: still the old year")
        << QByteArray("America/New_York") << utc("2024-01-01T03:00:00") << 0 << 3 << QByteArray("20231231220000");
    QTest::newRow("last second of the day")
        << QByteArray("UTC") << utc("2024-12-31T23:59:59") << 999999900 << 24 << QByteArray("23:59:59,999999900");
    QTest::newRow("unknown code")
        << QByteArray("UTC") << leapDay << 0 << 7 << QByteArray("rizeit DFK_RIZ unknown: 7");
    // Written as a subtraction because 2147483648 does not fit an int; the plain literal would
    // have a wider type than the column.
    QTest::newRow("unknown negative code")
        << QByteArray("UTC") << leapDay << 0 << -2147483647 - 1 << QByteArray("rizeit DFK_RIZ unknown: -2147483648");
    // clang-format on
}

void TestDateCodes::formatsLocalTime()
{
    QFETCH(QByteArray, zone);
    QFETCH(qint64, seconds);
    QFETCH(int, nanoseconds);
    QFETCH(int, code);
    QFETCH(QByteArray, expected);

    setZone(zone.constData());
    setNow(seconds, nanoseconds);
    QCOMPARE(formatNow(code), expected);

    // The longest row is the message for the smallest int, 24 characters of text and 11 of number,
    // so the buffer size must be at least 35.
    char buffer[kDateCodeBufferSize];
    QCOMPARE(formatNow(code, buffer), expected.size());
    // The length is taken from the expected text, so the check does not depend on a terminating
    // zero.
    QCOMPARE(QByteArray(buffer, expected.size()), expected);
}

void TestDateCodes::offsetIsRecheckedOnSchedule_data()
{
    // "first" is when the offset is cached, "recheck" the earliest instant at which it may be read
    // again: the next full hour during hours 0 to 3, the next midnight from hour 4 on.
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("recheck");

    // clang-format off
    QTest::newRow("hour 0: at 01:00")       << utc("2024-05-10T00:30:00") << utc("2024-05-10T01:00:00");
    QTest::newRow("hour 1: at 02:00")       << utc("2024-05-10T01:10:00") << utc("2024-05-10T02:00:00");
    QTest::newRow("hour 2: at 03:00")       << utc("2024-05-10T02:59:59") << utc("2024-05-10T03:00:00");
    QTest::newRow("hour 3: at 04:00")       << utc("2024-05-10T03:00:00") << utc("2024-05-10T04:00:00");
    QTest::newRow("hour 4: next midnight")  << utc("2024-05-10T04:00:00") << utc("2024-05-11T00:00:00");
    QTest::newRow("hour 23: next midnight") << utc("2024-05-10T23:59:00") << utc("2024-05-11T00:00:00");
    // clang-format on
}

void TestDateCodes::offsetIsRecheckedOnSchedule()
{
    QFETCH(qint64, first);
    QFETCH(qint64, recheck);

    setNow(first);
    // Called only to fill the cache; the text does not matter.
    formatNow(24);

    // The zone changes; the cached offset stays until the recheck instant.
    setZone("XST-5");
    // In POSIX notation the sign is reversed, so XST-5 is five hours ahead of UTC. One second
    // early the old offset of zero must still show: 00:59:59 in the first row, then 06:00:00 at
    // the recheck.
    setNow(recheck - 1);
    QCOMPARE(formatNow(3), QDateTime::fromSecsSinceEpoch(recheck - 1, Qt::UTC).toString("yyyyMMddHHmmss").toLatin1());
    setNow(recheck);
    QCOMPARE(formatNow(3),
             QDateTime::fromSecsSinceEpoch(recheck + 5 * 3600, Qt::UTC).toString("yyyyMMddHHmmss").toLatin1());
}

void TestDateCodes::daylightSavingSwitch_data()
{
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("probe");
    QTest::addColumn<QByteArray>("expected");

    // clang-format off
    QTest::newRow("spring: last second of winter time")
        << utc("2024-03-30T12:00:00") << utc("2024-03-31T00:59:59") << QByteArray("20240331015959");
    // Cached at 01:30 local time, so the recheck is due at 02:00, exactly the moment of the
    // switch.
    QTest::newRow("spring: 02:00 becomes 03:00")
        << utc("2024-03-31T00:30:00") << utc("2024-03-31T01:00:00") << QByteArray("20240331030000");
    // Cached at 21:00 local time. The midnight recheck is long overdue at the probe, although no
    // call was made in between.
    QTest::newRow("spring: cached from the evening before")
        << utc("2024-03-30T20:00:00") << utc("2024-03-31T01:00:00") << QByteArray("20240331030000");
    QTest::newRow("autumn: last second of summer time")
        << utc("2024-10-27T00:30:00") << utc("2024-10-27T00:59:59") << QByteArray("20241027025959");
    QTest::newRow("autumn: 03:00 becomes 02:00")
        << utc("2024-10-27T00:30:00") << utc("2024-10-27T01:00:00") << QByteArray("20241027020000");
    // Expects the same text as the last second of summer time, from an instant one hour later:
    // 01:59:59 plus one hour instead of 00:59:59 plus two.
    QTest::newRow("autumn: second 02 hour stays winter time")
        << utc("2024-10-27T01:00:00") << utc("2024-10-27T01:59:59") << QByteArray("20241027025959");
    // clang-format on
}

void TestDateCodes::daylightSavingSwitch()
{
    QFETCH(qint64, first);
    QFETCH(qint64, probe);
    QFETCH(QByteArray, expected);

    setZone("Europe/Berlin");
    setNow(first);
    formatNow(24);
    setNow(probe);
    QCOMPARE(formatNow(3), expected);
}

void TestDateCodes::localMinutesUsesOffsetInEffectNow()
{
    setZone("Europe/Berlin");
    setNow(utc("2024-07-01T10:00:00"));
    // A winter date converted in summer gets the summer offset of two hours.
    const qint64 minutes = localMinutes(utc("2024-01-15T12:34:56"));
    // 12:34:56 plus two hours is 14:34:56, and the count of whole minutes drops the 56 seconds.
    QCOMPARE(formatMinutes(3, minutes), QByteArray("20240115143400"));
    QCOMPARE(formatMinutes(19, minutes), QByteArray("20240115"));
    QCOMPARE(formatMinutes(24, minutes), QByteArray("14:34:00,000000000"));
}

void TestDateCodes::localMinuteScale_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<qint64>("minutes");

    QTest::newRow("epoch") << qint64(0) << qint64(1036141920);
    QTest::newRow("end of the first minute") << qint64(59) << qint64(1036141920);
    QTest::newRow("second minute") << qint64(60) << qint64(1036141921);
    // Integer division would turn -1 / 60 into 0 and give the epoch's own minute; rounding down
    // gives the one before.
    QTest::newRow("before the epoch rounds down") << qint64(-1) << qint64(1036141919);
}

void TestDateCodes::localMinuteScale()
{
    QFETCH(qint64, seconds);
    QFETCH(qint64, minutes);
    // localMinutes() takes its offset from the current time, so the clock must be set here too.
    // With init()'s UTC the offset is zero.
    setNow(utc("2024-05-10T12:00:00"));
    QCOMPARE(localMinutes(seconds), minutes);
}

void TestDateCodes::writesNoMoreThanTheBufferHolds()
{
    setNow(utc("2024-02-29T13:05:09"));
    char buffer[16];
    // The filler shows which bytes were left alone: after a limit of 4, byte 5 is still '#', so no
    // terminator is written past the limit either.
    memset(buffer, '#', sizeof buffer);
    QCOMPARE(formatNow(3, buffer, 4), 4);
    QCOMPARE(QByteArray(buffer, 6), QByteArray("2024##"));

    memset(buffer, '#', sizeof buffer);
    QCOMPARE(formatMinutes(99, buffer, 0, 10), 10);
    QCOMPARE(QByteArray(buffer, 12), QByteArray("rizeit DFK##"));

    // Minute counts far outside any calendar still give fixed-width text.
    QCOMPARE(formatMinutes(3, std::numeric_limits<qint64>::max()).size(), 14);
    QCOMPARE(formatMinutes(24, std::numeric_limits<qint64>::min()).size(), 18);
}

void TestDateCodes::systemClockHas100NanosecondSteps()
{
    osSetPreciseTimeOverride(nullptr);
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    qint64 previousSeconds = 0;
    int previousNanoseconds = -1;
    bool sawDistinctInSameSecond = false;
    for (int i = 0; i < 1000; ++i) {
        qint64 seconds = 0;
        // Starts out of range, so a call that left it unset would fail the check below.
        int nanoseconds = -1;
        osPreciseTime(&seconds, &nanoseconds);
        QVERIFY2(nanoseconds >= 0 && nanoseconds < 1000000000, QByteArray::number(nanoseconds).constData());
        QCOMPARE(nanoseconds % 100, 0);
        // Two different fractions within one second prove that the clock is finer than whole
        // seconds. The first pass cannot count, as previousSeconds is still 0.
        if (seconds == previousSeconds && nanoseconds != previousNanoseconds)
            sawDistinctInSameSecond = true;
        previousSeconds = seconds;
        previousNanoseconds = nanoseconds;
    }
    QVERIFY(sawDistinctInSameSecond);
    QVERIFY(previousSeconds >= before && previousSeconds <= QDateTime::currentSecsSinceEpoch());

    // Real time stamps have the fixed layout.
    const QByteArray stamp = formatNow(24);
    QVERIFY2(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d,\\d{7}00$").match(QString::fromLatin1(stamp)).hasMatch(),
             stamp.constData());
}

RT750_TEST_MAIN(TestDateCodes)
#include "tst_datecodes.moc"
