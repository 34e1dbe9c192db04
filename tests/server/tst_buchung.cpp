/*
 * Runs Buchung against a reference server on loopback: a booking made while logged in goes
 * straight out, one made offline waits in a queue that is later resent or deleted. The queue lives
 * in memory and in two copies, the journal file and the settings store, and the tests compare
 * these with each other and with what the server received. init() leaves the session logged out
 * and both copies empty, so a test queues its bookings first and calls logIn() when it wants
 * delivery. A restart is played by letting one Buchung go out of scope and constructing the next
 * on the same files.
 */
#include "core/catalogids.h"
#include "server/buchung.h"

#include "core/protocollog.h"
#include "core/textcatalog.h"
#include "core/xtextids.h"
#include "data/deviceidentity.h"
#include "data/queuejournal.h"
#include "data/settingspersistence.h"
#include "server/sercom.h"
#include "support/bookingchild.h"
#include "support/refserverfixture.h"
#include "support/testhome.h"

#include <QDir>
#include <QFile>
#include <QtEndian>
#include <QtTest>

#include <memory>

using bookingtest::bookingTimeOf;
using Entries = QList<BuchungEntry>;

// Server, platform and session are rebuilt around each test, while each Buchung is a local of the
// test. It therefore dies before cleanup() releases the platform and the Sercom whose raw pointers
// it was given.
class TestBuchung : public QObject
{
    Q_OBJECT

private:
    rt750test::RefServerFixture server;
    // Declared before sercom, which keeps a raw pointer to it: members are destroyed in reverse
    // order, so the platform outlives the session here too.
    std::unique_ptr<bookingtest::ClockPlatform> platform;
    std::unique_ptr<Sercom> sercom;

    // Gives the 14 digits a request carries, so times compare as bytes: 5 March 2024, 07:08:09
    // becomes 20240305070809.
    static QByteArray timeText(const QDateTime& t) { return t.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1(); }

    // The store's copy of the queue, looked up by the path of the settings file and not through a
    // Buchung, so it shows what has really been written.
    Entries queueOnDisk() { return bookingtest::queueInStoreFile(rt750test::home().settingsFile()); }

    // What the journal beside the store holds: the queue a restart would load.
    static Entries queueInJournal()
    {
        // Any result other than Ok counts as an empty queue, so a test that expects entries also
        // fails when the journal cannot be read.
        Entries queue;
        qint64 serial = 0;
        QString error;
        QueueJournal journal;
        return journal.read(&queue, &serial, &error) == QueueJournal::ReadResult::Ok ? queue : Entries();
    }

    // QVERIFY returns from this helper only: a failed login is recorded as a failure, but the
    // calling test carries on with its next line.
    void logIn() { QVERIFY(bookingtest::logIn(*sercom, server.port())); }

    // Books each code while not logged in; the queue then holds them oldest first.
    void queueOffline(Buchung& buchung, const QStringList& parameters)
    {
        // A result other than 0 shows that the booking did not go out. Each booking also leaves a
        // message on the platform, which is why tests that check messages call clearScript()
        // afterwards.
        for (const QString& p : parameters) {
            QString text;
            QVERIFY(buchung.book(p, text) != 0);
        }
    }

private slots:
    void initTestCase()
    {
        // Once for the whole run, ahead of the first Buchung: the stored queue is a custom type
        // inside a QVariant, and the expected messages are looked up in the catalogs.
        registerPersistenceTypes();
        loadCatalogs();
        startLog();
        storeDeviceId(QString::fromLatin1(bookingtest::kCard));
        settingsRecord().serverTimeout = 2;
    }

    void init()
    {
        // The new Sercom is not logged in, so bookings made before logIn() end up in the queue.
        QVERIFY(server.start());
        platform = std::make_unique<bookingtest::ClockPlatform>();
        sercom = std::make_unique<Sercom>();
        sercom->setPlatform(platform.get());
        // Both copies have to go. A Buchung loads its queue on construction and takes the store's
        // copy when there is no journal, so one leftover copy would carry bookings into the next
        // test.
        QSettings().remove(QStringLiteral("rt750_buchung_rq"));
        QFile::remove(QueueJournal::defaultPath());
    }

    void cleanup()
    {
        // A question for which the test had scripted no answer fails it here, even when its own
        // checks passed.
        QCOMPARE(platform->unscriptedAsks, 0);
        // The session goes before the platform it points to.
        sercom.reset();
        platform.reset();
        server.stop();
    }

    void bookingWhileLoggedInIsStoredByTheServer()
    {
        logIn();
        Buchung buchung(platform.get(), sercom.get());
        QString text;
        QCOMPARE(buchung.book(QStringLiteral("B"), text), 0);
        QCOMPARE(buchung.queueCount(), 0);
        QVERIFY2(text.startsWith(QLatin1String("Kommen am")), qPrintable(text));

        const auto bookings = server.bookings();
        QCOMPARE(bookings.size(), 1);
        QCOMPARE(bookings.at(0).code, 'B');
        QCOMPARE(bookings.at(0).offlineMark, '0');
        QCOMPARE(bookings.at(0).bookingTime.toLatin1(), timeText(platform->lastAnswer));

        // The request has a fixed length of 255 bytes: 8 lead bytes, the offline mark at 8, a
        // blank, the code at 10, the 14 digits of the time at 11 to 24 and three closing bytes
        // make 28. Then 72 blanks fill up to 100, and 155 zero bytes follow. Other tests rely on
        // positions 8 and 10.
        const QByteArray head = QByteArray::fromHex("4800"
                                                    "0000"
                                                    "0000"
                                                    "fe"
                                                    "00")
            + "0 B" + timeText(platform->lastAnswer) + QByteArray::fromHex("03040c");
        QCOMPARE(server.lastPayload(), head + QByteArray(100 - 28, ' ') + QByteArray(155, '\0'));
    }

    // Offline into the queue, written at once; after the next login delivered as it was
    // stored, with its original time and the offline mark.
    void offlineBookingIsDeliveredAfterLogin()
    {
        platform->offsetSecs = 120; // the booking carries the network time
        Buchung buchung(platform.get(), sercom.get());
        QString text;
        // 4 is the result for a booking kept in the queue instead of sent. It says nothing about
        // the files: unwritableQueueSaysSo() gets 4 as well when neither copy can be written.
        QCOMPARE(buchung.book(QStringLiteral("E'$d'"), text), 4);
        QCOMPARE(platform->messages(), QStringList{ptxFirst(kPtxBookingSavedOffline)});
        QCOMPARE(buchung.queueCount(), 1);
        const BuchungEntry queued = buchung.entryAt(0);
        // The entry keeps the parameter text as typed next to the finished request. The request is
        // built at booking time, so a later delivery needs only to send these bytes.
        QCOMPARE(queued.parameters, QStringLiteral("E'$d'"));
        QCOMPARE(queued.request.size(), 255);
        QCOMPARE(queued.request.at(8), '1');
        QCOMPARE(queued.request.at(10), 'E');
        QCOMPARE(bookingTimeOf(queued.request), timeText(platform->lastAnswer));
        QCOMPARE(queuedEntries(buchung), Entries{queued});
        QCOMPARE(queueInJournal(), Entries{queued});

        logIn();
        QString error;
        QCOMPARE(buchung.resendAll(error), 0);
        QCOMPARE(buchung.queueCount(), 0);
        QCOMPARE(queueOnDisk(), Entries());
        const auto bookings = server.bookings();
        QCOMPARE(bookings.size(), 1);
        QCOMPARE(bookings.at(0).code, 'E');
        QCOMPARE(bookings.at(0).offlineMark, '1');
        QCOMPARE(bookings.at(0).bookingTime.toLatin1(), bookingTimeOf(queued.request));
        // Sent as it was stored: not expanded a second time.
        QCOMPARE(server.lastPayload(), queued.request);
    }

    void clockDifferenceAsks_data()
    {
        // The limit is 300 s in either direction and still passes without a question; 301 s asks.
        // Only a refused question keeps the booking from being sent.
        QTest::addColumn<int>("offset");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("sent");
        // clang-format off
        QTest::newRow("300 s ahead")          <<  300 << false << false << true;
        QTest::newRow("300 s behind")         << -300 << false << false << true;
        QTest::newRow("301 s ahead, Ok")      <<  301 << true  << true  << true;
        QTest::newRow("301 s ahead, Abbruch") <<  301 << true  << false << false;
        QTest::newRow("hours behind, Ok")     << -7200 << true << true  << true;
        QTest::newRow("301 s behind, Abbruch") << -301 << true << false << false;
        // clang-format on
    }

    void clockDifferenceAsks()
    {
        QFETCH(int, offset);
        QFETCH(bool, asked);
        QFETCH(bool, answer);
        QFETCH(bool, sent);
        logIn();
        platform->offsetSecs = offset;
        // Scripted only where a question is expected: one asked at 300 s would count as unscripted
        // and fail in cleanup().
        if (asked)
            platform->answerQuestion(answer);
        Buchung buchung(platform.get(), sercom.get());
        QString text;
        // The result is 0 even when the user answers Abbruch. Such a booking is neither sent nor
        // queued, so only the server's list below tells the two outcomes apart.
        QCOMPARE(buchung.book(QStringLiteral("B"), text), 0);

        const auto questions = platform->asksOf(rt750test::TestPlatform::Kind::Question);
        QCOMPARE(questions.size(), asked ? 1 : 0);
        if (asked) {
            QCOMPARE(questions.at(0).texts,
                     (QStringList{ptxFirst(kPtxClockDifferenceQuestion).arg(platform->lastAnswer.toString()),
                                  QStringLiteral("Ok"),
                                  QStringLiteral("Abbruch")}));
        }
        QCOMPARE(buchung.queueCount(), 0);
        const auto bookings = server.bookings();
        QCOMPARE(bookings.size(), sent ? 1 : 0);
        if (sent)
            QCOMPARE(bookings.at(0).bookingTime.toLatin1(), timeText(platform->lastAnswer));
    }

    // Newest first; the failing one stays last, the oldest first, and the delivered one
    // has left the stored queue too.
    void resendAllStopsAtTheFailingBooking()
    {
        // The queue is B, X, E at 0, 1, 2 and is sent from the end. E is delivered, X is refused
        // and the run stops there, so B is not tried and the server holds one booking.
        Buchung buchung(platform.get(), sercom.get());
        queueOffline(buchung, {QStringLiteral("B"), QStringLiteral("X"), QStringLiteral("E")});
        const Entries queued = buchung.queuedEntries();
        QCOMPARE(queued.size(), 3);

        logIn();
        QString error;
        QCOMPARE(buchung.resendAll(error), 2);
        QVERIFY2(error.contains(QLatin1String("Buchungsart X unbekannt")), qPrintable(error));
        QCOMPARE(buchung.queuedEntries(), (Entries{queued.at(0), queued.at(1)}));
        QCOMPARE(queueInJournal(), (Entries{queued.at(0), queued.at(1)}));
        // The settings store follows shortly after the run of deliveries.
        QTRY_COMPARE_WITH_TIMEOUT(queueOnDisk(), (Entries{queued.at(0), queued.at(1)}), 10000);
        const auto bookings = server.bookings();
        QCOMPARE(bookings.size(), 1);
        QCOMPARE(bookings.at(0).code, 'E');
    }

    void saveDuringResendAllStillHoldsTheBookingOnItsWay()
    {
        Buchung buchung(platform.get(), sercom.get());
        queueOffline(buchung, {QStringLiteral("X")});
        const Entries queued = buchung.queuedEntries();
        logIn();
        // The reply to the booking takes 300 ms and the timer fires after 50 ms, which puts
        // saveQueue() between request and reply. This works because resendAll() lets events run
        // while it waits.
        refserver::Faults faults;
        faults.delayMs = 300;
        faults.targets = QStringList{QStringLiteral("z004")};
        server.setFaults(faults);

        // Something saves the queue while the booking waits for its (refusing) reply.
        QTimer::singleShot(50, &buchung, [&buchung] { buchung.saveQueue(); });
        QString error;
        // The refused booking must still be in both places. Had it left the queue for the time of
        // its delivery, the save in between would have written a store without it.
        QVERIFY(buchung.resendAll(error) != 0);
        QCOMPARE(buchung.queuedEntries(), queued);
        QCOMPARE(queueOnDisk(), queued);
    }

    void resendOne()
    {
        Buchung buchung(platform.get(), sercom.get());
        queueOffline(buchung, {QStringLiteral("B"), QStringLiteral("E")});
        const Entries queued = buchung.queuedEntries();

        QString error = QStringLiteral("before");
        QVERIFY(buchung.resend(1, error) != 0); // not logged in
        QCOMPARE(buchung.queuedEntries(), queued);

        logIn();
        // With two entries, 2 and -1 lie just outside the queue. Both calls return 0, leave the
        // text alone and cause no exchange, which the unchanged count proves.
        const int exchanges = server.server()->exchangeCount();
        error.clear();
        QCOMPARE(buchung.resend(2, error), 0);
        QCOMPARE(buchung.resend(-1, error), 0);
        QCOMPARE(buchung.queuedEntries(), queued);
        QCOMPARE(server.server()->exchangeCount(), exchanges);
        QVERIFY(error.isEmpty());

        // After a success the text argument holds the server's answer and not an error. The entry
        // is gone from the store on return; no waiting is needed here.
        QCOMPARE(buchung.resend(0, error), 0);
        QVERIFY2(error.startsWith(QLatin1String("Kommen am")), qPrintable(error));
        QCOMPARE(buchung.queuedEntries(), Entries{queued.at(1)});
        QCOMPARE(queueOnDisk(), Entries{queued.at(1)});
        QCOMPARE(server.lastPayload(), queued.at(0).request);

        buchung.removeAll();
        QCOMPARE(buchung.queueCount(), 0);
        QCOMPARE(queueOnDisk(), Entries());
        QCOMPARE(queueInJournal(), Entries());
    }

    // A deletion reaches both copies before the call returns.
    void removeAtWritesBothCopies()
    {
        Buchung buchung(platform.get(), sercom.get());
        queueOffline(buchung, {QStringLiteral("B"), QStringLiteral("D"), QStringLiteral("E")});
        const Entries queued = buchung.queuedEntries();
        // Of B, D, E this removes D. Index 7 is then past the end and changes nothing.
        buchung.removeAt(1);
        buchung.removeAt(7);
        const Entries left{queued.at(0), queued.at(2)};
        QCOMPARE(buchung.queuedEntries(), left);
        QCOMPARE(queueInJournal(), left);
        QCOMPARE(queueOnDisk(), left);
    }

    // With more than a thousand waiting the store's copy is not rewritten for each change:
    // the journal holds every change at once, the store follows at the end.
    void largeQueueStoreCopyFollowsLater()
    {
        Entries queue;
        {
            Buchung first(platform.get(), sercom.get());
            queueOffline(first, {QStringLiteral("B")});
            const BuchungEntry entry = first.queuedEntries().at(0);
            // The entries share one request and differ in their text, B0 to B1009, so a lost or
            // misplaced entry shows in the comparison.
            for (int i = 0; i < 1010; ++i)
                queue.append({entry.request, QStringLiteral("B%1").arg(i)});
        }
        {
            // Writing the journal directly gives the long queue in one step. The scopes matter:
            // the Buchung before must have let go of the journal, and this object must be gone
            // before the next one opens it.
            QueueJournal journal;
            QString error;
            QVERIFY2(journal.rewrite(1000, queue, &error), qPrintable(error));
        }
        {
            Buchung buchung(platform.get(), sercom.get());
            QCOMPARE(buchung.queueCount(), 1010);
            // The store's state before the two changes. After a removal and a new booking the
            // journal has both, while the store must still equal this.
            const Entries inStore = queueOnDisk();
            buchung.removeAt(0);
            queueOffline(buchung, {QStringLiteral("E")});
            QCOMPARE(queueInJournal(), buchung.queuedEntries());
            QCOMPARE(queueOnDisk(), inStore);
            queue = buchung.queuedEntries();
        }
        // No event loop has run since the check above, so it is the end of the Buchung that brings
        // the store up to date.
        QCOMPARE(queueOnDisk(), queue);
    }

    // Neither copy can be written: the user reads that the file could not be written, not
    // that the booking was saved; the booking stays in memory and the next change writes it.
    void unwritableQueueSaysSo()
    {
        Buchung buchung(platform.get(), sercom.get());
        const QString store = rt750test::home().settingsFile();
        const QString kept = store + QStringLiteral(".kept");
        // Makes sure a settings file exists to be renamed: the temporary QSettings writes its
        // change when it is destroyed.
        QSettings().setValue(QStringLiteral("rt750_ansicht"), 0);
        QFile::remove(kept);
        QVERIFY(QFile::rename(store, kept));
        // A folder under the file's name makes opening it for writing fail, whatever rights the
        // user running the test has.
        QVERIFY(QDir().mkpath(store));
        QVERIFY(QDir().mkpath(QueueJournal::defaultPath()));
        platform->clearScript();
        QString text;
        QCOMPARE(buchung.book(QStringLiteral("B"), text), 4);
        const QStringList messages = platform->messages();
        QCOMPARE(messages.size(), 1);
        // Compares only the text before the first placeholder, since the message has the file's
        // path filled in.
        QVERIFY2(messages.at(0).startsWith(ptxFirst(kPtxFileWriteError).section(QLatin1Char('%'), 0, 0)),
                 qPrintable(messages.at(0)));
        QVERIFY(messages.at(0).contains(QueueJournal::defaultPath()));
        QCOMPARE(buchung.queueCount(), 1);

        // The folders go first, because QFile::rename() does not replace something that already
        // has the target name.
        QVERIFY(QDir(QueueJournal::defaultPath()).removeRecursively());
        QVERIFY(QDir(store).removeRecursively());
        QVERIFY(QFile::rename(kept, store));
        platform->clearScript();
        QCOMPARE(buchung.book(QStringLiteral("E"), text), 4);
        QCOMPARE(platform->messages(), QStringList{ptxFirst(kPtxBookingSavedOffline)});
        // The booking of E also writes B, which until now existed in memory only.
        QCOMPARE(queueInJournal(), buchung.queuedEntries());
        QCOMPARE(buchung.queueCount(), 2);
    }

    void entriesWithoutParametersAreDroppedUnsent()
    {
        {
            Buchung first(platform.get(), sercom.get());
            queueOffline(first, {QStringLiteral("B"), QStringLiteral("E")});
        }
        // A stored queue with a request but no parameter text.
        QSettings().setValue(
            QStringLiteral("rt750_buchung_rq"),
            QVariant::fromValue(BuchungPersistence{{{QByteArray(255, 'x'), QString()}, {"E", QStringLiteral("E")}}}));
        // With the journal gone the next Buchung has to load the prepared queue from the store.
        QFile::remove(QueueJournal::defaultPath());
        Buchung buchung(platform.get(), sercom.get());
        QCOMPARE(buchung.queueCount(), 2);
        logIn();
        const int exchanges = server.server()->exchangeCount();
        QString error;
        // An entry without parameter text counts as done: the result is 0 and it leaves the queue
        // without an exchange.
        QCOMPARE(buchung.resend(0, error), 0);
        QCOMPARE(buchung.queuedEntries(), (Entries{{"E", QStringLiteral("E")}}));
        QCOMPARE(server.server()->exchangeCount(), exchanges);
    }

private:
    static Entries queuedEntries(const Buchung& b) { return b.queuedEntries(); }

private slots:
    // Damage in the journal: the bookings its readable part holds and those of the store's
    // (older) queue are all kept, the damaged file is kept, the user reads how many came
    // back and whether part of the file could not be read; the next booking loses none.
    void damagedJournalKeepsEveryReadableBooking_data()
    {
        // record counts from 0, with -1 for the head of the file; a negative offset counts from
        // the record's end. storeHolds is how many bookings, from A on, the store still has.
        // expected ends with F, which is booked after the recovery.
        QTest::addColumn<int>("record");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("storeHolds");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<bool>("unreadable");
        // clang-format off
        QTest::newRow("length bit of a middle record")       << 2 << 9  << 2 << QByteArray("ABDEF") << true;
        // The same damage to the record of C, but the store has A, B and C, so C comes back from
        // there.
        QTest::newRow("length bit, the store has the booking") << 2 << 9  << 3 << QByteArray("ABCDEF") << true;
        // Record 0 holds A alone and the store is empty, so A is lost; B to E come from their own
        // records.
        QTest::newRow("checksum of the snapshot")            << 0 << -1 << 0 << QByteArray("BCDEF") << true;
        QTest::newRow("serial of the last record")           << 4 << 8  << 2 << QByteArray("ABCDF") << true;
        // Each record is still whole, so nothing is lost and the message must not speak of an
        // unreadable part.
        QTest::newRow("file magic")                          << -1 << 0 << 0 << QByteArray("ABCDEF") << false;
        // clang-format on
    }
    void damagedJournalKeepsEveryReadableBooking()
    {
        QFETCH(int, record);
        QFETCH(int, offset);
        QFETCH(int, storeHolds);
        QFETCH(QByteArray, expected);
        QFETCH(bool, unreadable);
        Entries queued;
        {
            Buchung buchung(platform.get(), sercom.get());
            queueOffline(buchung, {"A", "B", "C", "D", "E"});
            queued = buchung.queuedEntries();
        }
        // The store lags behind the journal, as it does shortly after a booking.
        QSettings().setValue(QStringLiteral("rt750_buchung_rq"),
                             QVariant::fromValue(BuchungPersistence{queued.mid(0, storeHolds)}));
        // A low serial marks the store's copy as the older one, matching the number of bookings it
        // holds.
        QSettings().setValue(QStringLiteral("rt750_buchung_rq_serial"), storeHolds);
        QFile file(QueueJournal::defaultPath());
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        // The first record starts at byte 8. Each has 13 bytes of head with the payload length,
        // big-endian, at offset 9, then the payload and a 4-byte checksum: a payload of 300 makes
        // 317 bytes.
        int at = 8;
        for (int i = 0; i < record; ++i)
            at += 13 + int(qFromBigEndian<quint32>(bytes.constData() + at + 9)) + 4;
        const int recordSize = record < 0 ? 0 : 13 + int(qFromBigEndian<quint32>(bytes.constData() + at + 9)) + 4;
        // Offset -1 thus hits the last byte of the checksum.
        const int flip = record < 0 ? 0 : at + (offset >= 0 ? offset : recordSize + offset);
        // At offset 9 the top bit of the length is flipped, which adds 2147483648. The length no
        // longer leads to the next record, yet D and E behind it must be found.
        bytes[flip] = char(bytes.at(flip) ^ (offset == 9 ? 0x80 : 0x01));
        // Shrinking the file also moves the position, which readAll() left at the end, back to 0,
        // so the write replaces the content from the start.
        file.resize(0);
        file.write(bytes);
        file.close();
        const QString journalFolder = QFileInfo(QueueJournal::defaultPath()).path();
        // Files kept by earlier rows would upset the count of exactly one below.
        for (const QString& old : QDir(journalFolder).entryList({QStringLiteral("queue.dat.damaged-*")}))
            QFile::remove(journalFolder + QLatin1Char('/') + old);

        platform->clearScript();
        auto codesOf = [](const Entries& queue) {
            QByteArray codes;
            for (const BuchungEntry& e : queue)
                codes += e.request.mid(10, 1);
            return codes;
        };
        {
            Buchung buchung(platform.get(), sercom.get());
            // Without the last code, as F is not booked yet.
            QCOMPARE(codesOf(buchung.queuedEntries()), expected.left(expected.size() - 1));
            const QStringList messages = platform->messages();
            QCOMPARE(messages.size(), 1);
            QVERIFY2(messages.first().startsWith(xtxFirst(kXtxQueueRecovered).left(40)), qPrintable(messages.first()));
            QCOMPARE(messages.first().contains(xtxSecond(kXtxQueueRecovered)), unreadable);
            const QStringList kept = QDir(journalFolder).entryList({QStringLiteral("queue.dat.damaged-*")});
            QCOMPARE(kept.size(), 1);
            QFile damaged(journalFolder + QLatin1Char('/') + kept.first());
            QVERIFY(damaged.open(QIODevice::ReadOnly));
            QCOMPARE(damaged.readAll(), bytes);
            queueOffline(buchung, {"F"});
        }
        platform->clearScript();
        // The second start must find a sound journal: all bookings including F, and no further
        // message.
        Buchung again(platform.get(), sercom.get());
        QCOMPARE(codesOf(again.queuedEntries()), expected);
        QCOMPARE(codesOf(queueInJournal()), expected);
        QVERIFY(platform->messages().isEmpty());
    }

    // A booking that went out in a run that ended before its answer was recorded may have
    // reached the server: sending all leaves it for the user, and it goes only when asked.
    void bookingOnItsWayAtAnEndIsSentOnlyWhenAsked()
    {
        Entries queued;
        {
            Buchung buchung(platform.get(), sercom.get());
            queueOffline(buchung, {"B", "E"});
            queued = buchung.queuedEntries();
        }
        {
            // What the journal holds when the program ended while E was on its way.
            QueueJournal journal;
            Entries queue;
            qint64 serial = 0;
            QString error;
            QCOMPARE(journal.read(&queue, &serial, &error), QueueJournal::ReadResult::Ok);
            // Index 1 is E. The serial continues the journal's own numbering, so the mark counts
            // as the newest change.
            QVERIFY2(journal.mark(serial + 1, 1, queue.at(1), true, &error), qPrintable(error));
        }
        Buchung buchung(platform.get(), sercom.get());
        // Entries compare equal to those taken before the mark was written, so the mark needs its
        // own checks.
        QCOMPARE(buchung.queuedEntries(), queued);
        QVERIFY(!buchung.isPossiblyDelivered(0));
        QVERIFY(buchung.isPossiblyDelivered(1));
        // The store's copy of the same state does not wipe the mark.
        QVERIFY(buchung.saveQueue());
        // An earlier test may have emptied the store.
        storeDeviceId(QString::fromLatin1(bookingtest::kCard));
        logIn();
        QString error;
        // Passing over E is no failure: the result is 0, although only B was sent.
        QVERIFY2(buchung.resendAll(error) == 0, qPrintable(error));
        QCOMPARE(server.bookings().size(), 1);
        QCOMPARE(server.bookings().at(0).code, 'B');
        QCOMPARE(buchung.queuedEntries(), Entries{queued.at(1)});
        // With B gone E moves from index 1 to 0, and its mark moves with it.
        QVERIFY(buchung.isPossiblyDelivered(0));
        {
            // Only loads the queue, so it needs no session; it shows that the mark is in the
            // stored copy and not just in memory.
            Buchung restarted(platform.get(), nullptr);
            QVERIFY(restarted.isPossiblyDelivered(0));
        }
        QCOMPARE(buchung.resend(0, error), 0);
        QCOMPARE(server.bookings().size(), 2);
        QCOMPARE(buchung.queueCount(), 0);
    }

    // A delivery that failed leaves its booking waiting, not marked.
    void failedSendLeavesNoMark()
    {
        Buchung buchung(platform.get(), sercom.get());
        queueOffline(buchung, {"X"});
        logIn();
        QString error;
        // A refusal is an answer: the server does not have the booking, so neither memory nor
        // journal may leave that in doubt.
        QVERIFY(buchung.resend(0, error) != 0);
        QVERIFY(!buchung.isPossiblyDelivered(0));
        QCOMPARE(queueInJournal().size(), 1);
        QVERIFY(!queueInJournal().at(0).sending);
    }
    // A second booking object on the same journal stores nothing and says so: no booking
    // it reports as saved is one that the first would write over.
    void secondWriterStoresNothingAndSaysSo()
    {
        // Stays alive through the whole test and so keeps the journal to itself; the second object
        // can load the queue but not write it.
        Buchung first(platform.get(), sercom.get());
        queueOffline(first, {"B"});
        platform->clearScript();
        {
            Buchung second(platform.get(), sercom.get());
            QCOMPARE(second.queueCount(), 1);
            platform->clearScript();
            queueOffline(second, {"E"});
            const QStringList messages = platform->messages();
            QVERIFY(!messages.contains(ptxFirst(kPtxBookingSavedOffline)));
            QVERIFY(!messages.isEmpty());
            QVERIFY2(messages.last().contains(QLatin1String("anderen Programm")), qPrintable(messages.last()));
        }
        // Checked after the second object has ended, so its destruction is covered too: the
        // journal still holds B alone.
        QCOMPARE(queueInJournal().size(), 1);
        QVERIFY(first.saveQueue());
        QCOMPARE(queueOnDisk().size(), 1);
    }

    // A journal that is a link is not written through; the store keeps the queue.
    void journalThatIsALinkIsNotFollowed()
    {
        const QString target = QueueJournal::defaultPath() + QStringLiteral(".elsewhere");
        QFile::remove(target);
        {
            QueueJournal other(target);
            QString error;
            // Creates a proper journal with an empty queue, so that a write through the link would
            // change its bytes.
            QVERIFY(other.rewrite(1, {}, &error));
        }
        QVERIFY(QFile::link(target, QueueJournal::defaultPath()));
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        platform->clearScript();
        {
            Buchung buchung(platform.get(), sercom.get());
            // The link is reported on construction, before any booking is made.
            QVERIFY(!platform->messages().isEmpty());
            QVERIFY(platform->messages().first().contains(QLatin1String("symbolischer Link")));
            queueOffline(buchung, {"B"});
            // The booking still counts as saved, because one copy, the store's, was written.
            QVERIFY(platform->messages().contains(ptxFirst(kPtxBookingSavedOffline)));
            QCOMPARE(queueOnDisk().size(), 1);
        }
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        QVERIFY(QFileInfo(QueueJournal::defaultPath()).isSymLink());
        // Removes the link itself and not what it points to, so the target needs its own removal.
        QFile::remove(QueueJournal::defaultPath());
        QFile::remove(target);
    }
};

RT750_TEST_MAIN(TestBuchung)
#include "tst_buchung.moc"
