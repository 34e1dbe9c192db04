/*
 * Runs the request families DMSH, DMSL and DMSM and the booking calls of Sercom against a
 * reference server and checks both ends: status, texts and lists on the client, payload, header
 * and stored state on the server. The tests share one logged-in connection, except switches(),
 * which starts its own for each row, and notLoggedIn(), which works without one. Faults set on the
 * server make its replies too long or unreadable. init() removes faults, scripted answers and
 * recorded events before each test, but bookings stay on the server, so their number is compared
 * with the number before the call.
 */
#include "core/catalogids.h"
#include "core/protocollog.h"
#include "core/textcatalog.h"
#include "familyfixture.h"
#include "server/dmsh.h"
#include "server/dmsl.h"
#include "server/dmsm.h"
#include "server/wire/booking.h"
#include "server/wire/statuscodes.h"
#include "support/testhome.h"

#include <QDate>
#include <QDateTime>
#include <QMutexLocker>

using namespace familytest;
using rt750test::TestPlatform;

// The answers column of switches_data() needs QList<bool> as a metatype. The macro specializes a
// Qt template and therefore has to stand at global scope, outside the namespace below.
Q_DECLARE_METATYPE(QList<bool>)

namespace {

// Server statuses and the families' own results are the catalog entries the user reads.
static_assert(wire::kStatusExchangeFailed == kPtxSendError, "");
// The tests pass a status straight to ptxFirst() to get its text, so a number changed on one side
// only has to stop the build.
static_assert(wire::kStatusOffline == kPtxNotAvailableOffline, "");
static_assert(wire::kStatusNotLoggedIn == kPtxNotLoggedIn, "");
static_assert(wire::kStatusReplyLongerThanRequested == kPtxReplyLongerThanRequested, "");
static_assert(wire::kStatusNoData == kPtxNoDataReceived, "");
static_assert(wire::kStatusUnknownCard == kPtxCardNotOnHost, "");
static_assert(wire::kStatusWriteFailed == kPtxFileWriteError, "");
static_assert(wire::kStatusNotImplemented == kPtxNotImplemented, "");
static_assert(wire::kStatusUnknownRecordType == kPtxRecordTypeNotImplemented, "");
static_assert(wire::kPackingFailedStatus == kPtxPackingFailed, "");
static_assert(wire::kStatusBadData == kPtxIncorrectData, "");

QByteArray today()
{
    // Eight ASCII digits, in the form that $d has in a request.
    return QDate::currentDate().toString(QStringLiteral("yyyyMMdd")).toLatin1();
}

// A catalog text of a status with %1 = text and %2 = the status, as the families show it.
QString statusText(int status, const QString& text)
{
    QString pattern = ptxFirst(status);
    // arg() fills the lowest marker that is left. Without this check, a pattern that has only %2
    // would get the text where the status belongs.
    if (pattern.contains(QLatin1String("%1")))
        pattern = pattern.arg(text);
    // By now %1 is filled, so the status goes to %2. A pattern without %2 is left alone, as arg()
    // would warn about the missing marker.
    if (pattern.contains(QLatin1String("%2")))
        pattern = pattern.arg(status);
    return pattern;
}

// Decodes the bytes the server received, so the tests compare what was really sent and not what
// the client meant to send.
wire::RequestHeader lastHeader(const rt750test::RefServerFixture& server)
{
    wire::RequestHeader header;
    wire::decodeRequestHeader(server.lastRequest(), &header);
    return header;
}

// "Aent" and the card's digit pairs as bytes.
const QByteArray kRequestUserField = QByteArray("Aent") + QByteArray::fromHex("0123456789abcdef");

} // namespace

class TestFamilies : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void dmshText();
    void dmshRefused();
    void dmshReadAsksForAList();

    void dmslLists_data();
    void dmslLists();
    void dmslPromptCancelled();
    void dmslUnknownList();
    void dmslBookingList();
    void dmslOverlongReply();
    void dmslUndecipherableReply();
    void dmslParseReply();

    void switches_data();
    void switches();
    void switchUnknown();
    void switchOverlongQuery();

    void bookingAccepted_data();
    void bookingAccepted();
    void bookingRefused();
    void bookingReplyUnreadable();
    void resendStoredBooking();

    void notLoggedIn_data();
    void notLoggedIn();

private:
    // Bookings add up here over the whole run. A test that needs the scenario's first state starts
    // a connection of its own, as switches() does.
    LoggedInConnection connection;
};

void TestFamilies::initTestCase()
{
    // Makes the type known at run time before the first data table uses it.
    qRegisterMetaType<QList<bool>>();
    QVERIFY(loadCatalogs());
    startLog();
    QVERIFY(connection.start());
}

void TestFamilies::init()
{
    // A fault set by one test would otherwise spoil the replies of the next one, also when that
    // test ended early at a failed check.
    connection.server.setFaults(refserver::Faults());
    connection.receiver.clear();
    connection.platform.asks.clear();
    // Drops answers a failed test left unused; the next prompt would take them.
    connection.platform.clearScript();
}

void TestFamilies::dmshText()
{
    DMSH dmsh(&connection.sercom);
    QString request = QStringLiteral("'ZEITNACHWEIS','$p','$J','$M'");
    QString error;
    QCOMPARE(dmsh.dmshSendAndReceive(request, error), 0);
    QCOMPARE(error, QString());

    const QByteArray d = today();
    // The letters are expanded before sending: on 20260105 the request ends in '2026','01'.
    QCOMPARE(connection.server.lastPayload(),
             QByteArray("'ZEITNACHWEIS','000010001001','") + d.left(4) + "','" + d.mid(4, 2) + "'");
    const wire::RequestHeader header = lastHeader(connection.server);
    QCOMPARE(header.requestKind, quint8(11));
    QCOMPARE(header.familyName, QByteArray("DMSH"));
    QCOMPARE(header.userField, kRequestUserField);
    QCOMPARE(header.replyCapacity, 60000);
    connection.receiver.flush();
    QCOMPARE(connection.receiver.errors(), QStringList());
}

// A refusal reaches the user as two errors: the server's own text, then the catalog text of the
// status with the server's text put into it. The caller's error string holds the server's text
// alone.
void TestFamilies::dmshRefused()
{
    DMSH dmsh(&connection.sercom);
    QString request = QStringLiteral("'GIBTESNICHT','$p'");
    QString error;
    QCOMPARE(dmsh.dmshSendAndReceive(request, error), wire::kStatusNotImplemented);
    const QString serverText = QStringLiteral("Text GIBTESNICHT ist nicht vorhanden");
    QCOMPARE(error, serverText);
    connection.receiver.flush();
    QCOMPARE(connection.receiver.errors(),
             (QStringList{serverText, statusText(wire::kStatusNotImplemented, serverText)}));
}

void TestFamilies::dmshReadAsksForAList()
{
    DMSH dmsh(&connection.sercom);
    QString request = QStringLiteral("'ANWESEND'");
    QCOMPARE(dmsh.dmshRead(request, QString()), 0);
    // On a DMSH object, dmshSendAndReceive() sends under the family name DMSH, as dmshText()
    // shows, but dmshRead() sends a list request under DMSL.
    QCOMPARE(lastHeader(connection.server).familyName, QByteArray("DMSL"));
}

void TestFamilies::dmslLists_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("answer"); // empty: no prompt
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<int>("rowCount");
    QTest::addColumn<QString>("firstCell");

    // Both business card rows expect the same columns; only the person differs.
    const QStringList card{"Name", "Mobil", "Telefon1", "Telefon2", "E-Mail", "Abteilung"};
    // The title is compared as a prefix, so what the server puts behind it does not matter.
    QTest::newRow("attendees") << QStringLiteral("'ANWESEND'") << QString() << QStringLiteral("Anwesenheit ")
                               << QStringList{"Name", "Status", "Seit", "Telefon", "Abteilung"} << 6
                               << QStringLiteral("Anna Brenner");
    QTest::newRow("own business card") << QStringLiteral("'ZEIN','$p'") << QString() << QStringLiteral("Visitenkarte")
                                       << card << 1 << QStringLiteral("Anna Brenner");
    QTest::newRow("business card by prompt")
        << QStringLiteral("'ZEIN','?'Personalnummer'") << QStringLiteral("000010001003")
        << QStringLiteral("Visitenkarte") << card << 1 << QStringLiteral("Sabine Wagner");
}

void TestFamilies::dmslLists()
{
    QFETCH(QString, request);
    QFETCH(QString, answer);
    QFETCH(QString, title);
    QFETCH(QStringList, columns);
    QFETCH(int, rowCount);
    QFETCH(QString, firstCell);

    // An answer is queued only for a row that prompts. An empty one must not be queued: it would
    // stay in the script, and scriptUsedUp() below would fail.
    if (!answer.isEmpty())
        connection.platform.answerText(answer);
    DMSL dmsl(&connection.platform, &connection.sercom);
    QString error;
    QCOMPARE(dmsl.dmshSendAndReceive(request, error), 0);
    QCOMPARE(error, QString());
    QVERIFY(connection.platform.scriptUsedUp());

    // Held to the end of the test, so that title, columns and rows are read from one and the same
    // list. Declared after dmsl, the locker releases the mutex before dmsl is destroyed.
    QMutexLocker locker(&dmsl.mutex());
    QVERIFY2(dmsl.replyTitle().startsWith(title), qPrintable(dmsl.replyTitle()));
    QCOMPARE(dmsl.columnNames(), columns);
    QCOMPARE(dmsl.rowCount(), rowCount);
    // The count and the list itself are checked separately. The checks below take the first row,
    // so each data row has to expect at least one.
    QCOMPARE(dmsl.rows().size(), rowCount);
    QCOMPARE(dmsl.rows().first().size(), columns.size());
    QCOMPARE(dmsl.rows().first().first(), firstCell);
}

// Loads a list first, so that there is something a cancelled request could wrongly replace.
// Cancelling has its own status, sends nothing and is not reported as an error.
void TestFamilies::dmslPromptCancelled()
{
    DMSL dmsl(&connection.platform, &connection.sercom);
    QString request = QStringLiteral("'ANWESEND'");
    QString error;
    QCOMPARE(dmsl.dmshSendAndReceive(request, error), 0);
    const int exchanges = connection.server.server()->exchangeCount();

    connection.platform.answerText(QString());
    request = QStringLiteral("'ZEIN','?'Personalnummer'");
    QCOMPARE(dmsl.dmshSendAndReceive(request, error), wire::kStatusPromptCancelled);
    // The count is unchanged: the prompt is answered while the request is being built, before
    // anything goes out.
    QCOMPARE(connection.server.server()->exchangeCount(), exchanges);
    connection.receiver.flush();
    QCOMPARE(connection.receiver.errors(), QStringList());
    QCOMPARE(dmsl.rowCount(), 6); // the previous list stays
}

// DMSL reports a refusal in the same two steps as DMSH: server text, then status text around it.
void TestFamilies::dmslUnknownList()
{
    DMSL dmsl(&connection.platform, &connection.sercom);
    QString request = QStringLiteral("'GIBTESNICHT'");
    QString error;
    QCOMPARE(dmsl.dmshSendAndReceive(request, error), wire::kStatusNotImplemented);
    const QString serverText = QStringLiteral("Liste GIBTESNICHT ist nicht vorhanden");
    QCOMPARE(error, serverText);
    connection.receiver.flush();
    QCOMPARE(connection.receiver.errors(),
             (QStringList{serverText, statusText(wire::kStatusNotImplemented, serverText)}));
}

void TestFamilies::dmslBookingList()
{
    // Makes a booking first, so that today's list has a row to find.
    QByteArray request = wire::buildBookingHead(QLatin1Char('D'), QDateTime::currentDateTime());
    QByteArray reply(wire::kBookingReplySize, '\0');
    wire::ReplyInfo info;
    QString text;
    QCOMPARE(connection.sercom.sendBooking(request, QStringLiteral("D"), reply, info, text), 0);

    // A request without "LBUCH" is replaced by the one of today's own bookings.
    DMSL dmsl(&connection.platform, &connection.sercom);
    QString listRequest = QStringLiteral("'ANWESEND'");
    QCOMPARE(dmsl.dmshRead(listRequest, QString()), 0);
    // dmshRead() writes the request it really used back into the caller's string, with the letters
    // still unexpanded.
    QCOMPARE(listRequest, QStringLiteral("'LBUCH','$p','$d'"));
    QCOMPARE(connection.server.lastPayload(), QByteArray("'LBUCH','000010001001','") + today() + "'");
    QMutexLocker locker(&dmsl.mutex());
    QCOMPARE(dmsl.columnNames(), (QStringList{"Datum", "Uhrzeit", "Buchung", "Art"}));
    QVERIFY(dmsl.rowCount() >= 1);
    bool found = false;
    // Other tests may have booked on the same server, so the row is searched for and not expected
    // at a fixed place. value() gives an empty string where a row is too short, so no index can be
    // out of range.
    for (const QStringList& row : dmsl.rows())
        found = found || (row.value(2) == QLatin1String("Dienstgang") && row.value(3) == QLatin1String("online"));
    QVERIFY(found);
}

void TestFamilies::dmslOverlongReply()
{
    refserver::Faults faults;
    faults.overlongBody = true;
    // The fault applies to replies of this family only; other exchanges of the connection stay
    // normal.
    faults.targets = QStringList{"DMSL"};
    connection.server.setFaults(faults);

    DMSL dmsl(&connection.platform, &connection.sercom);
    QString request = QStringLiteral("'ANWESEND'");
    QString error;
    QCOMPARE(dmsl.dmshSendAndReceive(request, error), wire::kStatusReplyOverCapacity);
    connection.receiver.flush();
    // The status doubles as catalog number, so its text is looked up directly. Further errors
    // beside it are allowed.
    QVERIFY2(connection.receiver.errors().contains(ptxFirst(wire::kStatusReplyOverCapacity)),
             qPrintable(connection.receiver.errors().join('|')));
}

void TestFamilies::dmslUndecipherableReply()
{
    DMSL dmsl(&connection.platform, &connection.sercom);
    QString request = QStringLiteral("'ANWESEND'");
    QString error;
    // A good exchange first: its rows are what has to survive the unreadable reply.
    QCOMPARE(dmsl.dmshSendAndReceive(request, error), 0);
    const int rows = dmsl.rowCount();
    QVERIFY(rows > 0);

    refserver::Faults faults;
    faults.badBody = true;
    faults.targets = QStringList{"DMSL"};
    connection.server.setFaults(faults);
    // Enciphered bytes are never parsed as a list: the previous list stays.
    QCOMPARE(dmsl.dmshSendAndReceive(request, error), wire::kPackingFailedStatus);
    QCOMPARE(dmsl.rowCount(), rows);
    connection.receiver.flush();
    bool reported = false;
    // The values filled into the catalog text are not known here, so only the part before its
    // first % is compared.
    for (const QString& text : connection.receiver.errors())
        reported = reported || text.startsWith(ptxFirst(kPtxPackingFailed).section(QLatin1Char('%'), 0, 0));
    QVERIFY2(reported, qPrintable(connection.receiver.errors().join('|')));
}

// Feeds parseReply() with bytes built by hand, without the server, and covers its three outcomes:
// a list, an empty reply that leaves the old list alone, and an error reply that clears it.
void TestFamilies::dmslParseReply()
{
    // The 2 is the number of field descriptions that follow. Each takes 4 + 30 bytes and the title
    // 80, so this part is 2 + 34 + 34 + 80 = 150 bytes long.
    QByteArray fields = QByteArray("f") + char(2);
    fields += QByteArray(4, '\0') + QByteArray("Name").leftJustified(30, ' ');
    fields += QByteArray(4, '\0') + QByteArray(30, 'X'); // no blank: no name
    fields += QByteArray("Liste").leftJustified(80, ' ');
    // The zero bytes are added as single chars, since a literal would end at them. The 3 matches
    // the length of Abc.
    const QByteArray row = QByteArray("i") + char(0) + char(1) + char(0) + char(3) + "Abc";

    DMSL dmsl(&connection.platform, &connection.sercom);
    QString error;
    QCOMPARE(dmsl.parseReply(fields + row, error), 0);
    QCOMPARE(dmsl.replyTitle(), QStringLiteral("Liste"));
    // Two fields were described, but the one without a name gets no column.
    QCOMPARE(dmsl.columnNames(), QStringList{"Name"});
    QCOMPARE(dmsl.rows(), QList<QStringList>{QStringList{"Abc"}});
    QCOMPARE(dmsl.rowCount(), 1);

    QCOMPARE(dmsl.parseReply(QByteArray(), error), wire::kStatusEmptyReply);
    QCOMPARE(error, QStringLiteral("Reply ist leer"));
    // The row of the first reply is still there.
    QCOMPARE(dmsl.rowCount(), 1);

    // Cleared so that the text checked next can only come from the next call.
    error.clear();
    // A reply that starts with e carries a text instead of a list. The result is still 0, so a
    // caller has to look at the error string as well.
    QCOMPARE(dmsl.parseReply(QByteArray("eKein Zugriff"), error), 0);
    QCOMPARE(error, QStringLiteral("Kein Zugriff"));
    QCOMPARE(dmsl.rowCount(), 0);
    QVERIFY(dmsl.columnNames().isEmpty());
}

// state is what the server holds afterwards. An empty answers list means that no question may be
// asked, and an empty lastPayload that the payload is not compared.
void TestFamilies::switches_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<int>("state");
    QTest::addColumn<QByteArray>("lastPayload");
    QTest::addColumn<bool>("activated");

    // The switch name takes 32 bytes, filled with blanks: HOFTOR gets 26 of them.
    const auto name = [](const char* text) { return QByteArray(text).leftJustified(32, ' '); };
    // Step 2 of the open gate: mode 20, 1, digit 1 of "D01", sub-code 0, new state 1.
    QTest::newRow("off: set without a question")
        << QStringLiteral("'HOFTOR','s','o','D01','D01'") << QStringLiteral("HOFTOR") << QList<bool>() << 1
        << name("HOFTOR") + QByteArray::fromHex("1401010000000001") + QByteArray::fromHex("01000000")
            + QByteArray(28, '\0')
        << true;
    // This switch starts in state 1. Such a switch is changed only after a question, and agreeing
    // takes it to 0.
    QTest::newRow("on: question answered activate")
        << QStringLiteral("'LICHTLAGER','s','z','D02','D02'") << QStringLiteral("LICHTLAGER") << QList<bool>{true} << 0
        << QByteArray() << true;
    // Declined: the last request is step 1 with a zero record and digit 2 of "D02".
    QTest::newRow("on: question declined")
        << QStringLiteral("'LICHTLAGER','s','z','D02','D02'") << QStringLiteral("LICHTLAGER") << QList<bool>{false} << 1
        << name("LICHTLAGER") + QByteArray::fromHex("0A00020000000001") + QByteArray(32, '\0') << false;
    // Without s in the second field the query consists of the 32 name bytes alone, where the row
    // above sends 32 + 8 + 32 = 72. The question is asked all the same.
    QTest::newRow("second field without s: name only")
        << QStringLiteral("'LICHTLAGER','x','z','D02','D02'") << QStringLiteral("LICHTLAGER") << QList<bool>{false} << 1
        << name("LICHTLAGER") << false;
}

void TestFamilies::switches()
{
    QFETCH(QString, request);
    QFETCH(QString, name);
    QFETCH(QList<bool>, answers);
    QFETCH(int, state);
    QFETCH(QByteArray, lastPayload);
    QFETCH(bool, activated);

    // Every row starts from the scenario's switch states.
    LoggedInConnection own;
    QVERIFY(own.start());
    // Queued before the call, because dmshRead() asks in the middle of its work, between the query
    // and the request that sets the switch.
    for (bool answer : answers)
        own.platform.answerQuestion(answer);

    DMSM dmsm(&own.sercom);
    QString error;
    QCOMPARE(dmsm.dmshRead(request, error), 0);
    QCOMPARE(own.server.switchState(name), state);
    // Together with the count below this shows that exactly the expected questions were asked:
    // none left over, none too many.
    QVERIFY(own.platform.scriptUsedUp());
    const auto questions = own.platform.asksOf(TestPlatform::Kind::Question);
    QCOMPARE(questions.size(), answers.size());
    if (!questions.isEmpty())
        QCOMPARE(questions.first().texts,
                 (QStringList{
                     ptxFirst(kPtxButtonActive), ptxSecond(kPtxButtonActive, true), ptxSecond(kPtxSaveCancel, true)}));
    if (!lastPayload.isEmpty())
        QCOMPARE(own.server.lastPayload(), lastPayload);

    own.receiver.flush();
    // The success message has to be missing when the user declined, and declining is no error
    // either.
    QCOMPARE(own.receiver.messages().contains(ptxFirst(kPtxSwitchActivated)), activated);
    QCOMPARE(own.receiver.errors(), QStringList());
}

// Unlike DMSH and DMSL, a refused switch is reported once, with the server's text only; no status
// text follows.
void TestFamilies::switchUnknown()
{
    DMSM dmsm(&connection.sercom);
    QString request = QStringLiteral("'GIBTESNICHT','s','o','D01','D01'");
    QString error;
    QCOMPARE(dmsm.dmshSendAndReceive(request, error), wire::kStatusNotImplemented);
    const QString serverText = QStringLiteral("Schalter GIBTESNICHT ist nicht vorhanden");
    QCOMPARE(error, serverText);
    connection.receiver.flush();
    QCOMPARE(connection.receiver.errors(), QStringList{serverText});
}

void TestFamilies::switchOverlongQuery()
{
    // Without the true state a second step could close what it should open.
    refserver::Faults faults;
    faults.overlongBody = true;
    faults.targets = QStringList{"DMSM"};
    connection.server.setFaults(faults);
    const int before = connection.server.switchState(QStringLiteral("HOFTOR"));
    // Taken before the call, as the shared server has already counted the exchanges of earlier
    // tests.
    const int exchanges = connection.server.server()->exchangeCount();

    DMSM dmsm(&connection.sercom);
    QString request = QStringLiteral("'HOFTOR','s','o','D01','D01'");
    QString error;
    QCOMPARE(dmsm.dmshSendAndReceive(request, error), wire::kStatusReplyOverCapacity);
    // Exactly one more exchange: the query went out, the request that would set the switch did
    // not.
    QCOMPARE(connection.server.server()->exchangeCount(), exchanges + 1);
    QCOMPARE(connection.server.switchState(QStringLiteral("HOFTOR")), before);
    connection.receiver.flush();
    QVERIFY(!connection.receiver.messages().contains(ptxFirst(kPtxSwitchActivated)));
}

// The first character of parameters is the booking code; expansion is what the rest of it becomes
// in the request.
void TestFamilies::bookingAccepted_data()
{
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<QByteArray>("expansion");

    QTest::newRow("code only") << QStringLiteral("B") << QByteArray();
    // The length is given because the text holds two zero bytes: 14 for the quoted number, 1 for
    // the comma, 6 for the quoted field.
    QTest::newRow("expanded parameters") << QStringLiteral("B'$p','$k'") << QByteArray("'000010001001','GL\0\0'", 21);
    QTest::newRow("120 bytes: no blank fill")
        << QStringLiteral("B") + QString(120, QLatin1Char('x')) << QByteArray(120, 'x');
}

void TestFamilies::bookingAccepted()
{
    QFETCH(QString, parameters);
    QFETCH(QByteArray, expansion);

    // Taken once and used for the request, the expected text and the server's record, so the clock
    // moving on cannot make them differ.
    const QDateTime time = QDateTime::currentDateTime();
    const QByteArray head = wire::buildBookingHead(QLatin1Char('B'), time);
    // sendBooking() completes the request in place. The bare head is kept apart in order to build
    // the expected bytes from it.
    QByteArray request = head;
    QByteArray reply(wire::kBookingReplySize, '\0');
    wire::ReplyInfo info;
    QString text;
    const int stored = connection.server.bookings().size();
    QCOMPARE(connection.sercom.sendBooking(request, parameters, reply, info, text), 0);

    QByteArray expected = head + expansion;
    // Head and parameters are filled with blanks up to 100 bytes; a longer request gets no blanks.
    // The 155 zero bytes follow in both cases.
    if (expected.size() < 100)
        expected += QByteArray(100 - expected.size(), ' ');
    expected += QByteArray(155, '\0');
    QCOMPARE(request, expected);
    // The head has 28 bytes. Code only gives 100 + 155 = 255, and so does the 21-byte expansion;
    // 120 bytes give 148 + 155 = 303.
    QCOMPARE(request.size(), qMax(100, 28 + expansion.size()) + 155);

    const QString accepted
        = QStringLiteral("Kommen am %1 um %2 Uhr gebucht")
              .arg(time.toString(QStringLiteral("dd.MM.yyyy")), time.toString(QStringLiteral("hh:mm")));
    QCOMPARE(text, accepted);
    connection.receiver.flush();
    // The confirmation goes to the caller's text and, once, to the receiver.
    QCOMPARE(connection.receiver.messages(), QStringList{accepted});
    QCOMPARE(connection.receiver.errors(), QStringList());

    const auto bookings = connection.server.bookings();
    QCOMPARE(bookings.size(), stored + 1);
    // Refers into the local list above, which has to live as long as last is used.
    const refserver::StoredBooking& last = bookings.last();
    QCOMPARE(last.code, 'B');
    QCOMPARE(last.offlineMark, '0');
    QCOMPARE(last.bookingTime, time.toString(QStringLiteral("yyyyMMddHHmmss")));
    // The server's record has the parameters without the blank fill.
    QCOMPARE(last.parameters, expansion);
    QCOMPARE(lastHeader(connection.server).familyName, QByteArray("z004"));
    QCOMPARE(lastHeader(connection.server).replyCapacity, 256);
}

// The server does not know code X. The call fails, nothing is stored, and the refusal reaches the
// caller, the error list and the messages.
void TestFamilies::bookingRefused()
{
    QByteArray request = wire::buildBookingHead(QLatin1Char('X'), QDateTime::currentDateTime());
    QByteArray reply(wire::kBookingReplySize, '\0');
    wire::ReplyInfo info;
    QString text;
    const int stored = connection.server.bookings().size();
    QCOMPARE(connection.sercom.sendBooking(request, QStringLiteral("X"), reply, info, text),
             wire::kStatusExchangeFailed);
    QCOMPARE(request.size(), 255); // complete, so that it can wait in the offline queue

    const QString refusal = ptxFirst(kPtxSendError).arg(QStringLiteral("Buchungsart X unbekannt"));
    QCOMPARE(text, refusal);
    connection.receiver.flush();
    // The same catalog pattern is used twice: first around the server's text, which gives the
    // refusal, then around that refusal.
    QCOMPARE(connection.receiver.errors(), (QStringList{refusal, statusText(wire::kStatusExchangeFailed, refusal)}));
    QCOMPARE(connection.receiver.messages(), QStringList{refusal});
    QCOMPARE(connection.server.bookings().size(), stored);
}

void TestFamilies::bookingReplyUnreadable()
{
    // The server has the booking: it is not reported as failed (it would be sent twice).
    refserver::Faults faults;
    faults.badBody = true;
    faults.targets = QStringList{"z004"};
    connection.server.setFaults(faults);

    QByteArray request = wire::buildBookingHead(QLatin1Char('P'), QDateTime::currentDateTime());
    QByteArray reply(wire::kBookingReplySize, '\0');
    wire::ReplyInfo info;
    QString text;
    const int stored = connection.server.bookings().size();
    // The result is 0 although the reply could not be read, and the count below shows that the
    // booking did arrive.
    QCOMPARE(connection.sercom.sendBooking(request, QStringLiteral("P"), reply, info, text), 0);
    QCOMPARE(connection.server.bookings().size(), stored + 1);
    connection.receiver.flush();
    // No confirmation is shown, as its text could not be read from the reply.
    QCOMPARE(connection.receiver.messages(), QStringList());
}

void TestFamilies::resendStoredBooking()
{
    // A time in the past shows that the server records when the booking was made, not when it was
    // sent again.
    const QDateTime yesterday(QDate::currentDate().addDays(-1), QTime(7, 30));
    QByteArray request = wire::buildBookingHead(QLatin1Char('E'), yesterday);
    // Builds the complete stored form by hand: 28 bytes of head, parameters filled to 72, then 155
    // zero bytes, 255 in all.
    request += QByteArray("'000010001001'").leftJustified(100 - 28, ' ') + QByteArray(155, '\0');
    // Byte 8 holds the offline mark, which the server is expected to record as 1 below.
    request[8] = '1';
    // Copied before the call, since request is handed over for the call to use and must come back
    // unchanged.
    const QByteArray stored = request;

    QByteArray reply(wire::kBookingReplySize, '\0');
    wire::ReplyInfo info;
    QString text;
    QCOMPARE(connection.sercom.resendBooking(request, reply, info, text), 0);
    QCOMPARE(request, stored);
    // A stored booking goes out byte for byte: its parameters were expanded when it was made and
    // must not be expanded or filled again.
    QCOMPARE(connection.server.lastPayload(), stored);
    QVERIFY2(text.endsWith(QLatin1String("(offline)")), qPrintable(text));

    refserver::StoredBooking last;
    // Keeps the last offline booking, as the list also holds online ones from other tests. It is
    // copied because the list ends with the loop.
    for (const refserver::StoredBooking& booking : connection.server.bookings()) {
        if (booking.isOffline())
            last = booking;
    }
    QCOMPARE(last.code, 'E');
    QCOMPARE(last.offlineMark, '1');
    QCOMPARE(last.bookingTime, yesterday.toString(QStringLiteral("yyyyMMddHHmmss")));
    QCOMPARE(last.parameters, QByteArray("'000010001001'"));
}

void TestFamilies::notLoggedIn_data()
{
    QTest::addColumn<QString>("operation");
    QTest::newRow("DMSH") << QStringLiteral("dmsh");
    QTest::newRow("DMSL") << QStringLiteral("dmsl");
    QTest::newRow("switch") << QStringLiteral("switch");
    QTest::newRow("booking") << QStringLiteral("booking");
    // A stored booking sent again: nothing new is kept, so nothing says so.
    QTest::newRow("resend") << QStringLiteral("resend");
}

// Runs each operation on a Sercom that never logged in. All of them give the offline status and
// one error; only a new booking also tells the user that it was kept.
void TestFamilies::notLoggedIn()
{
    QFETCH(QString, operation);

    TestPlatform platform;
    Sercom sercom;
    EventRecorder receiver;
    sercom.setPlatform(&platform);
    sercom.setReceiver(&receiver);
    // Drops whatever the setup above may have reported, so that the errors counted below come from
    // the operation.
    receiver.clear();

    QString error;
    // A start value that differs from the expected status, so the check below depends on a call
    // having set it.
    int rc = -100;
    QByteArray request = wire::buildBookingHead(QLatin1Char('B'), QDateTime::currentDateTime());
    if (operation == QLatin1String("dmsh")) {
        QString text = QStringLiteral("'ZEITNACHWEIS'");
        rc = DMSH(&sercom).dmshSendAndReceive(text, error);
    } else if (operation == QLatin1String("dmsl")) {
        QString text = QStringLiteral("'ANWESEND'");
        rc = DMSL(&platform, &sercom).dmshSendAndReceive(text, error);
    } else if (operation == QLatin1String("switch")) {
        QString text = QStringLiteral("'HOFTOR','s','o','D01','D01'");
        rc = DMSM(&sercom).dmshSendAndReceive(text, error);
    } else if (operation == QLatin1String("resend")) {
        QByteArray reply(wire::kBookingReplySize, '\0');
        wire::ReplyInfo info;
        rc = sercom.resendBooking(request, reply, info, error);
    } else {
        QByteArray reply(wire::kBookingReplySize, '\0');
        wire::ReplyInfo info;
        rc = sercom.sendBooking(request, QStringLiteral("B"), reply, info, error);
    }
    QCOMPARE(rc, wire::kStatusOffline);
    receiver.flush();
    // One error only: the status text is not reported a second time around itself.
    QCOMPARE(receiver.errors(), QStringList{ptxFirst(kPtxNotAvailableOffline)});
    if (operation == QLatin1String("booking")) {
        QCOMPARE(platform.messages(), QStringList{ptxFirst(kPtxBookingSavedOffline)});
        QCOMPARE(platform.asks.first().level, 1);
        // The request is completed even without a connection, 100 + 155 bytes, because it has to
        // be ready for sending later.
        QCOMPARE(request.size(), 255);
    } else {
        // The other operations leave nothing behind to be sent later, or resend what is already
        // stored, so no message appears.
        QVERIFY(platform.asks.isEmpty());
    }
}

RT750_TEST_MAIN(TestFamilies)
#include "tst_families.moc"
