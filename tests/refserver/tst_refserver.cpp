/*
 * Drives a reference server over TCP on the local host and checks its replies, the bookings and
 * switch states it keeps, and its log. The fixture gives each test row a fresh in-process server;
 * a small blocking client connects, usually logs in, and then sends packed requests under a key
 * derived from the card. Many request bodies and expected records are spelled out as bytes, so a
 * mistake shared by the wire library's encoder and decoder still shows. Tests that need other
 * behaviour set faults on the running server or restart it with changed options. The command-line
 * and database tests start the server as a separate process.
 */
#include "support/refserverfixture.h"
#include "support/testhome.h"

#include "refservice.h"

#include "server/wire/booking.h"
#include "server/wire/cipher.h"
#include "server/wire/codepage.h"
#include "server/wire/frame.h"
#include "server/wire/listreply.h"
#include "server/wire/receiver.h"
#include "server/wire/records.h"
#include "server/wire/switchbody.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSemaphore>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <memory>
#include <vector>

// QTest::addColumn and QFETCH carry values in QVariant, so replyFaults can only have a Faults
// column once the type is declared. The macro has to stand at global scope, outside the anonymous
// namespace below.
Q_DECLARE_METATYPE(refserver::Faults)

namespace {

// A card is 16 hex digits, which fromHex turns into the 8 bytes that record requests carry.
const QByteArray kAnna = "0123456789abcdef";
// loginReply expects lock flag 1 for this card with no fault set, so the default scenario has to
// contain it as a locked employee.
const QByteArray kLockedCard = "a1b2c3d4e5f60006";
// Absent from the default scenario. Such a card still gets a login reply with lock flag 0; the
// refusal comes only when its status record is requested.
const QByteArray kUnknownCard = "fedcba9876543210";

// The key comes from the connection form of the user field, even for families whose requests carry
// the other form. Client and tests have to derive it the same way, or the server cannot decipher
// the payload.
QByteArray keyFor(const QByteArray& card)
{
    return wire::buildKeyMaterial(wire::connectionUserField(card), wire::kDefaultKeySuffix);
}

// The request a client sends for the status record, written out from the layout:
// code 4, sub-code 12, "KA" zero-filled to 20 bytes, the card as 8 bytes.
QByteArray handMadeStatusRequest(const QByteArray& card)
{
    // The result is 30 bytes: 2 for the codes, 20 for the name field (2 letters and 18 zeros) and
    // 8 for the card. Since fromHex takes either case, an upper-case card gives the same bytes.
    return QByteArray::fromHex("040c") + QByteArray("KA") + QByteArray(18, '\0') + QByteArray::fromHex(card);
}

// The 28-byte booking head, written out from the layout.
QByteArray handMadeBookingHead(char offlineMark, char code, const QByteArray& time)
{
    // The pieces add up to 8 + 1 + 1 + 1 + 14 + 3 = 28 bytes, so time has to be exactly 14 digits,
    // yyyyMMddHHmmss; a shorter one would shift the last three bytes. The blank inside the hex
    // text is skipped by fromHex.
    return QByteArray::fromHex("48000000 0000fe00") + offlineMark + ' ' + code + time + QByteArray::fromHex("03040c");
}

// A client that speaks the protocol through the wire library on a plain socket.
class WireClient
{
public:
    // Only starts the connection; waitConnected() has to succeed before anything is exchanged.
    explicit WireClient(quint16 port) { m_socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port); }

    bool waitConnected() { return m_socket.waitForConnected(5000); }
    QTcpSocket& socket() { return m_socket; }

    // Sends one frame and blocks until the receiver reports something other than NeedMore. On a
    // timeout the result is still NeedMore, which loginReplyWithheld relies on. The header goes
    // out as given, so a caller with a payload sets payloadLength first, as packed() does.
    wire::ReplyReceiver::Result exchange(const wire::RequestHeader& header,
                                         const QByteArray& payload,
                                         bool acceptEmpty = false,
                                         int timeoutMs = 5000)
    {
        // The receiver learns which request is pending before the frame is written, so it is ready
        // when the first reply bytes are fed to it.
        m_receiver.begin(header, acceptEmpty);
        m_socket.write(wire::buildRequestFrame(header, payload));
        m_socket.flush();
        QElapsedTimer timer;
        timer.start();
        auto result = wire::ReplyReceiver::Result::NeedMore;
        while (result == wire::ReplyReceiver::Result::NeedMore && timer.elapsed() < timeoutMs) {
            // waitForReadyRead() reports only new data, so bytes already buffered are checked for
            // first; otherwise they would sit there until more arrived. The 50 ms slices let the
            // loop look at the overall timeout regularly.
            if (m_socket.bytesAvailable() == 0 && !m_socket.waitForReadyRead(50))
                continue;
            result = m_receiver.feed(m_socket.readAll());
        }
        // Copied whatever the result was, so after a timeout or an error the accessors describe
        // this exchange and not the one before.
        m_info = m_receiver.info();
        m_body = m_receiver.body();
        return result;
    }

    // True means that a reply came and the cipher took the key. Neither the reply's status nor the
    // lock flag is looked at, so tests that care check info() and body() themselves. packed()
    // needs the card and the key that are set here.
    bool login(const QByteArray& card)
    {
        if (exchange(wire::loginHeader(wire::connectionUserField(card)), QByteArray())
            != wire::ReplyReceiver::Result::Reply)
            return false;
        m_card = card;
        return m_cipher.setKey(keyFor(card));
    }

    // A packed request; the reply is unpacked when it has a body and unpack is set.
    wire::ReplyReceiver::Result
    packed(const char* family, const QByteArray& payload, int capacity, bool unpack = true, bool acceptEmpty = false)
    {
        // The DMSD family names the card in the connection form and the other families in the
        // request form. Swapping them gets status 50, as two rows of malformedRequestsAreRefused
        // show.
        const QByteArray field = qstrcmp(family, wire::kFamilyDmsd) == 0 ? wire::connectionUserField(m_card)
                                                                         : wire::requestUserField(m_card);
        wire::RequestHeader header = wire::packedHeader(family, field, capacity);
        QByteArray body = payload;
        // Packs a copy in place, so the caller's payload stays plain. If packing fails, nothing is
        // sent, and info(), body() and unpackResult() still belong to the previous exchange.
        if (wire::packPayload(m_cipher, body) != 0)
            return wire::ReplyReceiver::Result::BadLength;
        // Set only after packing, because the frame has to announce the size of the packed bytes,
        // which need not be that of the plain ones.
        header.payloadLength = body.size();
        const auto result = exchange(header, body, acceptEmpty);
        // Cleared so that a failure from an earlier call does not linger. It also stays 0 when
        // unpacking is skipped, so a 0 alone does not prove that a body was unpacked; the tests
        // look at the body as well.
        m_unpackResult = 0;
        if (result == wire::ReplyReceiver::Result::Reply && unpack && m_info.bodyLength > 0)
            m_unpackResult = wire::unpackReply(m_cipher, m_body, m_info, capacity);
        return result;
    }

    // Everything that arrives until the socket has been quiet for quietMs or closed.
    QByteArray collect(int quietMs = 200, int* reads = nullptr)
    {
        // Each arrival starts the quiet period anew, so the whole call may take much longer than
        // quietMs. The count is of wake-ups that brought data, not of network segments;
        // replyFaults uses it to tell a split reply from a whole one.
        QByteArray all;
        int n = 0;
        while (m_socket.waitForReadyRead(quietMs)) {
            all += m_socket.readAll();
            ++n;
        }
        // Picks up bytes that were buffered without a further ready-read signal, such as those
        // already waiting when the call began.
        all += m_socket.readAll();
        if (reads)
            *reads = n;
        return all;
    }

    const wire::ReplyInfo& info() const { return m_info; }
    // After packed() with unpack set this is the unpacked body, after a bare exchange() the bytes
    // as they came. The reference shows new content after the next exchange, so a caller that
    // keeps the body takes a copy.
    const QByteArray& body() const { return m_body; }
    int unpackResult() const { return m_unpackResult; }
    // Lends out the key set by login(), so that replyFaults can pack a request and unpack a reply
    // without going through packed().
    const wire::PayloadCipher& cipher() const { return m_cipher; }

private:
    QTcpSocket m_socket;
    wire::ReplyReceiver m_receiver;
    wire::PayloadCipher m_cipher;
    wire::ReplyInfo m_info;
    QByteArray m_body;
    // Set by login() and used by packed() to build the user field; it is empty until then.
    QByteArray m_card;
    int m_unpackResult = 0;
};

// Packs under a card's key without any client or login. The data functions use it to prepare
// complete frames before a connection exists, including one meant to arrive before the login.
QByteArray packedWith(const QByteArray& card, const QByteArray& plain)
{
    wire::PayloadCipher cipher;
    cipher.setKey(keyFor(card));
    QByteArray payload = plain;
    wire::packPayload(cipher, payload);
    return payload;
}

// Takes the header by value so that the true length can be filled in. The rows with a negative or
// huge length bypass this helper and encode their header directly, since it would overwrite the
// length under test.
QByteArray frame(wire::RequestHeader header, const QByteArray& payload)
{
    header.payloadLength = payload.size();
    return wire::buildRequestFrame(header, payload);
}

// Gives the 14 digits that the booking head needs, for example 20240115074500 for 07:45:00 on 15
// January 2024.
QString bookingTimeText(const QDateTime& t)
{
    return t.toString(QStringLiteral("yyyyMMddHHmmss"));
}

} // namespace

// The slots share one fixture, but init() and cleanup() start and stop it around every test
// function and data row. Bookings, switch states, faults and log lines from one row therefore do
// not reach the next, and no test may count on an earlier one.
class TestRefServer : public QObject
{
    Q_OBJECT
private slots:
    // A failed check here makes Qt Test skip the test function, so the slots can take a running
    // server for granted.
    void init() { QVERIFY(m_fixture.start()); }
    void cleanup() { m_fixture.stop(); }

    void commandLineListensAndEndsOnSigterm();
    void commandLineRefusesBadArguments_data();
    void commandLineRefusesBadArguments();
    void databaseKeepsBookingsAcrossRuns();

    void loginReply_data();
    void loginReply();
    void statusRecordOfKnownCard();
    void statusRecordOfUnknownCardIsRefused();
    void bookingIsStoredAndChangesStatus();
    void buttonLists();
    void lists_data();
    void lists();
    void dmshTexts_data();
    void dmshTexts();
    void codePageTextsArriveIntact();
    void placeholdersExpandInOnePass();
    void logLinesKeepClientText();
    void manyClientsConnectWhileTheServerIsBusy();
    void switchTwoSteps();
    void malformedRequestsAreRefused_data();
    void malformedRequestsAreRefused();
    void replyFaults_data();
    void replyFaults();
    void loginReplyWithheld();
    void scenarioErrors_data();
    void scenarioErrors();

private:
    rt750test::RefServerFixture m_fixture;
};

void TestRefServer::commandLineListensAndEndsOnSigterm()
{
    // Checked first so that a missing executable is reported by its path and not as a server that
    // failed to start.
    QVERIFY2(QFile::exists(rt750test::RefServerProcess::executable()),
             qPrintable(rt750test::RefServerProcess::executable() + QStringLiteral(" is not built")));
    rt750test::RefServerProcess process;
    QVERIFY2(process.start(), qPrintable(process.listeningLine()));
    // The port is matched as any number because the process is started with port 0, which lets the
    // system pick a free one.
    QVERIFY2(QRegularExpression(QStringLiteral("^listening on 127\\.0\\.0\\.1:\\d+$"))
                 .match(process.listeningLine())
                 .hasMatch(),
             qPrintable(process.listeningLine()));
    // Exactly one line on standard output.
    QVERIFY(!process.process().waitForReadyRead(100));

    WireClient client(process.port());
    QVERIFY(client.waitConnected());
    QCOMPARE(client.exchange(wire::loginHeader(wire::connectionUserField(kAnna)), QByteArray()),
             wire::ReplyReceiver::Result::Reply);
    QCOMPARE(client.body().size(), 64);

    // The client is still connected at this point, so an open connection must not keep the server
    // from ending with code 0.
    QCOMPARE(process.terminate(), 0);
}

// Each row holds one bad argument. Port 70000 lies above the largest port number, 65535, and the
// key suffix has 13 characters.
void TestRefServer::commandLineRefusesBadArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("port out of range") << QStringList{QStringLiteral("--port"), QStringLiteral("70000")};
    QTest::newRow("no address") << QStringList{QStringLiteral("--listen"), QStringLiteral("nowhere")};
    QTest::newRow("missing scenario") << QStringList{QStringLiteral("--scenario"),
                                                     QStringLiteral("/nonexistent/x.json")};
    QTest::newRow("key suffix too long") << QStringList{QStringLiteral("--key-suffix"),
                                                        QStringLiteral("thirteenchars")};
    QTest::newRow("unknown empty-header mode")
        << QStringList{QStringLiteral("--fault-empty-header"), QStringLiteral("later")};
}

void TestRefServer::commandLineRefusesBadArguments()
{
    QFETCH(QStringList, arguments);
    rt750test::RefServerProcess process;
    // The later --port wins over the fixture's --port 0.
    QVERIFY(!process.start(arguments));
    // start() can give up while the process is still on its way out; exit status and code mean
    // something only after it has finished.
    if (process.process().state() != QProcess::NotRunning)
        QVERIFY(process.process().waitForFinished(5000));
    // A crash would also keep the server from listening. Asking for a normal exit with a non-zero
    // code tells a deliberate refusal from a crash.
    QCOMPARE(process.process().exitStatus(), QProcess::NormalExit);
    QVERIFY(process.process().exitCode() != 0);
}

// Runs two server processes one after the other on the same database file. The first stores a
// booking and is ended before the second starts, so the row listed at the end can only come from
// the file.
void TestRefServer::databaseKeepsBookingsAcrossRuns()
{
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("server.sqlite"));
    // The list request below takes its day from this same string, so booking and query agree even
    // when the test runs just after midnight and the booking falls on the day before.
    const QString time = bookingTimeText(QDateTime::currentDateTime().addSecs(-60));
    {
        rt750test::RefServerProcess process;
        QVERIFY2(process.start({QStringLiteral("--db"), db}), qPrintable(process.listeningLine()));
        WireClient client(process.port());
        QVERIFY(client.waitConnected());
        QVERIFY(client.login(kAnna));
        QByteArray request = handMadeBookingHead('0', 'B', time.toLatin1());
        wire::completeBookingRequest(request, QByteArray());
        QCOMPARE(client.packed(wire::kFamilyBooking, request, wire::kBookingReplyCapacity),
                 wire::ReplyReceiver::Result::Reply);
        QCOMPARE(int(client.info().status), 0);
        QCOMPARE(process.terminate(), 0);
    }
    rt750test::RefServerProcess process;
    QVERIFY2(process.start({QStringLiteral("--db"), db}), qPrintable(process.listeningLine()));
    WireClient client(process.port());
    QVERIFY(client.waitConnected());
    QVERIFY(client.login(kAnna));
    QCOMPARE(client.packed(wire::kFamilyDmsl,
                           "'LBUCH','000010001001','" + time.left(8).toLatin1() + "'",
                           wire::kListReplyCapacity),
             wire::ReplyReceiver::Result::Reply);
    QCOMPARE(int(client.info().status), 0);
    wire::ListReply list;
    QCOMPARE(wire::parseListReply(client.body(), &list), 0);
    QCOMPARE(list.rows.size(), 1);
    // Index 2 is the third column, the one lists_data names "Buchung"; booking code 'B' is listed
    // there as "Kommen".
    QCOMPARE(list.rows.at(0).value(2), QStringLiteral("Kommen"));
    QCOMPARE(process.terminate(), 0);
}

// The lock flag can come from two sources: the employee in the scenario, or the lockedCards fault,
// in which "*" stands for every card. Either way the login is still answered with status 0.
void TestRefServer::loginReply_data()
{
    QTest::addColumn<QByteArray>("card");
    QTest::addColumn<QStringList>("lockedCards");
    QTest::addColumn<int>("lockFlag");
    QTest::newRow("known card") << kAnna << QStringList() << 0;
    QTest::newRow("locked employee") << kLockedCard << QStringList() << 1;
    QTest::newRow("unknown card logs in") << kUnknownCard << QStringList() << 0;
    QTest::newRow("card locked by fault") << kAnna << QStringList{QString::fromLatin1(kAnna)} << 1;
    QTest::newRow("upper-case card, every card locked") << kAnna.toUpper() << QStringList{QStringLiteral("*")} << 1;
}

void TestRefServer::loginReply()
{
    QFETCH(QByteArray, card);
    QFETCH(QStringList, lockedCards);
    QFETCH(int, lockFlag);
    refserver::Faults faults;
    faults.lockedCards = lockedCards;
    // Set before the client connects, so that the login below already meets the faults.
    m_fixture.setFaults(faults);

    WireClient client(m_fixture.port());
    QVERIFY(client.waitConnected());
    QCOMPARE(client.exchange(wire::loginHeader(wire::connectionUserField(card)), QByteArray()),
             wire::ReplyReceiver::Result::Reply);
    QCOMPARE(int(client.info().status), 0);
    // Lock flag, account prefix "HB", codes "ZEIT" and "INFO", zeros for the rest.
    QByteArray expected = QByteArray(1, char(lockFlag)) + QByteArray::fromHex("4842 5a454954 494e464f");
    // Flag, prefix and two codes take 1 + 2 + 4 + 4 = 11 bytes, so 53 zeros follow to reach 64.
    expected.append(QByteArray(64 - expected.size(), '\0'));
    QCOMPARE(client.body().toHex(), expected.toHex());

    // The raw login frame reached the server as sent.
    QCOMPARE(m_fixture.lastRequest().left(6), QByteArray::fromHex("0700") + QByteArray("DMSD"));

    // A locked card is not logged in: its packed requests are refused.
    if (lockFlag) {
        // Packed by hand because this client never called login() and has no key. The key is the
        // right one for the card, so the refusal comes from the missing login and not from a
        // payload that cannot be read.
        const QByteArray payload = packedWith(card, handMadeStatusRequest(card.toLower()));
        wire::RequestHeader header
            = wire::packedHeader(wire::kFamilyDmsd, wire::connectionUserField(card), kStatusRecordSize);
        header.payloadLength = payload.size();
        QCOMPARE(client.exchange(header, payload), wire::ReplyReceiver::Result::Reply);
        QCOMPARE(int(client.info().status), int(refserver::kStatusNotLoggedIn));
    }
}

void TestRefServer::statusRecordOfKnownCard()
{
    WireClient client(m_fixture.port());
    QVERIFY(client.waitConnected());
    QVERIFY(client.login(kAnna));
    QCOMPARE(client.packed(wire::kFamilyDmsd, handMadeStatusRequest(kAnna), kStatusRecordSize),
             wire::ReplyReceiver::Result::Reply);
    QCOMPARE(int(client.info().status), 0);
    QCOMPARE(client.unpackResult(), 0);
    // The fixture hands back the payload as the server deciphered it. That it equals the plain
    // request shows that both sides derived the same key.
    QCOMPARE(m_fixture.lastPayload(), handMadeStatusRequest(kAnna));
    const QByteArray r = client.body();
    QCOMPARE(r.size(), 1280);
    QCOMPARE(r.mid(80, 12), QByteArray("000010001001"));
    // Comparing the full field width, zeros included, also catches stray bytes after the text.
    QCOMPARE(r.mid(92, 12), QByteArray("KST100").leftJustified(12, '\0'));
    QCOMPARE(r.mid(114, 40), QByteArray("Anna Brenner").leftJustified(40, '\0'));
    QCOMPARE(r.mid(200, 12), QByteArray("UR0120260105"));
    QCOMPARE(r.mid(308, 8), QByteArray("20291231"));
    // The number is 32 bits wide with the low byte first: 135 is 0x87, hence 87 00 00 00.
    QCOMPARE(r.mid(316, 4).toHex(), QByteArray("87000000")); // 135 minutes
    // Without a booking the record says "AB"; the next test but one follows these two letters as
    // bookings arrive.
    QCOMPARE(r.mid(370, 2), QByteArray("AB"));
}

void TestRefServer::statusRecordOfUnknownCardIsRefused()
{
    WireClient client(m_fixture.port());
    QVERIFY(client.waitConnected());
    QVERIFY(client.login(kUnknownCard));
    // Byte 0 is the lock flag. An unknown card is not reported as locked, so the login alone does
    // not reveal that the server does not know it.
    QCOMPARE(client.body().at(0), '\0');
    QCOMPARE(client.packed(wire::kFamilyDmsd, handMadeStatusRequest(kUnknownCard), kStatusRecordSize),
             wire::ReplyReceiver::Result::Reply);
    QVERIFY(client.info().status > 0);
    QCOMPARE(client.unpackResult(), 0);
    QVERIFY2(client.body().contains("111"), client.body().constData());
}

void TestRefServer::bookingIsStoredAndChangesStatus()
{
    WireClient client(m_fixture.port());
    QVERIFY(client.waitConnected());
    QVERIFY(client.login(kAnna));

    const QDateTime now = QDateTime::currentDateTime();
    // Both times lie in the past and in order, an hour apart, so the going is the later booking
    // and decides the status at the end.
    const QDateTime coming = now.addSecs(-2 * 3600);
    const QDateTime going = now.addSecs(-3600);
    // Mark '0' is a booking made online and '1' one made offline, as isOffline() confirms below.
    // The request is built in two steps: the head first, then completeBookingRequest() with the
    // parameters.
    auto book = [&](char mark, char code, const QDateTime& at) {
        QByteArray request = handMadeBookingHead(mark, code, bookingTimeText(at).toLatin1());
        wire::completeBookingRequest(request, QByteArray("'X'"));
        return client.packed(wire::kFamilyBooking, request, wire::kBookingReplyCapacity);
    };
    // Asks for a new status record and returns the 2 letters and 12 time digits at offset 370.
    // This replaces the client's info and body, so the checks on a booking's reply have to come
    // before the call.
    auto presence = [&]() {
        client.packed(wire::kFamilyDmsd, handMadeStatusRequest(kAnna), kStatusRecordSize);
        return client.body().mid(370, 14);
    };

    QCOMPARE(book('0', 'B', coming), wire::ReplyReceiver::Result::Reply);
    QCOMPARE(int(client.info().status), 0);
    QVERIFY2(wire::bookingReplyText(client.body()).contains(QStringLiteral("Kommen")),
             qPrintable(wire::bookingReplyText(client.body())));
    // The record holds the time without seconds: a coming at 07:45:30 on 15 January 2024 would
    // read AN202401150745.
    QCOMPARE(presence(), "AN" + coming.toString(QStringLiteral("yyyyMMddHHmm")).toLatin1());

    QCOMPARE(book('1', 'E', going), wire::ReplyReceiver::Result::Reply);
    QCOMPARE(int(client.info().status), 0);
    QCOMPARE(presence(), "AB" + going.toString(QStringLiteral("yyyyMMddHHmm")).toLatin1());

    const QList<refserver::StoredBooking> stored = m_fixture.bookings();
    QCOMPARE(stored.size(), 2);
    QCOMPARE(stored.at(0).card, QString::fromLatin1(kAnna));
    QCOMPARE(stored.at(0).code, 'B');
    QCOMPARE(stored.at(0).bookingTime, bookingTimeText(coming));
    QCOMPARE(stored.at(0).isOffline(), false);
    QCOMPARE(stored.at(0).parameters, QByteArray("'X'"));
    QCOMPARE(stored.at(1).code, 'E');
    QCOMPARE(stored.at(1).isOffline(), true);
    // The arrival is the server's own time of receipt, apart from the booking time. Here the
    // booking time is an hour old, while the arrival has to lie within a minute of now.
    QVERIFY(qAbs(stored.at(1).arrival.secsTo(now)) < 60);

    // An unknown booking code is refused in clear and not stored.
    QCOMPARE(book('0', 'Q', now), wire::ReplyReceiver::Result::Reply);
    QCOMPARE(int(client.info().status), int(refserver::kStatusBadData));
    QCOMPARE(m_fixture.bookings().size(), 2);
}

void TestRefServer::buttonLists()
{
    WireClient client(m_fixture.port());
    QVERIFY(client.waitConnected());
    QVERIFY(client.login(kAnna));
    const QByteArray today = QDate::currentDate().toString(QStringLiteral("yyyyMMdd")).toLatin1();
    // 26, 1, "TEVAK" zero-filled to 20, then "AK", prefix, code, date.
    const QByteArray head = QByteArray::fromHex("1a01") + QByteArray("TEVAK") + QByteArray(15, '\0') + "AKHB";

    // The head is 2 + 20 + 4 = 26 bytes; the list code and the date bring the request to 38.
    QCOMPARE(client.packed(wire::kFamilyDmsd, head + "ZEIT" + today, kButtonListRecordSize),
             wire::ReplyReceiver::Result::Reply);
    QCOMPARE(int(client.info().status), 0);
    const QByteArray r = client.body();
    QCOMPARE(r.size(), 2048);
    QCOMPARE(r.mid(4, 4), QByteArray("Zeit"));
    // The appended zero checks that the text ends there, which a plain comparison of the letters
    // would miss.
    QCOMPARE(r.mid(16, 14), QByteArray("Zeiterfassung").append('\0'));
    QCOMPARE(r.mid(56, 5), QByteArray("00001"));
    // Entry 0: caption, letter, parameter text, action code, function number.
    QCOMPARE(r.mid(96, 7), QByteArray("Kommen").append('\0'));
    // Entries start at 96 and are 100 bytes apart, with the letter and the parameter text 20 bytes
    // in: 96 + 20 = 116 for entry 0 and 96 + 400 + 20 = 516 for entry 4.
    QCOMPARE(r.mid(116, 3), QByteArray("zB").append('\0'));
    QCOMPARE(r.mid(181, 2).toHex(), QByteArray("0101"));
    // Entry 4: the attendees list button.
    QCOMPARE(r.mid(96 + 400 + 20, 12), QByteArray("d'ANWESEND'").append('\0'));

    // A well-formed request for a list that does not exist gets a positive status and a readable
    // text in place of the record.
    QCOMPARE(client.packed(wire::kFamilyDmsd, head + "NONE" + today, kButtonListRecordSize),
             wire::ReplyReceiver::Result::Reply);
    QVERIFY(client.info().status > 0);
    QVERIFY2(client.body().contains("Fehler"), client.body().constData());
}

// For rows with a status other than 0 the last three columns are placeholders, because lists()
// stops before it compares them.
void TestRefServer::lists_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("firstCell");
    const QStringList attendees{QStringLiteral("Name"),
                                QStringLiteral("Status"),
                                QStringLiteral("Seit"),
                                QStringLiteral("Telefon"),
                                QStringLiteral("Abteilung")};
    const QStringList card{QStringLiteral("Name"),
                           QStringLiteral("Mobil"),
                           QStringLiteral("Telefon1"),
                           QStringLiteral("Telefon2"),
                           QStringLiteral("E-Mail"),
                           QStringLiteral("Abteilung")};
    QTest::newRow("attendees") << QByteArray("'ANWESEND'") << 0 << attendees << 6 << QStringLiteral("Anna Brenner");
    QTest::newRow("business card of the logged-in card")
        << QByteArray("'ZEIN'") << 0 << card << 1 << QStringLiteral("Anna Brenner");
    // The number is followed by a zero byte inside the quotes. The explicit length carries it into
    // the array; without it the array would end at that zero.
    QTest::newRow("business card by personnel number, zero-padded")
        << QByteArray("'ZEIN','000010001003\0'", 23) << 0 << card << 1 << QStringLiteral("Sabine Wagner");
    // 29 February 2024 exists, so the reply is an empty list that still names its columns. The
    // next row asks for 30 February, which does not, and gets status 50.
    QTest::newRow("bookings of a day without any") << QByteArray("'LBUCH','000010001001','20240229'") << 0
                                                   << QStringList{QStringLiteral("Datum"),
                                                                  QStringLiteral("Uhrzeit"),
                                                                  QStringLiteral("Buchung"),
                                                                  QStringLiteral("Art")}
                                                   << 0 << QString();
    QTest::newRow("bookings with an impossible date")
        << QByteArray("'LBUCH','000010001001','20240230'") << 50 << QStringList() << 0 << QString();
    QTest::newRow("unknown personnel number") << QByteArray("'ZEIN','999'") << 16 << QStringList() << 0 << QString();
    QTest::newRow("unknown list") << QByteArray("'NIXDA','1'") << 26 << QStringList() << 0 << QString();
}

void TestRefServer::lists()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(QStringList, columns);
    QFETCH(int, rows);
    QFETCH(QString, firstCell);
    WireClient client(m_fixture.port());
    QVERIFY(client.waitConnected());
    QVERIFY(client.login(kAnna));
    QCOMPARE(client.packed(wire::kFamilyDmsl, request, wire::kListReplyCapacity), wire::ReplyReceiver::Result::Reply);
    QCOMPARE(int(client.info().status), status);
    QCOMPARE(client.unpackResult(), 0);
    // A refusal carries a text and not a list, so it must not go to the list parser.
    if (status != 0) {
        QVERIFY(!client.body().isEmpty());
        return;
    }
    wire::ListReply list;
    QCOMPARE(wire::parseListReply(client.body(), &list), 0);
    QCOMPARE(list.columnNames, columns);
    QCOMPARE(list.rows.size(), rows);
    if (rows > 0)
        QCOMPARE(list.rows.at(0).value(0), firstCell);
}

void TestRefServer::dmshTexts_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("contains");
    QTest::newRow("time statement") << QByteArray("'ZEITNACHWEIS','000010001001','2026','01'") << 0
                                    << QStringLiteral("01/2026 für Anna Brenner");
    QTest::newRow("unknown text") << QByteArray("'NIXDA'") << 26 << QStringLiteral("NIXDA");
}

void TestRefServer::dmshTexts()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(QString, contains);
    WireClient client(m_fixture.port());
    QVERIFY(client.waitConnected());
    QVERIFY(client.login(kAnna));
    QCOMPARE(client.packed(wire::kFamilyDmsh, request, wire::kListReplyCapacity), wire::ReplyReceiver::Result::Reply);
    QCOMPARE(int(client.info().status), status);
    // The body is converted from the server's code page before the search, since a letter such as
    // ü has other bytes there than in UTF-8.
    QVERIFY2(wire::fromCodePage(client.body()).contains(contains), client.body().constData());
}

// Follows one text with an umlaut through a fixed-size record and through a free text. In the code
// page ü is the single byte FC, and both ways back have to give the original string.
void TestRefServer::codePageTextsArriveIntact()
{
    const QString text = QStringLiteral("Gehen \u00FCber Mittag");
    rt750test::RefServerOptions options;
    options.scenario.buttonLists[0].buttons[0].caption = text;
    options.scenario.texts.insert(QStringLiteral("MITTAG"), text);
    // init() has already started a server with the default scenario. The changed one takes effect
    // only through a restart, and the client has to ask for the port after it.
    m_fixture.stop();
    QVERIFY(m_fixture.start(options));
    WireClient client(m_fixture.port());
    QVERIFY(client.waitConnected());
    QVERIFY(client.login(kAnna));

    const QByteArray head = QByteArray::fromHex("1a01") + QByteArray("TEVAK") + QByteArray(15, '\0') + "AKHB";
    // Read from the same list whose caption was changed; padding to 4 bytes keeps the date in its
    // place if the code is shorter.
    const QString code = options.scenario.buttonLists[0].code;
    QCOMPARE(client.packed(wire::kFamilyDmsd,
                           head + code.toLatin1().leftJustified(4, '\0')
                               + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")).toLatin1(),
                           kButtonListRecordSize),
             wire::ReplyReceiver::Result::Reply);
    // The caption has 17 characters, and its closing zero makes 18. The literal is split after
    // \xFC because the following "be" are hex digits and would be taken into the escape; the
    // explicit length keeps the final zero.
    QCOMPARE(client.body().mid(96, 18),
             QByteArray("Gehen \xFC"
                        "ber Mittag\0",
                        18));
    QCOMPARE(wire::buttonEntry(client.body(), 0).caption, text);

    QCOMPARE(client.packed(wire::kFamilyDmsh, "'MITTAG'", wire::kListReplyCapacity),
             wire::ReplyReceiver::Result::Reply);
    // Unlike the caption in the record, the text reply is just the 17 characters, with no closing
    // zero.
    QCOMPARE(client.body(),
             QByteArray("Gehen \xFC"
                        "ber Mittag"));
    QCOMPARE(wire::fromCodePage(client.body()), text);
}

void TestRefServer::placeholdersExpandInOnePass()
{
    // Neither a scenario value nor a request field is searched for placeholders again.
    rt750test::RefServerOptions options;
    // Gives the employee a name that itself looks like a placeholder, so that a second pass over
    // the result would show.
    for (refserver::Employee& e : options.scenario.employees) {
        if (e.card == QLatin1String(kAnna))
            e.name = QStringLiteral("Anna {field1}");
    }
    options.scenario.texts.insert(QStringLiteral("ECHO"), QStringLiteral("{name}|{field1}|{field2}|{unknown}"));
    m_fixture.stop();
    QVERIFY(m_fixture.start(options));
    WireClient client(m_fixture.port());
    QVERIFY(client.waitConnected());
    QVERIFY(client.login(kAnna));
    // Field 1 is "{field2}" and field 2 is "{name}". One pass over
    // {name}|{field1}|{field2}|{unknown} puts in each value as it stands and leaves the unknown
    // name alone; a second pass would replace {field1} inside the name.
    QCOMPARE(client.packed(wire::kFamilyDmsh, "'ECHO','{field2}','{name}'", wire::kListReplyCapacity),
             wire::ReplyReceiver::Result::Reply);
    QCOMPARE(client.body(), QByteArray("Anna {field1}|{field2}|{name}|{unknown}"));
}

void TestRefServer::logLinesKeepClientText()
{
    WireClient client(m_fixture.port());
    QVERIFY(client.waitConnected());
    QVERIFY(client.login(kAnna));
    // The family name looks like the place markers of QString::arg(). If the log line were built
    // by chained arg() calls, a later argument would be put into the client's text; the line has
    // to show it unchanged.
    QCOMPARE(client.packed("%2%1", "x", wire::kListReplyCapacity), wire::ReplyReceiver::Result::Reply);
    QCOMPARE(int(client.info().status), 26);
    QVERIFY(m_fixture.server()->logLines().contains(
        QStringLiteral("refused %2%1 (status 26): Familie %2%1 ist nicht vorhanden")));
}

void TestRefServer::manyClientsConnectWhileTheServerIsBusy()
{
    // While the server's thread is busy, connections wait in the listen queue; with
    // Qt's own queue of 50 the rest would be dropped until the kernel tries again.
    const auto gate = std::make_shared<QSemaphore>();
    // Both semaphores are shared with the queued function, which keeps its own references, so they
    // stay valid for as long as the server's thread uses them.
    const auto entered = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(
        m_fixture.server(),
        [gate, entered] {
            entered->release();
            gate->acquire();
        },
        Qt::QueuedConnection);
    // Opens the gate when the scope ends. A shared_ptr runs its deleter even for a null pointer,
    // so a failed check that returns early still releases the server's thread, which would
    // otherwise stay blocked in acquire().
    const std::shared_ptr<void> openGate(nullptr, [gate](void*) { gate->release(); });
    // Waits until the server's thread is really held. Without this the first clients might be
    // accepted by a server that is still free, and the queue would not be tested.
    QVERIFY(entered->tryAcquire(1, 5000));
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < 200; ++i) {
        sockets.push_back(std::make_unique<QTcpSocket>());
        sockets.back()->connectToHost(QHostAddress(QHostAddress::LocalHost), m_fixture.port());
    }
    // The system completes a connection from the listen queue without the server accepting it, so
    // sockets can reach this state while the gate is shut. They change state only as the event
    // loop runs, which the waiting comparison below sees to.
    const auto connected = [&sockets] {
        return std::count_if(sockets.begin(), sockets.end(), [](const std::unique_ptr<QTcpSocket>& s) {
            return s->state() == QAbstractSocket::ConnectedState;
        });
    };
    // Below the kernel's first retry of a dropped connection attempt (one second).
    QTRY_COMPARE_WITH_TIMEOUT(int(connected()), 200, 800);
    for (auto& socket : sockets)
        socket->abort();
}

// Switching takes a query first and then a set request that hands back the record from the query's
// reply; the order matters because the second body is built from the first reply.
void TestRefServer::switchTwoSteps()
{
    WireClient client(m_fixture.port());
    QVERIFY(client.waitConnected());
    QVERIFY(client.login(kAnna));
    const QString parameters = QStringLiteral("'HOFTOR','s','o','D01','D01'");
    QCOMPARE(m_fixture.switchState(QStringLiteral("HOFTOR")), 0);

    QCOMPARE(client.packed(wire::kFamilyDmsm, wire::switchQueryBody(parameters), wire::kSwitchReplyCapacity),
             wire::ReplyReceiver::Result::Reply);
    QCOMPARE(int(client.info().status), 0);
    QCOMPARE(client.body().size(), 112);
    QCOMPARE(client.body().mid(80, 4).toHex(), QByteArray("00000000"));

    // The record shows state 0. Sending it back moves the server's state to 1, so the set request
    // changes the reported state and does not merely confirm it.
    wire::SwitchRecord record;
    QVERIFY(wire::switchRecordFromReply(client.body(), &record));
    QCOMPARE(client.packed(
                 wire::kFamilyDmsm, wire::switchSetBody(parameters, record), wire::kSwitchReplyCapacity, true, true),
             wire::ReplyReceiver::Result::Reply);
    QCOMPARE(int(client.info().status), 0);
    // A successful set is answered by a header alone, which is why the call above passes
    // acceptEmpty.
    QCOMPARE(client.info().bodyLength, 0);
    QCOMPARE(m_fixture.switchState(QStringLiteral("HOFTOR")), 1);

    // The stored state answers the next query; a name-only query gets it too.
    QCOMPARE(client.packed(wire::kFamilyDmsm, QByteArray("HOFTOR").leftJustified(32, ' '), wire::kSwitchReplyCapacity),
             wire::ReplyReceiver::Result::Reply);
    QCOMPARE(client.body().mid(80, 4).toHex(), QByteArray("01000000"));

    // An unknown switch is refused with a text the client reads in clear.
    QCOMPARE(client.packed(wire::kFamilyDmsm,
                           wire::switchQueryBody(QStringLiteral("'KELLER','s'")),
                           wire::kSwitchReplyCapacity,
                           false),
             wire::ReplyReceiver::Result::Reply);
    QCOMPARE(int(client.info().status), int(refserver::kStatusNotImplemented));
    // The call left unpacking off, so this looks at the bytes exactly as they arrived and proves
    // that the text was not enciphered.
    QVERIFY(client.body().contains("KELLER"));
}

// Each row is a complete frame, or a bare header, with one thing wrong. The columns say whether to
// log in first, which status to expect and whether the server has to close the connection.
void TestRefServer::malformedRequestsAreRefused_data()
{
    QTest::addColumn<bool>("loginFirst");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("closes");

    const QByteArray dmsd = wire::connectionUserField(kAnna);
    const QByteArray user = wire::requestUserField(kAnna);
    // Packs under the key of the card that logs in, whichever user field is passed, so rows with a
    // wrong field or content are still deciphered and fail for the reason they name.
    auto packed = [&](const char* family, const QByteArray& field, const QByteArray& plain, int capacity) {
        return frame(wire::packedHeader(family, field, capacity), packedWith(kAnna, plain));
    };
    // Only the header is sent in these two cases. With a length of -1 or 2147483647 the server
    // cannot tell where the next request begins, so these are the rows that expect the connection
    // to be closed.
    wire::RequestHeader negative = wire::packedHeader(wire::kFamilyDmsl, user, 60000);
    negative.payloadLength = -1;
    wire::RequestHeader huge = negative;
    huge.payloadLength = 0x7FFFFFFF;
    wire::RequestHeader kind9 = wire::loginHeader(dmsd);
    kind9.requestKind = 9;

    QTest::newRow("login with a card that is not hex")
        << false << frame(wire::loginHeader("AentXYZ"), QByteArray()) << 50 << false;
    QTest::newRow("login with a payload") << false << frame(wire::loginHeader(dmsd), "abc") << 50 << false;
    QTest::newRow("packed request before login")
        << false << packed(wire::kFamilyDmsd, dmsd, handMadeStatusRequest(kAnna), 1280) << 5 << false;
    QTest::newRow("unknown request kind") << true << frame(kind9, QByteArray()) << 50 << false;
    QTest::newRow("unknown family") << true << packed("DMSX", user, "x", 100) << 26 << false;
    QTest::newRow("payload that does not decipher")
        << true << frame(wire::packedHeader(wire::kFamilyDmsl, user, 60000), QByteArray(32, 'x')) << 50 << false;
    // This row and the next swap the two forms of the user field, breaking the rule that packed()
    // follows for each family.
    QTest::newRow("record request with the card as bytes")
        << true << packed(wire::kFamilyDmsd, user, handMadeStatusRequest(kAnna), 1280) << 50 << false;
    QTest::newRow("list request with the card as text")
        << true << packed(wire::kFamilyDmsl, dmsd, "'ANWESEND'", 60000) << 50 << false;
    // The head is well formed and the payload deciphers; only the user field names a card other
    // than the one that logged in.
    QTest::newRow("booking with another card")
        << true
        << packed(wire::kFamilyBooking,
                  wire::requestUserField(kUnknownCard),
                  handMadeBookingHead('0', 'B', "20240115074500") + QByteArray(227, ' '),
                  256)
        << 50 << false;
    QTest::newRow("record request too short")
        << true << packed(wire::kFamilyDmsd, dmsd, "\x04\x0cKA", 1280) << 50 << false;
    // Here the user field is right and the card inside the payload is the foreign one, so the
    // server has to compare both.
    QTest::newRow("status record of another card")
        << true << packed(wire::kFamilyDmsd, dmsd, handMadeStatusRequest(kUnknownCard), 1280) << 50 << false;
    QTest::newRow("unknown record type")
        << true
        << packed(wire::kFamilyDmsd, dmsd, QByteArray::fromHex("0401") + QByteArray("XY").leftJustified(20, '\0'), 1280)
        << 27 << false;
    // 255 bytes is the length of a 28-byte head with 227 bytes of text, so the size fits and only
    // the content is wrong.
    QTest::newRow("booking head broken") << true << packed(wire::kFamilyBooking, user, QByteArray(255, 'B'), 256) << 50
                                         << false;
    // The time has its 14 digits but names month 13, day 32 and hour 25, so counting digits is not
    // enough.
    QTest::newRow("booking time impossible")
        << true
        << packed(
               wire::kFamilyBooking, user, handMadeBookingHead('0', 'B', "20241332250000") + QByteArray(227, ' '), 256)
        << 50 << false;
    QTest::newRow("switch body of odd size")
        << true << packed(wire::kFamilyDmsm, user, QByteArray(40, 'A'), 112) << 50 << false;
    // The same request succeeds with the full capacity of 1280; with 100 the record does not fit
    // the client's buffer and status 7 is expected.
    QTest::newRow("status record larger than the capacity")
        << true << packed(wire::kFamilyDmsd, dmsd, handMadeStatusRequest(kAnna), 100) << 7 << false;
    QTest::newRow("negative payload length") << true << wire::encodeRequestHeader(negative) << 50 << true;
    QTest::newRow("huge payload length") << true << wire::encodeRequestHeader(huge) << 50 << true;
}

void TestRefServer::malformedRequestsAreRefused()
{
    QFETCH(bool, loginFirst);
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(bool, closes);

    WireClient client(m_fixture.port());
    QVERIFY(client.waitConnected());
    if (loginFirst)
        QVERIFY(client.login(kAnna));
    // Taken after the login, so that lines the login may have written do not count as the logged
    // refusal.
    const int logLines = m_fixture.server()->logLines().size();
    client.socket().write(request);
    client.socket().flush();
    QByteArray reply;
    QElapsedTimer timer;
    timer.start();
    // Ends as soon as the header is there; the rest of the body may still be on its way.
    while (reply.size() < wire::kReplyHeaderSize && timer.elapsed() < 5000) {
        if (client.socket().waitForReadyRead(50))
            reply += client.socket().readAll();
    }
    wire::ReplyInfo info;
    QVERIFY(wire::decodeReplyHeader(reply, &info));
    QCOMPARE(int(info.status), status);
    QVERIFY(info.bodyLength > 0);
    QVERIFY2(m_fixture.server()->logLines().size() > logLines, "the refusal was not logged");

    if (closes) {
        // The state is checked first because waitForDisconnected() returns false on a socket that
        // is already closed.
        QVERIFY(client.socket().state() == QAbstractSocket::UnconnectedState
                || client.socket().waitForDisconnected(5000));
        return;
    }
    // The connection goes on serving.
    client.collect(50);
    // The collect() above took what was left of the refusal; still in the socket, it would be read
    // as the start of the next reply. Rows that skipped the login catch up on it now, since the
    // status request needs it.
    if (!loginFirst)
        QVERIFY(client.login(kAnna));
    QCOMPARE(client.packed(wire::kFamilyDmsd, handMadeStatusRequest(kAnna), kStatusRecordSize),
             wire::ReplyReceiver::Result::Reply);
    QCOMPARE(int(client.info().status), 0);
}

// The faults are aimed at DMSD requests, so the login passes untouched. Each row copies this base
// and switches on one fault; the text column selects the check in replyFaults().
void TestRefServer::replyFaults_data()
{
    QTest::addColumn<refserver::Faults>("faults");
    QTest::addColumn<QString>("expect");
    refserver::Faults f;
    f.targets = QStringList{QStringLiteral("DMSD")};

    refserver::Faults pieces = f;
    // Seven bytes is less than the 8-byte reply header, so even the header arrives split.
    pieces.pieceSize = 7;
    QTest::newRow("reply in pieces") << pieces << QStringLiteral("pieces");
    refserver::Faults two = f;
    two.twoReplies = true;
    QTest::newRow("two replies in one segment") << two << QStringLiteral("twice");
    refserver::Faults overlong = f;
    overlong.overlongBody = true;
    QTest::newRow("body longer than the capacity") << overlong << QStringLiteral("overlong");
    refserver::Faults instead = f;
    instead.emptyHeader = refserver::Faults::EmptyHeader::Instead;
    QTest::newRow("empty header instead") << instead << QStringLiteral("empty");
    refserver::Faults before = f;
    before.emptyHeader = refserver::Faults::EmptyHeader::Before;
    QTest::newRow("empty header before") << before << QStringLiteral("empty+reply");
    refserver::Faults bad = f;
    bad.badBody = true;
    QTest::newRow("body that does not unpack") << bad << QStringLiteral("bad");
    refserver::Faults delay = f;
    delay.delayMs = 300;
    QTest::newRow("delayed reply") << delay << QStringLiteral("delay");
    refserver::Faults close = f;
    // The login is the first exchange and the status request the second, so the connection closes
    // after a full reply to the latter.
    close.closeAfterExchanges = 2;
    QTest::newRow("close after two exchanges") << close << QStringLiteral("close");
}

// Sends the request by hand and gathers the raw bytes, since exchange() would stop at the first
// complete reply and hide a second one or a split.
void TestRefServer::replyFaults()
{
    QFETCH(refserver::Faults, faults);
    QFETCH(QString, expect);
    m_fixture.setFaults(faults);

    WireClient client(m_fixture.port());
    QVERIFY(client.waitConnected());
    QVERIFY(client.login(kAnna)); // not a target of the faults
    QCOMPARE(client.body().size(), 64);

    QByteArray payload = handMadeStatusRequest(kAnna);
    QVERIFY(wire::packPayload(client.cipher(), payload) == 0);
    wire::RequestHeader header
        = wire::packedHeader(wire::kFamilyDmsd, wire::connectionUserField(kAnna), kStatusRecordSize);
    header.payloadLength = payload.size();
    QElapsedTimer timer;
    timer.start();
    client.socket().write(wire::buildRequestFrame(header, payload));
    client.socket().flush();
    int reads = 0;
    // The delayed reply is held back for 300 ms, so a quiet limit of 300 could give up just before
    // it comes; that case waits up to 1000.
    const QByteArray bytes = client.collect(expect == QLatin1String("delay") ? 1000 : 300, &reads);

    wire::ReplyInfo info;
    QVERIFY(wire::decodeReplyHeader(bytes, &info));
    // Cuts out the first reply by the length its own header announces; qMax keeps a negative
    // length from cutting into the header.
    const QByteArray replyFrame = bytes.left(wire::kReplyHeaderSize + qMax(0, info.bodyLength));
    // Unpacks a copy of the body and also requires the full record size, so a reply counts only
    // when it unpacks without error and is complete. The argument is left as it was and can be
    // compared afterwards.
    auto unpacks = [&](const QByteArray& reply) {
        wire::ReplyInfo i;
        wire::decodeReplyHeader(reply, &i);
        QByteArray body = reply.mid(wire::kReplyHeaderSize);
        return wire::unpackReply(client.cipher(), body, i, kStatusRecordSize) == 0 && body.size() == kStatusRecordSize;
    };

    if (expect == QLatin1String("pieces")) {
        QVERIFY2(reads > 1, "the reply came in one piece");
        QCOMPARE(bytes.size(), replyFrame.size());
        QVERIFY(unpacks(bytes));
    } else if (expect == QLatin1String("twice")) {
        QCOMPARE(bytes, replyFrame + replyFrame);
        QVERIFY(unpacks(replyFrame));
    } else if (expect == QLatin1String("overlong")) {
        // The header has to admit the excess, 1280 + 16 = 1296 bytes, and as many have to follow
        // it.
        QCOMPARE(info.bodyLength, kStatusRecordSize + 16);
        QCOMPARE(bytes.size(), wire::kReplyHeaderSize + kStatusRecordSize + 16);
    } else if (expect == QLatin1String("empty")) {
        QCOMPARE(bytes.toHex(), QByteArray("0000000000000000"));
    } else if (expect == QLatin1String("empty+reply")) {
        QCOMPARE(bytes.left(8).toHex(), QByteArray("0000000000000000"));
        QVERIFY(unpacks(bytes.mid(8)));
    } else if (expect == QLatin1String("bad")) {
        QCOMPARE(int(info.status), 0);
        QVERIFY(info.bodyLength > 0);
        QVERIFY(!unpacks(bytes));
    } else if (expect == QLatin1String("delay")) {
        QVERIFY2(timer.elapsed() >= 250, "the reply was not held back");
        QVERIFY(unpacks(bytes));
    } else if (expect == QLatin1String("close")) {
        QVERIFY(unpacks(bytes));
        QVERIFY(client.socket().state() == QAbstractSocket::UnconnectedState
                || client.socket().waitForDisconnected(2000));
    }
}

// With the reply withheld, the exchange runs out after 300 ms with NeedMore. The socket has to
// stay connected, so a client cannot take the silence for a closed connection.
void TestRefServer::loginReplyWithheld()
{
    refserver::Faults silent;
    silent.noLoginReply = true;
    m_fixture.setFaults(silent);
    WireClient client(m_fixture.port());
    QVERIFY(client.waitConnected());
    QCOMPARE(client.exchange(wire::loginHeader(wire::connectionUserField(kAnna)), QByteArray(), false, 300),
             wire::ReplyReceiver::Result::NeedMore);
    QCOMPARE(client.socket().state(), QAbstractSocket::ConnectedState);
}

void TestRefServer::scenarioErrors_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("message"); // empty: the scenario is valid

    const QJsonObject employee{{"card", "0123456789ABCDEF"}, {"personnelNumber", "1001"}, {"name", "Anna"}};
    const QJsonObject button{{"caption", "Kommen"}, {"action", "z"}, {"parameter", "B"}};
    const QJsonObject base{{"accountPrefix", "HB"},
                           {"buttonListCodes", QJsonArray{"ZEIT"}},
                           {"buttonLists", QJsonArray{QJsonObject{{"code", "ZEIT"}, {"buttons", QJsonArray{button}}}}},
                           {"employees", QJsonArray{employee}}};
    auto json = [](const QJsonObject& o) { return QJsonDocument(o).toJson(); };
    // Replaces one entry of the valid scenario, so a row fails because of that entry alone.
    auto with = [&](const char* key, const QJsonValue& value) {
        QJsonObject o = base;
        o.insert(QLatin1String(key), value);
        return json(o);
    };
    // The limit of 19 fits the button record: 96 + 19 * 100 = 1996 bytes go into its 2048, whereas
    // a twentieth entry would need 2096.
    QJsonArray twentyButtons;
    for (int i = 0; i < 20; ++i)
        twentyButtons.append(button);
    QJsonObject longCaption = button;
    // 25 characters, while an entry has only 20 bytes for the caption before its letter begins.
    longCaption.insert("caption", "Kommen und noch mehr Text");
    QJsonObject shortCard = employee;
    shortCard.insert("card", "0123456789abcde");

    auto withSince = [&](const char* since) {
        QJsonObject e = employee;
        e.insert("since", since);
        return with("employees", QJsonArray{e});
    };

    QTest::newRow("valid") << json(base) << QString();
    // A leading minus counts back from the server's start in hours and minutes, so -0200 is two
    // hours. The rows below show that minutes stop at 59 and that a form of any other length is
    // refused.
    QTest::newRow("since two hours before the start") << withSince("-0200") << QString();
    QTest::newRow("since today") << withSince("0700") << QString();
    QTest::newRow("since 60 minutes before") << withSince("-0060") << QStringLiteral("-HHMM");
    QTest::newRow("since before, no digits") << withSince("-02h0") << QStringLiteral("-HHMM");
    QTest::newRow("since of five digits") << withSince("07000") << QStringLiteral("12 digits");
    QTest::newRow("not JSON") << QByteArray("{\"accountPrefix\": ") << QStringLiteral("scenario:");
    QTest::newRow("prefix of three") << with("accountPrefix", "HBX") << QStringLiteral("accountPrefix");
    // The code INFO is listed, but no button list defines it.
    QTest::newRow("code without a list") << with("buttonListCodes", QJsonArray{"ZEIT", "INFO"})
                                         << QStringLiteral("\"INFO\"");
    QTest::newRow("caption too long") << with(
        "buttonLists", QJsonArray{QJsonObject{{"code", "ZEIT"}, {"buttons", QJsonArray{longCaption}}}})
                                      << QStringLiteral("caption");
    QTest::newRow("twenty buttons") << with("buttonLists",
                                            QJsonArray{QJsonObject{{"code", "ZEIT"}, {"buttons", twentyButtons}}})
                                    << QStringLiteral("more than 19 buttons");
    QTest::newRow("card of 15 digits") << with("employees", QJsonArray{shortCard}) << QStringLiteral("card");
    // Both cards are the same digits in different case, so the check for duplicates has to ignore
    // case.
    QTest::newRow("card used twice, in another case") << with(
        "employees",
        QJsonArray{employee, QJsonObject{{"card", "0123456789abcdef"}, {"personnelNumber", "2"}, {"name", "B"}}})
                                                      << QStringLiteral("used twice");
}

void TestRefServer::scenarioErrors()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, message);
    refserver::Scenario scenario;
    // A marker value: a failed parse has to leave the caller's scenario as it was, which the last
    // line checks.
    scenario.accountPrefix = QStringLiteral("--");
    QString error;
    const bool ok = refserver::parseScenario(json, scenario, error);
    QCOMPARE(ok, message.isEmpty());
    if (ok) {
        // The scenario names a single code, so the parser has to fill the list up to 8 entries.
        QCOMPARE(scenario.buttonListCodes.size(), 8);
        // The card is written in upper case in the scenario and is found here in lower case.
        QVERIFY(scenario.employeeByCard(QStringLiteral("0123456789abcdef")));
        return;
    }
    QVERIFY2(error.contains(message), qPrintable(error));
    QCOMPARE(scenario.accountPrefix, QStringLiteral("--"));
}

// The class is declared in a .cpp file, so its generated meta-object code has to be included
// below; without it the slots could not be found and the program would not link.
RT750_TEST_MAIN(TestRefServer)
#include "tst_refserver.moc"
