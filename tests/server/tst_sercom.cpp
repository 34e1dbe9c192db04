/*
 * Drives a Sercom against an in-process reference server and checks what goes over the wire, what
 * is posted to its receiver and how it recovers from faults. A test usually starts the server,
 * logs in through login() or loginWithReceiver(), switches on a fault in the server and then looks
 * at the recorder's events, the server's log lines and its exchange count. The device id, the
 * settings record and the stored key suffix are shared by the tests, so init() resets them before
 * each one. Requests wait inside nested event loops and results are posted, so a check needs a
 * QTRY macro or processEvents() before it can see an event. Tests of the back-off replace real
 * time by ManualClock.
 */
#include "core/appevents.h"
#include "core/catalogids.h"
#include "core/datecodes.h"
#include "core/protocollog.h"
#include "core/textcatalog.h"
#include "core/xtextids.h"
#include "data/deviceidentity.h"
#include "data/settingskeys.h"
#include "data/settingspersistence.h"
#include "server/sercom.h"
#include "server/wire/booking.h"
#include "server/wire/records.h"
#include "server/wire/statuscodes.h"
#include "support/eventrecorder.h"
#include "support/refserverfixture.h"
#include "support/testhome.h"
#include "support/testplatform.h"

#include <QElapsedTimer>
#include <QSettings>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

#include <arpa/inet.h>
#include <climits>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

using rt750test::EventRecorder;
using rt750test::RefServerFixture;
using rt750test::RefServerOptions;

namespace {

// The card appears in two forms on the wire: as these 16 characters in the header's user field,
// and as the eight bytes 01 23 45 67 89 ab cd ef in the status request. The server has to know it
// under the name Anna Brenner, which many tests compare.
const QString kAnnaCard = QStringLiteral("0123456789abcdef");
const QString kHost = QStringLiteral("127.0.0.1");

// Builds the whole message the way a timeout shows it, with the reason put into the connection
// error's placeholder, so tests can look it up in the recorded errors by equality.
QString timeoutError()
{
    return ptxFirst(kPtxConnectionError).arg(ptxSecond(kPtxUnknownErrorTimeout, true));
}

// The server's log lines that start with prefix.
int serverLogCount(const RefServerFixture& server, const char* prefix)
{
    int n = 0;
    for (const QString& line : server.server()->logLines())
        if (line.startsWith(QLatin1String(prefix)))
            ++n;
    return n;
}

// A close takes nothing off this count, so after one login a value of 2 means one further connect,
// and a value still at 1 means that no reconnect took place.
int connectionCount(const RefServerFixture& server)
{
    return serverLogCount(server, "connection from");
}

// Padding for the fixed-width fields of expected frames. It is made by count because a literal
// handed to QByteArray without a length ends at its first zero byte; the literals with embedded
// zeros pass their length for the same reason.
QByteArray zeros(int n)
{
    return QByteArray(n, '\0');
}

// Counts logins rather than connections, so a connect that gets no further than the handshake does
// not raise it.
int serverLogins(const RefServerFixture& server)
{
    return serverLogCount(server, "login card");
}

// Time that moves only when the test says so; the calls run when their time has come.
class ManualClock : public SercomClock
{
public:
    qint64 nowMs() const override { return m_now; }
    // Stores the call with its absolute due time. With the clock at 1000000 and ms = 1000 it is
    // due at 1001000, and it stays in the list until runNext() picks it, however far advance()
    // moves the time.
    void callAfter(int ms, QObject* context, std::function<void()> call) override
    {
        m_calls.append({m_now + ms, QPointer<QObject>(context), std::move(call)});
    }
    qint64 now() const { return m_now; }
    // Lets a test prove that requests share one scheduled reconnect instead of piling up several.
    int pending() const { return m_calls.size(); }
    // Moves the time without running calls that become due on the way; they wait for the next
    // runNext().
    void advance(qint64 ms) { m_now += ms; }
    // Moves to the earliest call and runs it; its time, or -1 when none waits.
    qint64 runNext()
    {
        if (m_calls.isEmpty())
            return -1;
        // A linear search for the smallest due time. The strict comparison keeps the call queued
        // first when two are due together.
        int first = 0;
        for (int i = 1; i < m_calls.size(); ++i)
            if (m_calls.at(i).due < m_calls.at(first).due)
                first = i;
        // The entry leaves the list before it runs, because the call may schedule the next one
        // through callAfter() and so change the list.
        const Call call = m_calls.takeAt(first);
        // After advance() the call may be overdue; the maximum keeps the time from running
        // backwards.
        m_now = qMax(m_now, call.due);
        // A call whose context object has been destroyed is dropped, as a timer bound to that
        // object would be. The time has moved to its due point all the same.
        if (call.context)
            call.call();
        return m_now;
    }

private:
    struct Call
    {
        qint64 due;
        // The guarded pointer becomes null when the object dies, which is what runNext() tests
        // before it runs the call.
        QPointer<QObject> context;
        std::function<void()> call;
    };
    // Starts well above zero, so a time returned by runNext() cannot be mistaken for its -1. Tests
    // that want a delay subtract this start value or an earlier reading.
    qint64 m_now = 1000000;
    QList<Call> m_calls;
};

// The program's own lines of the protocol log (the in-process server writes to standard
// error, which the log takes in as well).
QList<QByteArray> ownLogLines(const QString& path)
{
    // A file that cannot be opened gives an empty list, the same result as a log without own
    // lines. Empty lines, such as the one after the last line break, are left out so that sizes
    // can be compared.
    QFile file(path);
    QList<QByteArray> lines;
    if (file.open(QIODevice::ReadOnly))
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.isEmpty() && !line.contains("refserver "))
                lines.append(line);
    return lines;
}

} // namespace

// Makes the fault set usable as a column type, so data functions can pass it through addColumn()
// and QFETCH.
Q_DECLARE_METATYPE(refserver::Faults)

class TestSercom : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase() once before the tests, and init() and cleanup() around each test
    // function, or around each row where a _data function supplies rows.
    void initTestCase();
    void init();
    void cleanup();

    void loginAndStatusRecord();
    void eventsPostedToTheConnection();
    void lockedLoginDoesNotReconnect();
    void overlongLoginReplyIsNoLock();
    void unknownCardIsReported();
    void buttonLists();
    void buttonListCodes_data();
    void buttonListCodes();
    void recordsAreNewBuffersPerFetch();
    void exchangeLockBusy();
    void refreshesInARowAllComplete();
    void loginTimeout();
    void connectTimeout();
    void serverClosesWhileLoggedIn();
    void reconnectWhileLoggedInLogsOutFirst();
    void notLoggedInPostsEmptyAndConnects();
    void replyFaultsDeliverTheRecord_data();
    void replyFaultsDeliverTheRecord();
    void emptyHeaderDoesNotEndTheExchange();
    void overlongReplyIsDroppedAndStreamStaysInStep();
    void undecipherableBodyIsRetriedOnce();
    void keySuffixComesFromTheSettings();
    void serverTimeoutIsClamped_data();
    void serverTimeoutIsClamped();
    void unpackablePayloadIsNotSent();
    void loginStatusOnlyReachesTheLog();
    void waitEndsWhenTheApplicationQuits();
    void brokenReplyDoesNotPoisonTheNextLogin_data();
    void brokenReplyDoesNotPoisonTheNextLogin();
    void timedOutPartialReplyDropsTheConnection();
    void storedZeroTimeoutStillLogsIn();
    void reconnectsBackOffWhileTheServerKeepsClosing();
    void offlineStateIsPosted_data();
    void offlineStateIsPosted();
    void lateBookingReplyDoesNotPoisonTheNextRequest();
    void deadSocketIsReplaced();
    void cancelEndsTheExchangeAsAFailure();
    void onlyTheCurrentProfilesServerIsTalkedTo();

private:
    bool startServer(const RefServerOptions& options = RefServerOptions());
    bool login(Sercom& sercom);
    // Logs in, registers the recorder and waits for the status record that brings.
    bool loginWithReceiver(Sercom& sercom);
    // Connects to a server that reports every card locked; true once the lock was reported.
    bool connectLocked(Sercom& sercom);

    // Restarted by the tests that need it and stopped in cleanup(). Its port is valid only after a
    // start, so startServer() has to come before doConnect().
    RefServerFixture m_server;
    // Owned here and handed to Sercom as a plain pointer. The Sercom objects are locals of the
    // test functions, so they are gone before cleanup() deletes the platform and the recorder.
    rt750test::TestPlatform* m_platform = nullptr;
    EventRecorder* m_recorder = nullptr;
};

void TestSercom::initTestCase()
{
    // Expected texts are looked up in the catalogues at run time, so they have to be loaded first.
    // A failure here keeps Qt Test from running the test functions at all.
    QVERIFY(loadCatalogs());
}

void TestSercom::init()
{
    // Seconds, short enough for quick failures. Several tests set another value, and one stores
    // another card or a key suffix, so the three are put back here rather than at the end of those
    // tests, which a failed check would skip.
    settingsRecord().serverTimeout = 2;
    storeDeviceId(kAnnaCard);
    QSettings().remove(SettingsKeys::cipherKeySuffix);
    m_platform = new rt750test::TestPlatform;
    m_recorder = new EventRecorder;
}

void TestSercom::cleanup()
{
    // The server goes first, while the platform and the recorder still exist. cleanup() also runs
    // after a failed check, so tests need not stop the server themselves.
    m_server.stop();
    delete m_recorder;
    m_recorder = nullptr;
    delete m_platform;
    m_platform = nullptr;
}

bool TestSercom::startServer(const RefServerOptions& options)
{
    return m_server.start(options);
}

// Runs the event loop until the login is done, for at most five seconds, and returns false if it
// did not come about. The platform has to be set before the connect, and no receiver is needed.
bool TestSercom::login(Sercom& sercom)
{
    sercom.setPlatform(m_platform);
    sercom.doConnect(kHost, m_server.port());
    return QTest::qWaitFor([&] { return sercom.isLoggedIn(); }, 5000);
}

void TestSercom::loginAndStatusRecord()
{
    QVERIFY(startServer());
    Sercom sercom;
    // Registered before there is a connection, so the recorder also gets the empty status record
    // that opens the expected sequence.
    sercom.setReceiver(m_recorder);
    int succeeded = 0;
    connect(&sercom, &Sercom::loginErfolgreich, this, [&] { ++succeeded; });
    QVERIFY(login(sercom));
    QTRY_COMPARE(m_recorder->count(EventTypes::LoginSucceeded), 1);
    QCOMPARE(succeeded, 1);

    // kind 7, "DMSD", "Aent" + identity text, no payload, reply capacity 64
    const QByteArray loginFrame = QByteArray("\x07\x00", 2) + "DMSD" + zeros(26) + "Aent0123456789abcdef" + zeros(4)
        + zeros(4) + QByteArray("\x00\x00\x00\x40", 4);
    // The frame adds up to 64 bytes: 2 for the kind, 30 for the family field, 24 for the user
    // field and two lengths of 4 each. Comparing in hex makes a difference readable in the test
    // output.
    QCOMPARE(m_server.lastRequest().toHex(), loginFrame.toHex());

    // null record (no server yet), connecting, login, login succeeded
    const QList<int> expected{EventTypes::StatusRecord,
                              EventTypes::TransferSending,
                              EventTypes::ServerStatusMessage,
                              EventTypes::TransferEnded,
                              EventTypes::Error,
                              EventTypes::TransferSending,
                              EventTypes::TransferRequestWritten,
                              EventTypes::TransferEnded,
                              EventTypes::LoginSucceeded};
    QCOMPARE(m_recorder->sequence(), expected);
    QCOMPARE(m_recorder->ofType(EventTypes::ServerStatusMessage).first().text, ptxFirst(kPtxConnecting));
    // A login without trouble posts one error event with an empty text. Tests that count messages
    // after a reconnect have to leave such empty texts out.
    QCOMPARE(m_recorder->errors(), QStringList{QString()});

    // Drops the login's events, so the counts and the transfer states checked further down belong
    // to the status request alone.
    m_recorder->clear();
    sercom.requestStatusRecord();
    QTRY_COMPARE(m_recorder->count(EventTypes::StatusRecord), 1);
    const RecordPtr record = m_recorder->ofType(EventTypes::StatusRecord).first().record;
    QVERIFY(record);
    QCOMPARE(record->size(), kStatusRecordSize);
    QCOMPARE(wire::statusEmployeeName(*record), QStringLiteral("Anna Brenner"));
    QCOMPARE(wire::textField(*record, 80, 12), QByteArray("000010001001"));
    // Compares pointers: the record posted to the receiver and the one the connection keeps are
    // the same shared buffer.
    QCOMPARE(sercom.statusRecord(), record);

    // kind 11, 30 plain bytes packed into 2 blocks, capacity 1280
    const QByteArray header = m_server.lastRequest().left(64);
    // The two lengths at the end are big-endian: 0x20 = 32 bytes of packed payload, which is 30
    // plain bytes rounded up to two blocks of 16, and 0x500 = 1280 bytes of room for the reply.
    const QByteArray packedHeader = QByteArray("\x0b\x00", 2) + "DMSD" + zeros(26) + "Aent0123456789abcdef" + zeros(4)
        + QByteArray("\x00\x00\x00\x20\x00\x00\x05\x00", 8);
    QCOMPARE(header.toHex(), packedHeader.toHex());
    const QByteArray payload
        = QByteArray("\x04\x0c", 2) + "KA" + zeros(18) + QByteArray("\x01\x23\x45\x67\x89\xab\xcd\xef", 8);
    // The server hands out the payload already unpacked, so it can be compared in plain form: 2 +
    // 2 + 18 + 8 = 30 bytes.
    QCOMPARE(m_server.lastPayload().toHex(), payload.toHex());
    QCOMPARE(m_recorder->states(),
             (QList<int>{EventTypes::TransferSending, EventTypes::TransferRequestWritten, EventTypes::TransferEnded}));
}

// Checks that events alone can drive the connection: login, error and refresh are posted to it, as
// other parts of a program would do without calling its methods.
void TestSercom::eventsPostedToTheConnection()
{
    QVERIFY(startServer());
    Sercom sercom;
    sercom.setPlatform(m_platform);
    sercom.setReceiver(m_recorder);

    // A plain event with a payload type's number must not be taken for one.
    QCoreApplication::postEvent(&sercom, new QEvent(eventType(EventTypes::Login)));
    QCoreApplication::postEvent(&sercom, new QEvent(eventType(EventTypes::Error)));
    // Posted events of equal priority arrive in the order of posting, so both plain events have
    // been handled by the time this real login is carried out.
    QCoreApplication::postEvent(&sercom, new EventLogin(kHost, m_server.port()));
    QTRY_VERIFY(sercom.isLoggedIn());
    QCOMPARE(sercom.serverName(), kHost);
    QCOMPARE(sercom.port(), m_server.port());

    QCoreApplication::postEvent(&sercom, new EventError(nullptr, QStringLiteral("Hinweis"), -1));
    QTRY_VERIFY(m_recorder->errors().contains(QStringLiteral("Hinweis")));
    // The event was posted with -1 and is expected at the receiver with 2, so the connection does
    // not hand this value on unchanged.
    QCOMPARE(m_recorder->ofType(EventTypes::Error).last().displayValue, 2);

    m_recorder->clear();
    // A refresh carries no data, so here a plain QEvent with the right number is the real thing,
    // unlike the two above.
    QCoreApplication::postEvent(&sercom, new QEvent(eventType(EventTypes::Refresh)));
    QTRY_COMPARE(m_recorder->count(EventTypes::ButtonLists), 1);
    // Transfer states come in between, so the list is cut down to the data events before their
    // order, status record first and button lists second, is compared.
    QList<int> dataEvents;
    for (const EventRecorder::Entry& e : m_recorder->entries())
        if (e.type == EventTypes::StatusRecord || e.type == EventTypes::ButtonLists)
            dataEvents.append(e.type);
    QCOMPARE(dataEvents, (QList<int>{EventTypes::StatusRecord, EventTypes::ButtonLists}));
    QVERIFY(m_recorder->ofType(EventTypes::StatusRecord).first().record);
}

// The recorder joins after the login, and registering it on a logged-in connection brings a status
// record. The wait asks for exactly one, so the recorder must hold no status record on entry. That
// first record stays recorded, and later counts have to include it or start with clear().
bool TestSercom::loginWithReceiver(Sercom& sercom)
{
    if (!login(sercom))
        return false;
    sercom.setReceiver(m_recorder);
    return QTest::qWaitFor([&] { return m_recorder->count(EventTypes::StatusRecord) == 1; }, 5000);
}

// The login signals are counted, not just awaited: the result is true only if the lock was
// signalled once and success not at all. The server and the connection keep running afterwards for
// the caller to use.
bool TestSercom::connectLocked(Sercom& sercom)
{
    RefServerOptions options;
    options.faults.lockedCards = QStringList{QStringLiteral("*")};
    if (!startServer(options))
        return false;
    sercom.setPlatform(m_platform);
    sercom.setReceiver(m_recorder);
    int locked = 0;
    int succeeded = 0;
    connect(&sercom, &Sercom::loginGesperrt, this, [&] { ++locked; });
    connect(&sercom, &Sercom::loginErfolgreich, this, [&] { ++succeeded; });
    sercom.doConnect(kHost, m_server.port());
    const bool answered = QTest::qWaitFor([&] { return locked > 0; }, 5000);
    // The two lambdas refer to local counters, while the connection lives on in the caller.
    // Without these disconnects a later signal would write to variables that no longer exist.
    disconnect(&sercom, &Sercom::loginGesperrt, this, nullptr);
    disconnect(&sercom, &Sercom::loginErfolgreich, this, nullptr);
    return answered && locked == 1 && succeeded == 0;
}

void TestSercom::lockedLoginDoesNotReconnect()
{
    Sercom sercom;
    QVERIFY(connectLocked(sercom));
    QVERIFY(!sercom.isLoggedIn());
    QTRY_VERIFY(m_recorder->errors().contains(ptxFirst(kPtxDeviceLocked)));
    // The lock message is posted with -1, as are the timeout and unknown-card messages elsewhere
    // in these tests.
    QCOMPARE(m_recorder->ofType(EventTypes::Error).last().displayValue, -1);
    QCOMPARE(m_recorder->count(EventTypes::LoginSucceeded), 0);

    m_recorder->clear();
    // Cuts the connection from the server's side. The receiver must be told about the lock again
    // instead of getting the usual message about a closed connection, and no new transfer may
    // begin.
    m_server.stop();
    QTRY_VERIFY(m_recorder->errors().contains(ptxFirst(kPtxDeviceLocked)));
    QTest::qWait(300); // nothing to wait for: a reconnect would have begun by now
    QVERIFY2(!m_recorder->states().contains(EventTypes::TransferSending), "a locked machine must not reconnect");
    for (const QString& error : m_recorder->errors())
        QVERIFY2(!error.contains(ptxFirst(kPtxConnectionClosed)), qPrintable(error));
}

// A reply of the wrong length must not be judged by its content. The server sends 16 bytes more
// than the login record holds, and the outcome has to be a failed login with length errors, not a
// locked device.
void TestSercom::overlongLoginReplyIsNoLock()
{
    RefServerOptions options;
    options.faults.overlongBody = true;
    options.faults.targets = QStringList{QStringLiteral("login")};
    QVERIFY(startServer(options));
    Sercom sercom;
    sercom.setPlatform(m_platform);
    sercom.setReceiver(m_recorder);
    int locked = 0;
    connect(&sercom, &Sercom::loginGesperrt, this, [&] { ++locked; });
    sercom.doConnect(kHost, m_server.port());
    // Waits for this message first and then checks the others without waiting, so both length
    // errors have to be recorded by the time it appears.
    QTRY_VERIFY(m_recorder->errors().contains(ptxFirst(kPtxTooFewBytes)));
    QVERIFY(!sercom.isLoggedIn());
    QCOMPARE(locked, 0);
    const QStringList errors = m_recorder->errors();
    QVERIFY(errors.contains(ptxFirst(kPtxReplyLongerThanRequested)));
    QVERIFY(errors.contains(ptxFirst(kPtxReplyTooLong).arg(wire::kLoginRecordSize + 16).arg(wire::kLoginRecordSize)));
    QVERIFY(!errors.contains(ptxFirst(kPtxDeviceLocked)));
}

// The login itself goes through with a card the host does not know; the missing card shows up only
// in the status request, as an event with a null record and a message naming the card.
void TestSercom::unknownCardIsReported()
{
    QVERIFY(startServer());
    storeDeviceId(QStringLiteral("00000000000000aa"));
    Sercom sercom;
    QVERIFY(loginWithReceiver(sercom));
    QVERIFY(!m_recorder->ofType(EventTypes::StatusRecord).first().record);
    QVERIFY(!sercom.statusRecord());
    const QString expected = ptxFirst(kPtxCardNotOnHost).arg(QStringLiteral("00000000000000aa"));
    QTRY_VERIFY(m_recorder->errors().contains(expected));
    QCOMPARE(m_recorder->ofType(EventTypes::Error).last().displayValue, -1);
}

void TestSercom::buttonLists()
{
    QVERIFY(startServer());
    Sercom sercom;
    QVERIFY(login(sercom));
    sercom.setReceiver(m_recorder);
    sercom.requestButtonLists();
    // Both lists come in one event after the second exchange, so a single event has to carry two
    // records.
    QTRY_COMPARE(m_recorder->count(EventTypes::ButtonLists), 1);
    const RecordList lists = m_recorder->ofType(EventTypes::ButtonLists).first().records;
    QCOMPARE(lists.size(), 2);
    QCOMPARE(lists.at(0)->size(), kButtonListRecordSize);
    QCOMPARE(wire::buttonListTitle(*lists.at(0)), QStringLiteral("Zeiterfassung"));
    QCOMPARE(wire::buttonListTitle(*lists.at(1)), QStringLiteral("Informationen und Gebäude"));
    QCOMPARE(wire::buttonEntry(*lists.at(0), 0).caption, QStringLiteral("Kommen"));

    // The last request is the second list: 26, 1, "TEVAK", "AK", prefix, code, today
    const QByteArray payload = QByteArray("\x1a\x01", 2) + "TEVAK" + zeros(15) + "AKHBINFO" + formatNow(19).left(8);
    QCOMPARE(m_server.lastPayload().toHex(), payload.toHex());
}

void TestSercom::buttonListCodes_data()
{
    // The columns give the eight configured codes, the number of exchanges they should cause,
    // whether an event is posted, and how many lists the connection holds afterwards. In the last
    // row one list is kept although no event is posted.
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<int>("requests");
    QTest::addColumn<bool>("posted");
    QTest::addColumn<int>("records");

    const QString none;
    // clang-format off
    QTest::newRow("all blank: no exchange, empty list")
        << QStringList{none, none, none, none, none, none, none, none} << 0 << true << 0;
    QTest::newRow("blank after the last code is skipped")
        << QStringList{QStringLiteral("ZEIT"), none, none, none, none, none, none, none} << 1 << true << 1;
    // Code 1 is four blanks: its text runs on into "INFO", so it is requested, refused
    // with a "Fehler" text, and the fetch stops without an event.
    QTest::newRow("blank code runs on into the next one")
        << QStringList{QStringLiteral("ZEIT"), QStringLiteral("    "), QStringLiteral("INFO"), none, none, none, none, none}
        << 2 << false << 1;
    // clang-format on
}

void TestSercom::buttonListCodes()
{
    QFETCH(QStringList, codes);
    QFETCH(int, requests);
    QFETCH(bool, posted);
    QFETCH(int, records);

    RefServerOptions options;
    options.scenario.buttonListCodes = codes;
    QVERIFY(startServer(options));
    Sercom sercom;
    QVERIFY(loginWithReceiver(sercom));

    // The count already includes what the login and the first status record cost, so only the
    // difference is compared.
    const int before = m_server.server()->exchangeCount();
    // Returns after its exchanges are over, which is why the count can be checked directly. The
    // event with the lists is only posted, so one round of processEvents() has to deliver it.
    sercom.requestButtonLists();
    QCoreApplication::processEvents();
    QCOMPARE(m_server.server()->exchangeCount() - before, requests);
    QCOMPARE(m_recorder->count(EventTypes::ButtonLists), posted ? 1 : 0);
    if (posted)
        QCOMPARE(m_recorder->ofType(EventTypes::ButtonLists).first().records.size(), records);
    QCOMPARE(sercom.buttonLists().size(), records);
    // The prefix and code follow 2 bytes of numbers and a name field of 20, so they start at
    // offset 22: "AK", "HB" and the four blanks of code 1.
    if (requests == 2)
        QCOMPARE(m_server.lastPayload().mid(22, 8), QByteArray("AKHB    "));
}

// Receivers hold on to records by shared pointer, so a new fetch must not write into a buffer that
// was posted earlier. The older records are read again after the newer ones have arrived.
void TestSercom::recordsAreNewBuffersPerFetch()
{
    QVERIFY(startServer());
    Sercom sercom;
    QVERIFY(loginWithReceiver(sercom));
    sercom.requestButtonLists();
    sercom.requestStatusRecord();
    sercom.requestButtonLists();
    QTRY_COMPARE(m_recorder->count(EventTypes::ButtonLists), 2);

    // The entry at 0 is the record loginWithReceiver() waited for; the recorder is not cleared
    // here, so the request above supplies the entry at 1.
    const RecordPtr first = m_recorder->ofType(EventTypes::StatusRecord).at(0).record;
    const RecordPtr second = m_recorder->ofType(EventTypes::StatusRecord).at(1).record;
    QVERIFY(first && second && first != second);
    QCOMPARE(wire::statusEmployeeName(*first), QStringLiteral("Anna Brenner"));
    const RecordList firstLists = m_recorder->ofType(EventTypes::ButtonLists).at(0).records;
    const RecordList secondLists = m_recorder->ofType(EventTypes::ButtonLists).at(1).records;
    QCOMPARE(firstLists.size(), 2);
    QVERIFY(firstLists.at(0) != secondLists.at(0));
    QCOMPARE(wire::buttonListTitle(*firstLists.at(0)), QStringLiteral("Zeiterfassung"));
}

void TestSercom::exchangeLockBusy()
{
    // A request during a slow exchange waits for it in the event loop: the window keeps
    // running meanwhile, and both go out, the second after the first one's reply.
    QVERIFY(startServer());
    Sercom sercom;
    QVERIFY(loginWithReceiver(sercom));

    refserver::Faults faults;
    faults.delayMs = 600;
    m_server.setFaults(faults);
    const int before = m_server.server()->exchangeCount();

    // The ticker stands in for the window: if it keeps counting while the second request waits,
    // the event loop is running.
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(5);
    connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
    ticker.start();

    bool second = false;
    // Both start at -1, which no real measurement gives, so a lambda that did not run to its end
    // is noticed.
    int ticksDuringSecond = -1;
    int exchangesSeenBySecond = -1;
    wire::ReplyInfo secondInfo;
    // A made-up status that the exchange has to overwrite. The later check for 0 would prove
    // little if the field had started at 0.
    secondInfo.status = 42;
    QByteArray buffer(kStatusRecordSize, '\0');
    // Fires 50 ms into the first exchange, whose reply takes 600 ms, so the second request starts
    // from within the first one's wait.
    QTimer::singleShot(50, this, [&] {
        const int ticksBefore = ticks;
        wire::RequestHeader header
            = wire::packedHeader(wire::kFamilyDmsd, sercom.connectionUserField(), kStatusRecordSize);
        second = sercom.sendAndWait(header,
                                    wire::recordRequestPayload(wire::statusRecordRequest(kAnnaCard.toLatin1())),
                                    &buffer,
                                    secondInfo,
                                    5000,
                                    false);
        ticksDuringSecond = ticks - ticksBefore;
        exchangesSeenBySecond = m_server.server()->exchangeCount() - before;
    });
    // The lambda runs in the nested event loop of this call, so this call cannot return before the
    // lambda has. The checks below can therefore read its results without waiting.
    sercom.requestStatusRecord();

    QVERIFY(second);
    QVERIFY2(ticksDuringSecond >= 5, qPrintable(QString::number(ticksDuringSecond)));
    QCOMPARE(int(secondInfo.status), 0);
    QCOMPARE(exchangesSeenBySecond, 2);
    QVERIFY(!sercom.lastExchangeUnanswered());
    // sendAndWait() leaves the reply in the buffer in packed form. It has to be unpacked with the
    // info of the same exchange before fields can be read; 0 means success.
    QCOMPARE(sercom.unpackReply(buffer, secondInfo, kStatusRecordSize), 0);
    QCOMPARE(wire::statusEmployeeName(buffer), QStringLiteral("Anna Brenner"));
    // The first exchange keeps its own reply although the second ran in between.
    QTRY_COMPARE(m_recorder->count(EventTypes::StatusRecord), 2);
    const RecordPtr first = m_recorder->ofType(EventTypes::StatusRecord).last().record;
    QVERIFY(first);
    QCOMPARE(wire::statusEmployeeName(*first), QStringLiteral("Anna Brenner"));
    QVERIFY(m_recorder->errors().isEmpty());
}

void TestSercom::refreshesInARowAllComplete()
{
    // F5 pressed again and again while the server is slow: every refresh gets its records.
    QVERIFY(startServer());
    Sercom sercom;
    QVERIFY(loginWithReceiver(sercom));
    refserver::Faults faults;
    faults.delayMs = 60;
    m_server.setFaults(faults);
    m_recorder->clear();

    // The presses come 1 ms apart while a reply takes 60 ms, so later ones arrive during an
    // exchange. A refresh costs three exchanges, one for the status record and two for the lists,
    // so six take at least 18 * 60 = 1080 ms; the limit below leaves ample room.
    constexpr int presses = 6;
    for (int i = 0; i < presses; ++i)
        QTimer::singleShot(i, &sercom, [&sercom] {
            // Goes through the event queue as a posted refresh does, so the handler can be entered
            // again while an earlier refresh is still waiting.
            QCoreApplication::postEvent(&sercom, new QEvent(eventType(EventTypes::Refresh)));
        });
    QTRY_COMPARE_WITH_TIMEOUT(m_recorder->count(EventTypes::ButtonLists), presses, 20000);
    QCOMPARE(m_recorder->count(EventTypes::StatusRecord), presses);
    for (const EventRecorder::Entry& e : m_recorder->ofType(EventTypes::StatusRecord))
        QVERIFY(e.record);
    for (const EventRecorder::Entry& e : m_recorder->ofType(EventTypes::ButtonLists))
        QCOMPARE(e.records.size(), 2);
    QVERIFY2(m_recorder->errors().isEmpty(), qPrintable(m_recorder->errors().join(QLatin1Char('|'))));
    QVERIFY(sercom.isLoggedIn());
}

// The server accepts the connection but leaves the login unanswered. Two messages are expected in
// a fixed order: first the timeout, then the one about too few bytes, which ends the login.
void TestSercom::loginTimeout()
{
    settingsRecord().serverTimeout = 1;
    RefServerOptions options;
    options.faults.noLoginReply = true;
    QVERIFY(startServer(options));
    Sercom sercom;
    sercom.setPlatform(m_platform);
    sercom.setReceiver(m_recorder);
    QElapsedTimer clock;
    clock.start();
    sercom.doConnect(kHost, m_server.port());
    QTRY_VERIFY_WITH_TIMEOUT(m_recorder->errors().contains(ptxFirst(kPtxTooFewBytes)), 5000);
    QVERIFY2(clock.elapsed() >= 1000, "the time limit must not be cut short");
    QVERIFY(!sercom.isLoggedIn());
    const QStringList errors = m_recorder->errors();
    const int timeout = errors.indexOf(timeoutError());
    QVERIFY2(timeout >= 0, qPrintable(errors.join(QLatin1Char('|'))));
    QVERIFY(timeout < errors.indexOf(ptxFirst(kPtxTooFewBytes)));
    // The position found in the list of texts is used as an index into the error events, which
    // works because both list the same events in the same order.
    QCOMPARE(m_recorder->ofType(EventTypes::Error).at(timeout).displayValue, -1);
}

void TestSercom::connectTimeout()
{
    // A listener whose accept queue (backlog 0) is already full: further connects hang
    // in the handshake, as with a server that does not answer.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(listener >= 0);
    sockaddr_in address{};
    // The address is otherwise zeroed, so the port is 0 and the system picks a free one;
    // getsockname() below reads back which.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    QVERIFY(::bind(listener, reinterpret_cast<sockaddr*>(&address), length) == 0);
    QVERIFY(::listen(listener, 0) == 0);
    QVERIFY(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0);
    const quint16 port = ntohs(address.sin_port);
    // Takes up the queue's room and has to stay connected until the end, otherwise the connect
    // under test could succeed.
    QTcpSocket filler;
    filler.connectToHost(kHost, port);
    QVERIFY(filler.waitForConnected(2000));

    settingsRecord().serverTimeout = 1;
    Sercom sercom;
    sercom.setPlatform(m_platform);
    sercom.setReceiver(m_recorder);
    QElapsedTimer clock;
    clock.start();
    sercom.doConnect(kHost, port);
    QTRY_VERIFY_WITH_TIMEOUT(m_recorder->errors().contains(timeoutError()), 5000);
    QVERIFY(clock.elapsed() >= 1000);
    // The attempt has to close its transfer display too: a last state other than ended would leave
    // the receiver showing a running transfer.
    QCOMPARE(m_recorder->states().last(), int(EventTypes::TransferEnded));
    QCOMPARE(m_recorder->ofType(EventTypes::Error).last().displayValue, -1);
    QVERIFY(!sercom.isLoggedIn());
    ::close(listener);
}

void TestSercom::serverClosesWhileLoggedIn()
{
    QVERIFY(startServer());
    Sercom sercom;
    QVERIFY(loginWithReceiver(sercom));
    QCOMPARE(connectionCount(m_server), 1);

    // The connection's second request is answered, then the server hangs up.
    refserver::Faults faults;
    faults.closeAfterExchanges = 2;
    m_server.setFaults(faults);
    m_recorder->clear();
    sercom.requestStatusRecord();
    QTRY_VERIFY(m_recorder->errors().contains(ptxFirst(kPtxConnectionClosed)));
    // Lifted before the reconnect logs in; otherwise the server would hang up again and the second
    // connection would not hold.
    m_server.setFaults(refserver::Faults());
    QTRY_VERIFY(sercom.isLoggedIn());
    QCOMPARE(connectionCount(m_server), 2);
    QCOMPARE(sercom.serverName(), kHost);
    // The answered record came first, then the empty one of the reconnect.
    const QList<EventRecorder::Entry> records = m_recorder->ofType(EventTypes::StatusRecord);
    // Losing the connection posts a null record, which tells the receiver that the data it shows
    // is no longer current.
    QCOMPARE(records.size(), 2);
    QVERIFY(records.at(0).record);
    QVERIFY(!records.at(1).record);
}

// Connecting again, even to the same server, has to end the old session properly: the server sees
// a logout for the card, then a second connection with its own login.
void TestSercom::reconnectWhileLoggedInLogsOutFirst()
{
    QVERIFY(startServer());
    Sercom sercom;
    int succeeded = 0;
    connect(&sercom, &Sercom::loginErfolgreich, this, [&] { ++succeeded; });
    QVERIFY(login(sercom));
    sercom.setReceiver(m_recorder);
    QCOMPARE(succeeded, 1);

    sercom.doConnect(kHost, m_server.port());
    QTRY_VERIFY(
        m_server.server()->logLines().join(QLatin1Char('\n')).contains(QLatin1String("logout card 0123456789abcdef")));
    QTRY_VERIFY(sercom.isLoggedIn());
    // The login signals stay connected across logins: the home screen relies on them.
    QTRY_COMPARE(succeeded, 2);
    QCOMPARE(connectionCount(m_server), 2);
    for (const QString& error : m_recorder->errors()) {
        QVERIFY2(!error.contains(ptxFirst(kPtxConnectionClosed)), "our own logout is no drop by the server");
        QVERIFY2(error != timeoutError(), "the logout has no reply by design; its end is no error");
    }
}

void TestSercom::notLoggedInPostsEmptyAndConnects()
{
    // A port nobody listens on: every attempt is refused at once.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();

    // Declared before the connection and so destroyed after it, because the connection keeps using
    // the clock through a plain pointer.
    ManualClock clock;
    Sercom sercom;
    sercom.setClock(&clock);
    sercom.setPlatform(m_platform);
    sercom.setReceiver(m_recorder);
    QCOMPARE(m_recorder->count(EventTypes::TransferState), 0); // no server known yet
    sercom.doConnect(kHost, port);
    QTRY_VERIFY(m_recorder->errors().size() == 1);
    // The rest of the message depends on the socket's error text, so only the fixed part before
    // the placeholder is compared.
    QVERIFY(m_recorder->errors().first().startsWith(ptxFirst(kPtxConnectionError).section(QLatin1Char('%'), 0, 0)));

    m_recorder->clear();
    // Requests without a connection still have to be answered: both get an event with nothing in
    // it, so a receiver does not wait in vain.
    sercom.requestButtonLists();
    sercom.requestStatusRecord();
    QCoreApplication::processEvents();
    QCOMPARE(m_recorder->count(EventTypes::ButtonLists), 1);
    QVERIFY(m_recorder->ofType(EventTypes::ButtonLists).first().records.isEmpty());
    QCOMPARE(m_recorder->count(EventTypes::StatusRecord), 1);
    QVERIFY(!m_recorder->ofType(EventTypes::StatusRecord).first().record);
    // Within the back-off both requests together wait for one new connect.
    QCOMPARE(m_recorder->count(EventTypes::ServerStatusMessage), 0);
    QCOMPARE(clock.pending(), 1);
    // The clock started at 1000000 and nothing has moved it, so a first back-off of 1000 ms makes
    // the call due at 1001000, and the difference is 1000.
    QCOMPARE(clock.runNext() - 1000000, qint64(1000));
    QTRY_COMPARE(m_recorder->count(EventTypes::ServerStatusMessage), 1);
}

void TestSercom::replyFaultsDeliverTheRecord_data()
{
    // A row switches on one way of delivering a correct reply awkwardly; 0 and false leave the
    // other ways off. None of them may cost data or cause a message.
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("pieceSize");
    QTest::addColumn<bool>("twoReplies");
    QTest::addColumn<bool>("emptyHeaderBefore");

    QTest::newRow("delayed") << 400 << 0 << false << false;
    QTest::newRow("small pieces") << 0 << 7 << false << false;
    QTest::newRow("two replies in one segment") << 0 << 0 << true << false;
    QTest::newRow("empty header in front") << 0 << 0 << false << true;
}

void TestSercom::replyFaultsDeliverTheRecord()
{
    QFETCH(int, delayMs);
    QFETCH(int, pieceSize);
    QFETCH(bool, twoReplies);
    QFETCH(bool, emptyHeaderBefore);

    QVERIFY(startServer());
    Sercom sercom;
    QVERIFY(loginWithReceiver(sercom));

    refserver::Faults faults;
    faults.delayMs = delayMs;
    faults.pieceSize = pieceSize;
    faults.twoReplies = twoReplies;
    faults.emptyHeader
        = emptyHeaderBefore ? refserver::Faults::EmptyHeader::Before : refserver::Faults::EmptyHeader::None;
    faults.targets = QStringList{QStringLiteral("DMSD")};
    // Set after the login, so only the three exchanges that follow are disturbed.
    m_server.setFaults(faults);
    m_recorder->clear();

    // Status record, then both button lists: each reply must end its own exchange.
    sercom.requestStatusRecord();
    sercom.requestButtonLists();
    QTRY_COMPARE(m_recorder->count(EventTypes::ButtonLists), 1);
    const RecordPtr record = m_recorder->ofType(EventTypes::StatusRecord).first().record;
    QVERIFY(record);
    QCOMPARE(wire::statusEmployeeName(*record), QStringLiteral("Anna Brenner"));
    const RecordList lists = m_recorder->ofType(EventTypes::ButtonLists).first().records;
    QCOMPARE(lists.size(), 2);
    // The second list is the last of three replies. If an exchange had ended on a leftover header
    // or on a doubled reply, the replies would have shifted and this title would be wrong.
    QCOMPARE(wire::buttonListTitle(*lists.at(1)), QStringLiteral("Informationen und Gebäude"));
    QCOMPARE(m_recorder->errors(), QStringList());
}

void TestSercom::emptyHeaderDoesNotEndTheExchange()
{
    settingsRecord().serverTimeout = 1;
    QVERIFY(startServer());
    Sercom sercom;
    QVERIFY(loginWithReceiver(sercom));

    refserver::Faults faults;
    faults.emptyHeader = refserver::Faults::EmptyHeader::Instead;
    faults.targets = QStringList{QStringLiteral("DMSD")};
    m_server.setFaults(faults);
    m_recorder->clear();

    QByteArray buffer;
    QString text;
    QElapsedTimer clock;
    clock.start();
    // A header without a body does not count as the answer, so the exchange waits on until the
    // limit and returns the socket's timeout error.
    QCOMPARE(sercom.exchangeRecord(wire::statusRecordRequest(kAnnaCard.toLatin1()), buffer, text),
             int(QAbstractSocket::SocketTimeoutError));
    QVERIFY(clock.elapsed() >= 1000);
    // After a failure the buffer still has the full record size and is zeroed, so fields can be
    // read from it without meeting remains of a reply.
    QCOMPARE(buffer, zeros(kStatusRecordSize));
    QCoreApplication::processEvents();
    QVERIFY(m_recorder->errors().contains(xtxFirst(kXtxNoAnswerCancelled)));
    // A reply that may still come must not meet the next request: the connection is new.
    QVERIFY(!sercom.isLoggedIn());
    QTRY_VERIFY(sercom.isLoggedIn());
    QCOMPARE(connectionCount(m_server), 2);
}

void TestSercom::overlongReplyIsDroppedAndStreamStaysInStep()
{
    QVERIFY(startServer());
    Sercom sercom;
    QVERIFY(loginWithReceiver(sercom));

    refserver::Faults faults;
    faults.overlongBody = true;
    faults.pieceSize = 100; // the body is still on its way when its header has been judged
    faults.targets = QStringList{QStringLiteral("DMSD")};
    m_server.setFaults(faults);
    m_recorder->clear();

    QByteArray buffer;
    QString text;
    QCOMPARE(sercom.exchangeRecord(wire::statusRecordRequest(kAnnaCard.toLatin1()), buffer, text), -1);
    // Nothing of the 16 bytes too many, nor of the record before them, reaches the caller's
    // buffer.
    QCOMPARE(buffer, zeros(kStatusRecordSize));
    QCoreApplication::processEvents();
    QCOMPARE(m_recorder->errors(),
             (QStringList{ptxFirst(kPtxReplyLongerThanRequested),
                          ptxFirst(kPtxReplyTooLong).arg(kStatusRecordSize + 16).arg(kStatusRecordSize)}));

    // Let the rest of the dropped body arrive, then the next reply must be read cleanly.
    QTest::qWait(300);
    m_server.setFaults(refserver::Faults());
    m_recorder->clear();
    sercom.requestStatusRecord();
    QTRY_COMPARE(m_recorder->count(EventTypes::StatusRecord), 1);
    const RecordPtr record = m_recorder->ofType(EventTypes::StatusRecord).first().record;
    QVERIFY(record);
    QCOMPARE(wire::statusEmployeeName(*record), QStringLiteral("Anna Brenner"));
    QCOMPARE(m_recorder->errors(), QStringList());
}

void TestSercom::undecipherableBodyIsRetriedOnce()
{
    QVERIFY(startServer());
    Sercom sercom;
    QVERIFY(loginWithReceiver(sercom));
    // Kept for a pointer comparison at the end: a failed fetch must not replace the last good
    // record.
    const RecordPtr good = sercom.statusRecord();
    startLog();
    const QString logPath = logFilePath();
    // A failed check returns from the test function at once; the destructor stops the log on that
    // path as well.
    struct LogStop
    {
        ~LogStop() { stopLog(); }
    } logStop;

    refserver::Faults faults;
    faults.badBody = true;
    faults.targets = QStringList{QStringLiteral("DMSD")};
    m_server.setFaults(faults);
    m_recorder->clear();
    const int before = m_server.server()->exchangeCount();

    sercom.requestStatusRecord();
    // The refetch runs once from the event loop: status record, then the first button list.
    QTRY_COMPARE(m_server.server()->exchangeCount() - before, 3);
    QTest::qWait(300); // a second refetch would have reached the server by now
    QCOMPARE(m_server.server()->exchangeCount() - before, 3);

    const QString failed = ptxFirst(kPtxPackingFailed).arg(Z_DATA_ERROR);
    // One message for the first status request, one for its repeat and one for the first button
    // list of the refetch. The list fetch stops at its failure, so the second list is not
    // requested and no list event is posted.
    QCOMPARE(m_recorder->errors(), (QStringList{failed, failed, failed}));
    // Each failure reaches the protocol log once.
    QFile log(logPath);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(log.readAll()).count(failed), 3);
    for (const EventRecorder::Entry& e : m_recorder->ofType(EventTypes::StatusRecord))
        QVERIFY2(!e.record, "enciphered bytes must not pass for a record");
    QCOMPARE(m_recorder->count(EventTypes::ButtonLists), 0);
    QCOMPARE(sercom.statusRecord(), good);

    m_server.setFaults(refserver::Faults());
    m_recorder->clear();
    sercom.requestStatusRecord();
    QTRY_COMPARE(m_recorder->count(EventTypes::StatusRecord), 1);
    QVERIFY(m_recorder->ofType(EventTypes::StatusRecord).first().record);
}

void TestSercom::keySuffixComesFromTheSettings()
{
    RefServerOptions options;
    // The server's suffix has 12 characters with a blank at the end, while the stored setting has
    // the 11 before it. The login data can be read only if the connection fills the stored text up
    // to the same length.
    options.keySuffix = QByteArray("Werk 7 Nord ");
    QVERIFY(startServer(options));
    // Has to be stored before the login, which is when the cipher key comes into use.
    QSettings().setValue(SettingsKeys::cipherKeySuffix, QStringLiteral("Werk 7 Nord"));
    Sercom sercom;
    QVERIFY(loginWithReceiver(sercom));
    QVERIFY(m_recorder->ofType(EventTypes::StatusRecord).first().record);
    // The server could recover the start of the status request, so both sides worked with the same
    // key.
    QCOMPARE(m_server.lastPayload().left(4), QByteArray("\x04\x0cKA", 4));
}

void TestSercom::serverTimeoutIsClamped_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("milliseconds");
    QTest::newRow("default") << 10 << 10000;
    // With a 32-bit int this is 2147483 seconds, or 2147483000 ms. One second more would be
    // 2147484000, above the largest int of 2147483647, so the next row expects the limit itself.
    QTest::newRow("largest exact") << INT_MAX / 1000 << INT_MAX / 1000 * 1000;
    QTest::newRow("would overflow") << INT_MAX / 1000 + 1 << INT_MAX;
    QTest::newRow("largest") << INT_MAX << INT_MAX;
    // A stored 0 or less would end every wait at once.
    QTest::newRow("zero") << 0 << 1000;
    QTest::newRow("negative") << -5 << 1000;
}

void TestSercom::serverTimeoutIsClamped()
{
    QFETCH(int, seconds);
    QFETCH(int, milliseconds);
    settingsRecord().serverTimeout = seconds;
    // Needs no server and no object: the value is worked out from the settings record at the time
    // of the call.
    QCOMPARE(Sercom::serverTimeoutMs(), milliseconds);
}

void TestSercom::unpackablePayloadIsNotSent()
{
    // A locked machine is connected but has no cipher key, so the payload cannot be packed.
    Sercom sercom;
    QVERIFY(connectLocked(sercom));
    QElapsedTimer clock;
    clock.start();
    QByteArray buffer(wire::kBookingReplyCapacity, '\0');
    wire::ReplyInfo info;
    const wire::RequestHeader header
        = wire::packedHeader(wire::kFamilyBooking, sercom.requestUserField(), wire::kBookingReplyCapacity);
    // True does not mean that an answer came. The failure is reported in the info, so a caller has
    // to look at the status as well.
    QVERIFY(sercom.sendAndWait(header, QByteArray("secret booking"), &buffer, info, 5000, false));
    // Well below the 5000 ms allowed for the exchange, so a request that waited for a reply would
    // be caught.
    QVERIFY2(clock.elapsed() < 2500, "the exchange must end without waiting for a reply");
    QCOMPARE(int(info.status), 29);
    QCOMPARE(info.bodyLength, 0);
    QTRY_VERIFY(m_recorder->errors().contains(
        ptxFirst(kPtxPackingFailed).arg(wire::packingErrorArgument(wire::kPackCipherNotReady))));
    // The server logs every request it refuses; a frame sent in clear would show here.
    QTest::qWait(200);
    for (const QString& line : m_server.server()->logLines())
        QVERIFY2(!line.contains(QLatin1String("z004")), qPrintable(line));
}

void TestSercom::loginStatusOnlyReachesTheLog()
{
    RefServerOptions options;
    // An unexpected status letter in the login reply does not stop the login; the text about it
    // goes to the protocol log instead.
    options.faults.loginStatus = 'Q';
    QVERIFY(startServer(options));
    // The log has to run before the connect, since the line looked for is written during the
    // login.
    startLog();
    Sercom sercom;
    sercom.setReceiver(m_recorder);
    QVERIFY(login(sercom));
    QTRY_COMPARE(m_recorder->count(EventTypes::LoginSucceeded), 1);
    stopLog();
    QFile log(logFilePath());
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromLocal8Bit(log.readAll()).contains(ptxFirst(kPtxLoginFailed).arg(QLatin1Char('Q'))));
}

void TestSercom::waitEndsWhenTheApplicationQuits()
{
    RefServerOptions options;
    options.faults.noLoginReply = true;
    QVERIFY(startServer(options));
    // Far longer than the time allowed below, so an early end of the wait can come only from the
    // quit and not from the normal limit.
    settingsRecord().serverTimeout = 30;
    Sercom sercom;
    sercom.setPlatform(m_platform);
    sercom.setReceiver(m_recorder);
    QElapsedTimer clock;
    // Quit once the login request has been written and its reply is awaited.
    QTimer quitter;
    // The connect blocks in its own wait, so the quit has to come from a timer that runs inside
    // that wait. It watches the recorded states and acts once, when the request is out.
    quitter.setInterval(20);
    connect(&quitter, &QTimer::timeout, this, [&] {
        if (m_recorder->states().contains(EventTypes::TransferRequestWritten)) {
            quitter.stop();
            clock.start();
            QCoreApplication::quit();
        }
    });
    quitter.start();
    sercom.doConnect(kHost, m_server.port());
    QTRY_VERIFY_WITH_TIMEOUT(m_recorder->errors().contains(ptxFirst(kPtxTooFewBytes)), 10000);
    // The reply in flight gets five seconds after a quit, not more.
    QVERIFY2(clock.isValid() && clock.elapsed() < 7000, "the wait ended long after the quit request");
    QVERIFY(!sercom.isLoggedIn());

    // Once the application's loop has run and returned, waits work again.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    // The zero timer ends this loop right away. The run is needed because the earlier quit came
    // without an exec() to return from, and the connection has to take up normal waits again
    // afterwards.
    QCoreApplication::exec();
    settingsRecord().serverTimeout = 2;
    m_server.setFaults(refserver::Faults());
    QVERIFY(login(sercom));
}

void TestSercom::brokenReplyDoesNotPoisonTheNextLogin_data()
{
    // The target names the request kind to send, and it has to match the kind the fault applies
    // to, otherwise the exchange would simply succeed.
    QTest::addColumn<QString>("target");
    QTest::addColumn<refserver::Faults>("faults");
    refserver::Faults announced;
    announced.announcedLength = 100000; // far more than the record, then the server hangs up
    announced.closeAfterExchanges = 2;
    announced.targets = QStringList{QStringLiteral("DMSD")};
    QTest::newRow("over-long reply cut by a close") << QStringLiteral("DMSD") << announced;
    refserver::Faults cut;
    cut.cutMidway = true;
    cut.targets = QStringList{QStringLiteral("DMSL")};
    QTest::newRow("list reply cut midway") << QStringLiteral("DMSL") << cut;
}

void TestSercom::brokenReplyDoesNotPoisonTheNextLogin()
{
    QFETCH(QString, target);
    QFETCH(refserver::Faults, faults);
    QVERIFY(startServer());
    Sercom sercom;
    QVERIFY(loginWithReceiver(sercom));
    m_server.setFaults(faults);

    QByteArray buffer;
    wire::ReplyInfo info;
    QString text;
    if (target == QLatin1String("DMSL"))
        QVERIFY(sercom.exchangeDmsl(QStringLiteral("'ANWESEND'"), buffer, info, text) != 0);
    else
        QVERIFY(sercom.exchangeRecord(wire::statusRecordRequest(kAnnaCard.toLatin1()), buffer, text) != 0);
    // Lifted before the event loop runs again, so the automatic reconnect meets a server that
    // behaves.
    m_server.setFaults(refserver::Faults());

    // The drop is followed by the automatic reconnect, whose login must read cleanly.
    m_recorder->clear();
    QTRY_VERIFY(sercom.isLoggedIn());
    QCOMPARE(connectionCount(m_server), 2);
    QVERIFY(!m_recorder->errors().contains(ptxFirst(kPtxTooFewBytes)));
    // A full exchange proves more than the login does: leftover bytes of the broken reply would
    // shift the stream and spoil this record.
    QCOMPARE(sercom.exchangeRecord(wire::statusRecordRequest(kAnnaCard.toLatin1()), buffer, text), 0);
    QCOMPARE(wire::statusEmployeeName(buffer), QStringLiteral("Anna Brenner"));
}

void TestSercom::timedOutPartialReplyDropsTheConnection()
{
    QVERIFY(startServer());
    Sercom sercom;
    QVERIFY(loginWithReceiver(sercom));
    // The connection stays open, but the rest of the reply never comes: late bytes could
    // only be misread as the next reply's header.
    refserver::Faults faults;
    // The header promises 100000 bytes and the body is shorter, so the exchange keeps waiting for
    // the rest until the limit of two seconds set by init().
    faults.announcedLength = 100000;
    faults.targets = QStringList{QStringLiteral("DMSH")};
    m_server.setFaults(faults);

    QByteArray buffer;
    wire::ReplyInfo info;
    QString text;
    QVERIFY(sercom.exchangeDmsh(QStringLiteral("'ZEITNACHWEIS','$p'"), buffer, info, text) != 0);
    QCOMPARE(int(info.status), int(QAbstractSocket::SocketTimeoutError));
    // Already true when the call returns, with no turn of the event loop in between, so no other
    // request can slip onto the spoiled connection.
    QVERIFY(!sercom.isLoggedIn());
    m_server.setFaults(refserver::Faults());

    QTRY_VERIFY(sercom.isLoggedIn());
    QCOMPARE(connectionCount(m_server), 2);
    QCOMPARE(sercom.exchangeRecord(wire::statusRecordRequest(kAnnaCard.toLatin1()), buffer, text), 0);
    QCOMPARE(wire::statusEmployeeName(buffer), QStringLiteral("Anna Brenner"));
}

// Taken literally, a limit of 0 would end the login before its reply could come. The lower bound
// of 1000 ms leaves it a full second.
void TestSercom::storedZeroTimeoutStillLogsIn()
{
    QVERIFY(startServer());
    settingsRecord().serverTimeout = 0;
    Sercom sercom;
    QVERIFY(login(sercom));
}

void TestSercom::reconnectsBackOffWhileTheServerKeepsClosing()
{
    // Every connection is closed right behind the login reply.
    RefServerOptions options;
    // The login is the connection's first exchange, so every login succeeds and is then cut off. A
    // back-off that was reset by each successful login would not grow here.
    options.faults.closeAfterExchanges = 1;
    QVERIFY(startServer(options));
    startLog();
    const QString logPath = logFilePath();
    struct LogStop
    {
        ~LogStop() { stopLog(); }
    } logStop;
    ManualClock clock;
    Sercom sercom;
    sercom.setClock(&clock);
    sercom.setPlatform(m_platform);
    sercom.setReceiver(m_recorder);
    sercom.doConnect(kHost, m_server.port());
    QTRY_COMPARE(serverLogins(m_server), 1);
    // Waits until the close has been noticed and exactly one reconnect is scheduled; runNext()
    // would otherwise find an empty list.
    QTRY_COMPARE(clock.pending(), 1);

    // Ten minutes: each back-off step brings one login, the steps double up to a minute.
    const qint64 start = clock.now();
    qint64 last = start;
    int steps = 0;
    int linesInSeries = -1;
    QList<qint64> gaps;
    // Ten minutes of the manual clock, not of real time. The waits are 1, 2, 4, 8, 16 and 32 s,
    // together 63 s, and then 60 s each, so the loop ends after 15 steps at 603 s.
    while (clock.now() - start < 10 * 60 * 1000) {
        const int logins = serverLogins(m_server);
        const qint64 at = clock.runNext();
        QVERIFY2(at > 0, "no reconnect was scheduled");
        QTRY_COMPARE(serverLogins(m_server), logins + 1);
        // The login is visible to the server before the connection has seen the close, so the next
        // round has to wait for the new entry.
        QTRY_COMPARE(clock.pending(), 1);
        // Checked again after the close has been handled: a second login in the same step would
        // mean a reconnect that bypassed the back-off.
        QCOMPARE(serverLogins(m_server), logins + 1);
        gaps.append(at - last);
        last = at;
        // From the third step on the series must add nothing to the log. The size taken here is
        // compared with the size at the end, so a server that keeps closing cannot fill the log.
        if (++steps == 3)
            linesInSeries = ownLogLines(logPath).size();
    }
    QList<qint64> expected;
    // The seventh gap would be 1000 << 6 = 64000 and is cut to 60000. Holding the shift at 6 keeps
    // later steps from overflowing.
    for (int i = 0; i < gaps.size(); ++i)
        expected.append(qMin<qint64>(60000, qint64(1000) << qMin(i, 6)));
    QCOMPARE(gaps, expected);
    const QList<QByteArray> lines = ownLogLines(logPath);
    QVERIFY2(lines.size() == linesInSeries, lines.mid(linesInSeries).join('\n').left(3000).constData());
    QCOMPARE(m_recorder->errors().last(), xtxFirst(kXtxServerKeepsClosing).arg(60));
    QVERIFY(m_recorder->count(EventTypes::Offline) >= steps);

    // Once the server behaves, the next step logs in, and a login that holds ends the series.
    m_server.setFaults(refserver::Faults());
    const qint64 before = clock.now();
    // runNext() returns the new time, so the difference is the last wait, which may not exceed the
    // cap of one minute.
    QVERIFY(clock.runNext() - before <= 60000);
    QTRY_VERIFY(sercom.isLoggedIn());
    // The login has to hold for a while before the series counts as over. The clock is moved six
    // seconds on, and the request that follows gives the connection an occasion to notice.
    clock.advance(6000);
    sercom.requestStatusRecord();
    // With the series over the next reconnect would start without delay, and the log gets its
    // closing line.
    QCOMPARE(sercom.reconnectDelayMs(), 0);
    QFile log(logPath);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromLocal8Bit(log.readAll()).contains(xtxSecond(kXtxServerKeepsClosing)));
}

void TestSercom::offlineStateIsPosted_data()
{
    QTest::addColumn<refserver::Faults>("faults");
    // Three ways to end up without a session: dropped after a good login, refused at a new login,
    // and a new login that cannot be read. The receiver has to be told in each case.
    refserver::Faults closing;
    closing.closeAfterExchanges = 2;
    QTest::newRow("the server closes after login") << closing;
    refserver::Faults locked;
    locked.lockedCards = QStringList{QStringLiteral("*")};
    QTest::newRow("the login is locked") << locked;
    refserver::Faults overlong;
    overlong.overlongBody = true;
    overlong.targets = QStringList{QStringLiteral("login")};
    QTest::newRow("the login reply is unusable") << overlong;
}

void TestSercom::offlineStateIsPosted()
{
    QFETCH(refserver::Faults, faults);
    // Started without faults so that the first login works; the row's fault is switched on
    // afterwards.
    QVERIFY(startServer());
    Sercom sercom;
    QVERIFY(loginWithReceiver(sercom));
    m_recorder->clear();
    m_server.setFaults(faults);
    // A new login for the login faults; for the close, the second request is the last.
    if (faults.closeAfterExchanges == 0)
        sercom.doConnect(kHost, m_server.port());
    sercom.requestStatusRecord();
    QTRY_VERIFY(m_recorder->count(EventTypes::Offline) >= 1);
    QVERIFY(!sercom.isLoggedIn());
}

void TestSercom::lateBookingReplyDoesNotPoisonTheNextRequest()
{
    settingsRecord().serverTimeout = 1;
    QVERIFY(startServer());
    Sercom sercom;
    QVERIFY(loginWithReceiver(sercom));
    refserver::Faults faults;
    faults.delayMs = 1500; // half a limit late
    faults.targets = QStringList{QStringLiteral("z004")};
    m_server.setFaults(faults);
    m_recorder->clear();

    QByteArray request = wire::buildBookingHead(QLatin1Char('B'), QDateTime::currentDateTime());
    QByteArray reply(wire::kBookingReplyCapacity, '\0');
    wire::ReplyInfo info;
    QString text;
    // The limit is 1000 ms and the reply takes 1500 ms, so the booking fails here while its answer
    // is still on the way.
    QVERIFY(sercom.sendBooking(request, QStringLiteral("B"), reply, info, text) != 0);
    // The status request that follows a booking must never take the late reply for its record.
    sercom.requestStatusRecord();
    QTRY_VERIFY(sercom.isLoggedIn());
    // The server did book, although the client gave up waiting. The count of 1 also shows that the
    // connection did not send the booking again after its reconnect.
    QTRY_COMPARE(m_server.bookings().size(), 1);
    sercom.requestStatusRecord();
    QTRY_VERIFY(!m_recorder->ofType(EventTypes::StatusRecord).isEmpty()
                && m_recorder->ofType(EventTypes::StatusRecord).last().record);
    // Empty records are allowed, since the connection was down for a while; a filled one must hold
    // the right name.
    for (const EventRecorder::Entry& e : m_recorder->ofType(EventTypes::StatusRecord))
        QVERIFY2(!e.record || wire::statusEmployeeName(*e.record) == QLatin1String("Anna Brenner"),
                 "a booking reply was read as the status record");

    QStringList shown;
    for (const QString& error : m_recorder->errors())
        if (!error.isEmpty())
            shown.append(error);
    // One failed booking gives the user one message. The reconnect and the requests after it add
    // none.
    QCOMPARE(shown, QStringList{xtxFirst(kXtxNoAnswerCancelled)});
}

void TestSercom::deadSocketIsReplaced()
{
    settingsRecord().serverTimeout = 10;
    QVERIFY(startServer());
    Sercom sercom;
    QVERIFY(loginWithReceiver(sercom));
    // The socket is reached as a child object of the connection, since it is not handed out
    // otherwise.
    auto* socket = sercom.findChild<QTcpSocket*>();
    QVERIFY(socket);
    {
        // The socket dies without a word to its owner.
        const QSignalBlocker quiet(socket);
        // The signals are blocked, so the connection's handlers hear nothing of the loss. It has
        // to find out from the socket's state, as the check below demands.
        socket->abort();
    }
    QVERIFY(!sercom.isLoggedIn());
    m_recorder->clear();
    QElapsedTimer clock;
    clock.start();
    sercom.requestStatusRecord();
    // Half of the ten-second limit set above, so a request that was sent and waited for in vain
    // would exceed it.
    QVERIFY2(clock.elapsed() < 5000, "the request waited for an answer on a dead socket");
    QTRY_VERIFY(sercom.isLoggedIn());
    QCOMPARE(connectionCount(m_server), 2);
    sercom.requestStatusRecord();
    QTRY_VERIFY(!m_recorder->ofType(EventTypes::StatusRecord).isEmpty()
                && m_recorder->ofType(EventTypes::StatusRecord).last().record);
}

void TestSercom::cancelEndsTheExchangeAsAFailure()
{
    // The limit of 30 s and the reply after 20 s both lie beyond the 10 s allowed below, so only
    // the cancel can end the wait in time.
    settingsRecord().serverTimeout = 30;
    QVERIFY(startServer());
    Sercom sercom;
    QVERIFY(loginWithReceiver(sercom));
    refserver::Faults faults;
    faults.delayMs = 20000;
    faults.targets = QStringList{QStringLiteral("z004")};
    m_server.setFaults(faults);
    m_recorder->clear();
    QTimer canceller;
    canceller.setInterval(20);
    connect(&canceller, &QTimer::timeout, this, [&] {
        // The recorder was cleared before, so this state belongs to the booking: the cancel comes
        // when the request is out and the reply is awaited.
        if (m_recorder->states().contains(EventTypes::TransferRequestWritten)) {
            canceller.stop();
            sercom.cancelExchange();
        }
    });
    canceller.start();
    QElapsedTimer clock;
    clock.start();
    QByteArray request = wire::buildBookingHead(QLatin1Char('B'), QDateTime::currentDateTime());
    QByteArray reply(wire::kBookingReplyCapacity, '\0');
    wire::ReplyInfo info;
    QString text;
    QVERIFY(sercom.sendBooking(request, QStringLiteral("B"), reply, info, text) != 0);
    QVERIFY2(clock.elapsed() < 10000, "the cancel did not end the wait");
    QTRY_VERIFY(m_recorder->errors().contains(xtxSecond(kXtxNoAnswerCancelled)));
    // The server may still answer the cancelled request, so the connection is given up rather than
    // used for the next one.
    QVERIFY(!sercom.isLoggedIn());
}

void TestSercom::onlyTheCurrentProfilesServerIsTalkedTo()
{
    QVERIFY(startServer());
    // The lambda below reads these two by reference, so a change here takes effect at the
    // connection's next question. They are declared before the connection and outlive it.
    QString currentHost = kHost;
    quint16 currentPort = m_server.port();
    Sercom sercom;
    sercom.setServerSource([&](QString& host, quint16& port) {
        host = currentHost;
        port = currentPort;
    });
    QVERIFY(loginWithReceiver(sercom));
    sercom.requestButtonLists();
    QTRY_COMPARE(m_recorder->count(EventTypes::ButtonLists), 1);

    // The current profile now has no server: the connection ends, nothing more is sent.
    currentHost.clear();
    currentPort = 0;
    // False at once, without an event in between, so the connection compares its server with the
    // current one when asked rather than when told.
    QVERIFY(!sercom.isLoggedIn());
    m_recorder->clear();
    const int before = m_server.server()->exchangeCount();
    QByteArray request = wire::buildBookingHead(QLatin1Char('B'), QDateTime::currentDateTime());
    QByteArray reply(wire::kBookingReplyCapacity, '\0');
    wire::ReplyInfo info;
    QString text;
    // Reports being offline instead of a timeout, and the exchange count below confirms that
    // nothing was sent.
    QCOMPARE(sercom.sendBooking(request, QStringLiteral("B"), reply, info, text), int(wire::kStatusOffline));
    sercom.requestStatusRecord();
    sercom.requestButtonLists();
    QCoreApplication::processEvents();
    QCOMPARE(m_server.server()->exchangeCount(), before);
    QVERIFY(m_server.bookings().isEmpty());
    QTRY_VERIFY(m_recorder->count(EventTypes::Offline) >= 1);
    // The request is still answered with an empty record, so the receiver does not go on showing
    // data of the former profile.
    QVERIFY(!m_recorder->ofType(EventTypes::StatusRecord).last().record);
    // One connection in all: the old one is closed and no reconnect to the former server follows.
    QTRY_COMPARE(connectionCount(m_server), 1);
    QTRY_VERIFY(m_server.server()->logLines().join(QLatin1Char('\n')).contains(QLatin1String("connection closed")));
}

// The class is declared in a source file instead of a header, so its moc code has to be included
// here, after the full declaration.
RT750_TEST_MAIN(TestSercom)
#include "tst_sercom.moc"
