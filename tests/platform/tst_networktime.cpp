#include "core/protocollog.h"
#include "platform/networktime.h"
#include "support/sntpresponder.h"
#include "support/testhome.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QUdpSocket>
#include <QWidget>
#include <QtTest>

#include <memory>

using rt750test::SntpResponder;

namespace {

// The whole line of a failed connect: host, the socket's reason, and what follows, as
// sentences of their own.
QRegularExpression connectFailureLine(const QString& host, const QString& retryHost)
{
    const QString next = retryHost.isEmpty() ? QStringLiteral("Bookings use the local clock\\.")
                                             : QStringLiteral("Retrying with default NTP-Server ")
            + QRegularExpression::escape(retryHost) + QStringLiteral("\\.");
    return QRegularExpression(QStringLiteral("^F \\d\\d:\\d\\d:\\d\\d,\\d{9} Error trying to connect to NTP-Server ")
                              + QRegularExpression::escape(host) + QStringLiteral(": \\S.*[^.]\\. ") + next
                              + QLatin1Char('$'));
}
const QString kLoopback = QStringLiteral("127.0.0.1");
// The empty label makes the lookup fail at once, without a query leaving the machine.
const QString kUnknownHost = QStringLiteral("nonexistent..invalid");

// Far from any clock these tests run on, so a server time never passes for local time.
const QDateTime kServerTime(QDate(2031, 5, 4), QTime(12, 34, 56), Qt::UTC);

// Fixed to UTC, so expected values do not depend on the time zone of the machine.
QDateTime utc(int year, int month, int day, int h = 0, int m = 0, int s = 0)
{
    return QDateTime(QDate(year, month, day), QTime(h, m, s), Qt::UTC);
}

// Repaints requested with update() arrive through the event loop, so a rising count shows that
// events are being handled.
class PaintCounter : public QWidget
{
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

class PostedEventCounter : public QObject
{
public:
    int received = 0;

protected:
    // Qt hands events of type QEvent::User to customEvent(). A posted one waits in the queue until
    // events are processed.
    void customEvent(QEvent*) override { ++received; }
};

} // namespace

class TestNetworkTime : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Runs before every test and also before every data row, so request counts and log lines never
    // add up across rows.
    void init();

    void conversion_data();
    void conversion();
    void transmitSeconds_data();
    void transmitSeconds();

    void exchange_data();
    void exchange();
    void connectFailure_data();
    void connectFailure();
    void connectFailureText_data();
    void connectFailureText();
    void connectedSocketIsReused();
    void changedHostIsUsedFromTheNextQuery();
    void silentServerIsNotAskedAgainDuringThePause();
    void silencePauseEnds();
    void lateReplyOfEarlierQueryIsNotTaken();
    void userInterfaceStaysAliveWhileWaiting();
    void socketDeletedWhileWaiting();

private:
    // Kept out of the slots section, because Qt Test would run a private slot without arguments as
    // a test.
    QStringList newLogLines() const;
    QDateTime query(const QString& host, const QString& defaultHost, int connectMs, int replyMs, int pauseMs = 0);

    // Members are destroyed in reverse order, so the client goes before the socket whose raw
    // pointer it was given.
    std::unique_ptr<SntpResponder> responder;
    std::unique_ptr<QUdpSocket> socket;
    std::unique_ptr<NtpClient> client;
    qint64 logOffset = 0;
};

void TestNetworkTime::initTestCase()
{
    // The log has to exist before init() measures it.
    startLog();
    QVERIFY(QFile::exists(logFilePath()));
}

void TestNetworkTime::init()
{
    // Everything past this offset was written by the current test or row.
    logOffset = QFileInfo(logFilePath()).size();
    responder = std::make_unique<SntpResponder>();
    QVERIFY(responder->start());
    responder->answerWith(kServerTime);
    // With a new socket, neither a connection nor a queued reply carries over from the previous
    // test.
    socket = std::make_unique<QUdpSocket>();
    client = std::make_unique<NtpClient>(socket.get());
}

QDateTime
TestNetworkTime::query(const QString& host, const QString& defaultHost, int connectMs, int replyMs, int pauseMs)
{
    NtpOptions options;
    // The port applies to the configured and the default host alike, so the host name alone
    // decides whether the responder is reached.
    options.port = responder->port();
    options.connectTimeoutMs = connectMs;
    options.replyTimeoutMs = replyMs;
    options.silentPauseMs = pauseMs;
    return client->query(host, defaultHost, options);
}

QStringList TestNetworkTime::newLogLines() const
{
    QFile file(logFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    file.seek(logOffset);
    // Skipping empty parts drops the piece after the final line break, so the list size equals the
    // number of log lines.
    return QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void TestNetworkTime::conversion_data()
{
    QTest::addColumn<quint32>("ntpSeconds");
    QTest::addColumn<QDateTime>("expected");

    // clang-format off
    QTest::newRow("1970-01-01, the Unix epoch")         << 2208988800u << utc(1970, 1, 1);
    // 3155673600 - 2208988800 = 946684800, the Unix time of this date.
    QTest::newRow("2000-01-01")                         << 3155673600u << utc(2000, 1, 1);
    QTest::newRow("2024-02-29, leap day")               << 3918153600u << utc(2024, 2, 29);
    QTest::newRow("2036-02-07, last midnight of era 0") << 4294944000u << utc(2036, 2, 7);
    // The counter ends at 2^32 = 4294967296, which is 23296 seconds or 6:28:16 after the midnight
    // in the row above. A value of 0 therefore means that moment in 2036, not the year 1900.
    QTest::newRow("0 wraps past the era end")           << 0u          << utc(2036, 2, 7, 6, 28, 16);
    // clang-format on
}

void TestNetworkTime::conversion()
{
    QFETCH(quint32, ntpSeconds);
    QFETCH(QDateTime, expected);

    const QDateTime time = ntpSecondsToDateTime(ntpSeconds);
    QCOMPARE(time.timeSpec(), Qt::LocalTime);
    // The result carries local time, so it is compared in UTC to hold in every time zone.
    QCOMPARE(time.toUTC(), expected);
}

void TestNetworkTime::transmitSeconds_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("byteSwap");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<quint32>("seconds");

    // Bytes 40-43 hold 0x83AA7E80; everything around them is noise that must be ignored.
    QByteArray full(40, '\x5A');
    // The value equals 2208988800, the Unix epoch of the first conversion row. The four bytes
    // after it complete the 48.
    full += QByteArray("\x83\xAA\x7E\x80", 4);
    full += QByteArray("\xFF\xFF\xFF\xFF", 4);
    // Without a swap the bytes are read in the machine's own order: 83 AA 7E 80 becomes 0x807EAA83
    // on a little-endian machine.
    const quint32 hostOrder = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? 0x807EAA83u : 0x83AA7E80u;

    // clang-format off
    QTest::newRow("48 bytes, network order") << full          << true  << true  << 0x83AA7E80u;
    QTest::newRow("48 bytes, host order")    << full          << false << true  << hostOrder;
    // Byte 43 is the last one needed, so 44 bytes are the shortest usable reply and 43 are one too
    // few.
    QTest::newRow("44 bytes are enough")     << full.left(44) << true  << true  << 0x83AA7E80u;
    QTest::newRow("43 bytes")                << full.left(43) << true  << false << 0u;
    QTest::newRow("empty")                   << QByteArray()  << true  << false << 0u;
    // clang-format on
}

void TestNetworkTime::transmitSeconds()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, byteSwap);
    QFETCH(bool, usable);
    QFETCH(quint32, seconds);

    quint32 read = 0;
    // The value is compared for usable replies only; for a refused one the return value is all
    // that counts.
    QCOMPARE(ntpTransmitSeconds(reply, byteSwap, read), usable);
    if (usable)
        QCOMPARE(read, seconds);
}

void TestNetworkTime::exchange_data()
{
    // The mode is stored as an int, which Qt Test can hold in a column without the enum being
    // registered as a metatype.
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("shortLength");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("replyLimitMs");
    QTest::addColumn<bool>("serverTime");

    const int answer = int(SntpResponder::Mode::Answer);
    const int silent = int(SntpResponder::Mode::Silent);
    const int cut = int(SntpResponder::Mode::Short);
    // clang-format off
    QTest::newRow("prompt reply")                   << answer << 0  << 0    << 5000 << true;
    QTest::newRow("late reply within limit")        << answer << 0  << 300  << 5000 << true;
    // The reply comes 1200 ms after the client gave up, so this counts as silence: local time and
    // one log line.
    QTest::newRow("reply after the limit")          << answer << 0  << 1500 << 300  << false;
    QTest::newRow("silent server")                  << silent << 0  << 0    << 300  << false;
    QTest::newRow("44 bytes")                       << cut    << 44 << 0    << 5000 << true;
    // A reply came in time but ends before byte 40, where the seconds start. The result is local
    // time, yet nothing is logged, because the server was not silent.
    QTest::newRow("reply without transmit seconds") << cut    << 40 << 0    << 5000 << false;
    QTest::newRow("empty datagram")                 << cut    << 0  << 0    << 5000 << false;
    // clang-format on
}

void TestNetworkTime::exchange()
{
    QFETCH(int, mode);
    QFETCH(int, shortLength);
    QFETCH(int, delayMs);
    QFETCH(int, replyLimitMs);
    QFETCH(bool, serverTime);

    responder->setMode(SntpResponder::Mode(mode));
    responder->setShortLength(shortLength);
    responder->setDelay(delayMs);

    // Readings on both sides of the query bound the local time that a failed exchange has to
    // return.
    const QDateTime before = QDateTime::currentDateTime();
    const QDateTime time = query(kLoopback, kLoopback, 5000, replyLimitMs);
    const QDateTime after = QDateTime::currentDateTime();

    // One request in every row: a missing or unusable reply does not make the client ask again.
    QCOMPARE(responder->requestCount(), 1);
    QByteArray request(48, '\0');
    request[0] = '\x1B';
    QCOMPARE(responder->lastRequest(), request);

    QCOMPARE(time.timeSpec(), Qt::LocalTime);
    if (serverTime) {
        QCOMPARE(time.toUTC(), kServerTime);
    } else {
        QVERIFY2(time >= before && time <= after, qPrintable(time.toString(Qt::ISODate)));
    }
    // Only a server that stayed silent is worth a log line.
    QCOMPARE(newLogLines().size(), mode == int(SntpResponder::Mode::Silent) || delayMs > replyLimitMs ? 1 : 0);
}

void TestNetworkTime::connectFailure_data()
{
    QTest::addColumn<QString>("configured");
    QTest::addColumn<QString>("defaultHost");
    QTest::addColumn<bool>("serverTime");
    QTest::addColumn<QStringList>("failedHosts");

    const QString unknown = kUnknownHost;
    // A second name lets the log lines show which host failed first.
    const QString alsoUnknown = QStringLiteral("also-nonexistent..invalid");
    // clang-format off
    QTest::newRow("configured host unknown, default answers")
        << unknown << kLoopback << true << QStringList{unknown};
    // The configured host fails, then the default: two lines in that order and no request sent.
    QTest::newRow("both hosts unknown")
        << unknown << alsoUnknown << false << QStringList{unknown, alsoUnknown};
    // The configured host already is the default, so a second attempt would be pointless and a
    // single failure is logged.
    QTest::newRow("default host unknown, no retry")
        << alsoUnknown << alsoUnknown << false << QStringList{alsoUnknown};
    // clang-format on
}

void TestNetworkTime::connectFailure()
{
    QFETCH(QString, configured);
    QFETCH(QString, defaultHost);
    QFETCH(bool, serverTime);
    QFETCH(QStringList, failedHosts);

    const QDateTime before = QDateTime::currentDateTime();
    const QDateTime time = query(configured, defaultHost, 5000, 2000);
    const QDateTime after = QDateTime::currentDateTime();

    if (serverTime)
        QCOMPARE(time.toUTC(), kServerTime);
    else
        QVERIFY2(time >= before && time <= after, qPrintable(time.toString(Qt::ISODate)));
    QCOMPARE(responder->requestCount(), serverTime ? 1 : 0);

    const QStringList lines = newLogLines();
    QCOMPARE(lines.size(), failedHosts.size());
    for (int i = 0; i < lines.size(); ++i) {
        const QString& host = failedHosts.at(i);
        const QString retryHost = host == defaultHost ? QString() : defaultHost;
        QVERIFY2(connectFailureLine(host, retryHost).match(lines.at(i)).hasMatch(), qPrintable(lines.at(i)));
    }
}

void TestNetworkTime::connectFailureText_data()
{
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("retryHost");
    QTest::addColumn<QString>("expected");

    // clang-format off
    QTest::newRow("retry")
        << "Host not found" << "pool.ntp.org"
        << "Error trying to connect to NTP-Server zeit.example: Host not found. Retrying with default NTP-Server pool.ntp.org.";
    QTest::newRow("no retry")
        << "Host not found" << ""
        << "Error trying to connect to NTP-Server zeit.example: Host not found. Bookings use the local clock.";
    QTest::newRow("reason with its own full stop")
        << " Network unreachable. " << ""
        << "Error trying to connect to NTP-Server zeit.example: Network unreachable. Bookings use the local clock.";
    QTest::newRow("no reason")
        << "" << "pool.ntp.org"
        << "Error trying to connect to NTP-Server zeit.example: unknown reason. Retrying with default NTP-Server pool.ntp.org.";
    // clang-format on
}

void TestNetworkTime::connectFailureText()
{
    QFETCH(QString, reason);
    QFETCH(QString, retryHost);
    QFETCH(QString, expected);
    QCOMPARE(ntpConnectFailureText(QStringLiteral("zeit.example"), reason, retryHost), expected);
}

void TestNetworkTime::connectedSocketIsReused()
{
    QCOMPARE(query(kLoopback, kLoopback, 5000, 5000).toUTC(), kServerTime);
    // An unchanged local port after the second query shows that the socket was not closed and
    // connected anew.
    const quint16 localPort = socket->localPort();

    // A different answer proves that the second result comes from a new reply and not from the
    // first.
    const QDateTime later = kServerTime.addSecs(3600);
    responder->answerWith(later);
    QCOMPARE(query(kLoopback, kLoopback, 5000, 5000).toUTC(), later);
    QCOMPARE(socket->localPort(), localPort);
    QCOMPARE(responder->requestCount(), 2);
    QCOMPARE(newLogLines(), QStringList());
}

void TestNetworkTime::changedHostIsUsedFromTheNextQuery()
{
    QCOMPARE(query(kLoopback, kLoopback, 5000, 5000).toUTC(), kServerTime);

    // The connected socket does not keep the old host: the new one is tried, and its
    // failure falls back to the default for this query only.
    QCOMPARE(query(kUnknownHost, kLoopback, 5000, 5000).toUTC(), kServerTime);
    QCOMPARE(query(kUnknownHost, kLoopback, 5000, 5000).toUTC(), kServerTime);
    QCOMPARE(responder->requestCount(), 3);
    const QStringList lines = newLogLines();
    QCOMPARE(lines.size(), 2);
    for (const QString& line : lines)
        QVERIFY2(connectFailureLine(kUnknownHost, kLoopback).match(line).hasMatch(), qPrintable(line));

    QCOMPARE(query(kLoopback, kLoopback, 5000, 5000).toUTC(), kServerTime);
    QCOMPARE(newLogLines().size(), 2);
}

void TestNetworkTime::silentServerIsNotAskedAgainDuringThePause()
{
    responder->setMode(SntpResponder::Mode::Silent);
    QElapsedTimer clock;
    clock.start();
    // Uses the reply limit and pause from the header, so the bound below also fails if the reply
    // limit grows too long for a user to wait.
    const QDateTime first = query(kLoopback, kLoopback, 5000, kNtpReplyTimeoutMs, kNtpSilentPauseMs);
    QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(first.toUTC() != kServerTime);
    QCOMPARE(responder->requestCount(), 1);

    // Even once it answers again, nothing is asked until the pause is over.
    responder->setMode(SntpResponder::Mode::Answer);
    clock.restart();
    const QDateTime second = query(kLoopback, kLoopback, 5000, kNtpReplyTimeoutMs, kNtpSilentPauseMs);
    // Far less than a full wait for a reply would allow: the query has to return local time at
    // once.
    QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(second.toUTC() != kServerTime);
    QCOMPARE(responder->requestCount(), 1);

    const QStringList lines = newLogLines();
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith(QLatin1String("F ")), qPrintable(lines.first()));
    QVERIFY2(lines.first().contains(kLoopback), qPrintable(lines.first()));
}

void TestNetworkTime::silencePauseEnds()
{
    responder->setMode(SntpResponder::Mode::Silent);
    query(kLoopback, kLoopback, 5000, 200, 300);
    QCOMPARE(responder->requestCount(), 1);

    // Queries during the pause send nothing; the first one after it asks again.
    responder->setMode(SntpResponder::Mode::Answer);
    bool answered = false;
    // QTRY_VERIFY evaluates its condition repeatedly, possibly once more after success. The flag
    // then keeps another query from being sent, which would raise the count below to 3.
    QTRY_VERIFY(answered || (answered = query(kLoopback, kLoopback, 5000, 5000, 300).toUTC() == kServerTime));
    QCOMPARE(responder->requestCount(), 2);
    // The silence was logged once; queries skipped during the pause add no lines.
    QCOMPARE(newLogLines().size(), 1);
}

void TestNetworkTime::lateReplyOfEarlierQueryIsNotTaken()
{
    // With a limit of 100 ms the first query gives up about 500 ms before its reply is sent.
    responder->setDelay(600);
    const QDateTime first = query(kLoopback, kLoopback, 5000, 100);
    QVERIFY(first.toUTC() != kServerTime);

    // The first reply arrives while nobody waits and stays queued in the socket.
    QTRY_VERIFY(socket->hasPendingDatagrams());

    // The queued reply still carries kServerTime. One day of difference reveals a client that
    // takes it for the answer to the second query.
    const QDateTime fresh = kServerTime.addDays(1);
    responder->answerWith(fresh);
    responder->setDelay(0);
    QCOMPARE(query(kLoopback, kLoopback, 5000, 5000).toUTC(), fresh);
}

void TestNetworkTime::userInterfaceStaysAliveWhileWaiting()
{
    PaintCounter window;
    window.resize(200, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Handles the paints due from showing the window, so that they fall into paintsBefore and not
    // into the wait.
    QCoreApplication::processEvents();
    const int paintsBefore = window.paints;

    PostedEventCounter receiver;
    // Posted, not sent: it stays queued until the query processes events.
    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, &window, [&] {
        ++ticks;
        window.update();
    });
    ticker.start(20);

    responder->setMode(SntpResponder::Mode::Silent);
    // About 20 ticks fit into the 400 ms wait. The check below asks for two, which leaves room for
    // a slow machine.
    query(kLoopback, kLoopback, 5000, 400);

    // All of this can only have happened during the blocking call.
    QCOMPARE(receiver.received, 1);
    QVERIFY2(ticks >= 2, qPrintable(QString::number(ticks)));
    QVERIFY(window.paints > paintsBefore);
    QCOMPARE(responder->requestCount(), 1);
}

void TestNetworkTime::socketDeletedWhileWaiting()
{
    responder->setMode(SntpResponder::Mode::Silent);
    // Ownership passes to the timer below; the unique_ptr would otherwise delete the socket a
    // second time.
    QUdpSocket* doomed = socket.release();
    QPointer<QUdpSocket> watch(doomed);
    // Nothing but the wait inside query() processes events here, so the deletion falls into that
    // wait, about 50 ms after its start.
    QTimer::singleShot(50, doomed, [doomed] { delete doomed; });

    NtpClient doomedClient(doomed);
    NtpOptions options;
    options.port = responder->port();
    const QDateTime before = QDateTime::currentDateTime();
    const QDateTime time = doomedClient.query(kLoopback, kLoopback, options);
    // The QPointer turns null when the socket is destroyed, which proves that the deletion
    // happened before query() returned. The client then has to fall back to local time without
    // using the socket again.
    QVERIFY(watch.isNull());
    QVERIFY(time >= before && time <= QDateTime::currentDateTime());
}

RT750_TEST_MAIN(TestNetworkTime)
#include "tst_networktime.moc"
