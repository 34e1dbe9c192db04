/*
 * Drives the page for offline bookings inside the main window, against a reference server that the
 * tests stop and start. Bookings are queued while the server is down, then buttons are clicked and
 * the outcome is checked in the queue, the page's rows, the server's received bookings and the
 * protocol log. OfflineQueue holds all of this for one test: start() has to succeed before
 * showPage(), and showPage() before a click on a row. Answers to dialogs are scripted on the
 * platform before the action that asks. Tests that need a ready-made queue write it to disk, load
 * it into a Buchung of their own and hand that to the page.
 */
#include "core/catalogids.h"
#include "core/protocollog.h"
#include "core/textcatalog.h"
#include "core/xtextids.h"
#include "data/queuejournal.h"
#include "pages/buchungofflinepage.h"
#include "platform/appearance.h"
#include "server/buchung.h"
#include "server/sercom.h"
#include "server/wire/booking.h"
#include "shell/appframe.h"
#include "support/bookingchild.h"
#include "support/guifixture.h"
#include "support/render.h"
#include "support/testhome.h"
#include "ui/actionid.h"
#include "widgets/ricardview.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>

using rt750test::GuiFixture;
using rt750test::TestPlatform;

namespace {

// The values are the "actionID" numbers that the page's row buttons carry. rowButton() compares
// the two as plain ints, so both sides have to change together.
enum RowButton
{
    Delete = 0,
    Correct = 1,
    Send = 2
};

// The main window against the reference server, with bookings that were made while the
// server was away; afterwards the server is back and the connection logged in again.
struct OfflineQueue
{
    // Takes the platform; null: a plain TestPlatform.
    explicit OfflineQueue(TestPlatform* platform = nullptr)
        : gui(platform)
    { }

    GuiFixture gui;
    // The booking times, in queue order, as the bookings were made.
    QList<QDateTime> times;

    // Looked up by page index at each call; the cast gives null if a page of another class sits
    // there.
    BuchungOfflinePage* page() const
    {
        return qobject_cast<BuchungOfflinePage*>(gui.window()->page(PAGE_BUCHUNG_OFFLINE));
    }

    // Without codes the server is never stopped and the first login stays. With codes the order is
    // log in, lose the server, book, get the server back, log in again. False means the setting up
    // failed and the test should end there.
    bool start(const QStringList& codes)
    {
        if (!gui.start() || !gui.showAndLogin())
            return false;
        if (!codes.isEmpty() && !bookOffline(codes))
            return false;
        if (!codes.isEmpty()) {
            // Back online; the window offers to send the queue, and the user declines.
            if (!gui.server().start())
                return false;
            // Scripted before the login, because it is the login that brings up the offer to send
            // the queue.
            gui.platform()->answerQuestion(false);
            if (!bookingtest::logIn(*gui.sercom(), gui.server().port()))
                return false;
            // The offer comes some time after the login. Waiting until the answer has been taken
            // keeps it from being used up by a later question of the test itself.
            if (!QTest::qWaitFor([this] { return gui.platform()->scriptUsedUp(); }, 5000))
                return false;
        }
        // Drops the offer to send, so that a test which counts dialogs sees only those it caused.
        gui.platform()->asks.clear();
        // The window's teardown in an earlier test closed the log.
        startLog();
        return true;
    }

    // Each booking a few seconds older than the next, all within the clock tolerance.
    bool bookOffline(const QStringList& codes)
    {
        // The client notices the loss of the server only after a while. A booking made before that
        // would not yet count as offline, hence the wait for isLoggedIn() to turn false.
        gui.server().stop();
        if (!QTest::qWaitFor([this] { return !gui.sercom()->isLoggedIn(); }, 5000))
            return false;
        // With three codes the base lies 30 s back and the bookings 30, 20 and 10 s back. The
        // times differ by whole seconds, so they stay distinct in the row texts and in the
        // server's format, neither of which has milliseconds.
        const QDateTime base = QDateTime::currentDateTime().addSecs(-10 * codes.size());
        for (int i = 0; i < codes.size(); ++i) {
            const QDateTime time = base.addSecs(10 * i);
            // One answer for each booking, given right before it, so that the booking carries
            // exactly the time kept in the list.
            gui.platform()->answerNetworkTime(time);
            QString text;
            // Zero means that the server took the booking, which is a failure here: it was meant
            // to end up in the queue.
            if (gui.buchung()->book(codes.at(i), text) == 0)
                return false;
            // Appended, not replaced: a second call in the same test continues the list after the
            // earlier times.
            times.append(time);
        }
        return true;
    }

    // Goes through the window's own page switch, since the page builds its rows on being shown.
    // False also when the rows have no size within five seconds.
    bool showPage()
    {
        gui.window()->switchToPage(PAGE_BUCHUNG_OFFLINE, ptxSecond(kPtxCorrectionOfflineBookings, true));
        return page()->isVisible() && laidOut();
    }
    // Clicks land only on buttons the layout has placed.
    bool laidOut() const
    {
        // The last row's Send button stands for all the others. An empty list is done at once, as
        // there is no button that could get a width.
        return QTest::qWaitFor(
            [this] {
                const QList<RiCardView*> rows = page()->rows();
                return rows.isEmpty() || rowButton(rows.size() - 1, Send)->width() > 0;
            },
            5000);
    }

    // The row counts within rows(), the cards that exist at the moment, and not within the queue;
    // with a long queue the two differ. Gives null past the last card or when the card has no such
    // button.
    QPushButton* rowButton(int row, RowButton which) const
    {
        const QList<RiCardView*> rows = page()->rows();
        if (row >= rows.size())
            return nullptr;
        // A button without the property would read as 0 and so pass for Delete.
        for (QPushButton* button : rows.at(row)->findChildren<QPushButton*>())
            if (button->property("actionID").toInt() == which)
                return button;
        return nullptr;
    }
    QPushButton* button(const char* name) const { return page()->findChild<QPushButton*>(QLatin1String(name)); }

    // What the user reads, in row order. Compared with queuedCodes() it tells whether the page has
    // followed a change of the queue.
    QStringList rowTexts() const
    {
        QStringList texts;
        for (RiCardView* card : page()->rows())
            texts.append(card->findChild<QLabel*>(QStringLiteral("offlineRowText"))->text());
        return texts;
    }
    // Reads the fixture's Buchung. A test that has given the page another one must ask that object
    // instead.
    QStringList queuedCodes() const
    {
        QStringList codes;
        for (const BuchungEntry& entry : gui.buchung()->queuedEntries())
            codes.append(entry.parameters);
        return codes;
    }
    // isVisible() is false for a widget whose parent is hidden, so the answer means something only
    // while the page itself is shown.
    bool showsEmptyPage() const
    {
        return page()->findChild<QWidget*>(QStringLiteral("offlineEmptyPage"))->isVisible()
            && button("offlineBackButton")->isVisible() && !button("offlineDeleteAllButton")->isVisible()
            && !button("offlineSendAllButton")->isVisible();
    }
};

// Puts the expected text together without the page's own code: the kind, a colon, a tab, then the
// time down to the second.
QString rowText(const QString& kind, const QDateTime& time)
{
    return kind + QStringLiteral(":\t") + time.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

// Reads the whole log anew at each call; a log that cannot be opened counts as empty. To see only
// what one step has added, note the size before it and take mid() from there.
QString protocolText()
{
    QFile file(logFilePath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A booking request as it waits in the queue: the head with code and time, then the offline mark
// set in the finished bytes. It is long enough to survive the page's removal of short requests.
QByteArray validRequest(char code, const QDateTime& time)
{
    QByteArray request = wire::buildBookingHead(QLatin1Char(code), time);
    wire::setOfflineMark(request);
    return request;
}

} // namespace

// Each test slot makes its own OfflineQueue, so its window and server live no longer than the
// slot. A slot ending in _data supplies the rows with which Qt Test runs the slot of the same
// name, once per row.
class TestBuchungOfflinePage : public QObject
{
    Q_OBJECT

private slots:
    void rowsShowKindAndTime()
    {
        OfflineQueue q;
        QVERIFY(q.start({QStringLiteral("B"), QStringLiteral("E"), QStringLiteral("D")}));
        QVERIFY(q.showPage());
        // B and E appear under the two texts of one catalogue entry; D shows its bare code. The
        // rows keep the order of the queue.
        QCOMPARE(q.rowTexts(),
                 QStringList({rowText(ptxFirst(kPtxBeginningEnd), q.times.at(0)),
                              rowText(ptxSecond(kPtxBeginningEnd, true), q.times.at(1)),
                              rowText(QStringLiteral("D"), q.times.at(2))}));
        QPushButton* send = q.rowButton(1, Send);
        QVERIFY(send);
        QCOMPARE(send->toolTip(), ptxFirst(kPtxSendEntryLastPosition));
        QCOMPARE(q.rowButton(1, Delete)->toolTip(), ptxFirst(kPtxDeleteCorrectEntry));
        QVERIFY(!send->icon().isNull());
        QVERIFY(q.button("offlineDeleteAllButton")->isVisible());
        QVERIFY(q.button("offlineSendAllButton")->isVisible());

        // Correcting is not available and changes nothing.
        QTest::mouseClick(q.rowButton(0, Correct), Qt::LeftButton);
        QCOMPARE(q.gui.platform()->messages(), QStringList{ptxFirst(kPtxFunctionNotUsable)});
        QCOMPARE(q.gui.buchung()->queueCount(), 3);
    }

    // Sends the middle row on purpose: if the page took the head of the queue instead of the
    // clicked row, the server would receive B and not E.
    void sendOneReachesTheServerWithItsTime()
    {
        OfflineQueue q;
        QVERIFY(q.start({QStringLiteral("B"), QStringLiteral("E"), QStringLiteral("D")}));
        QVERIFY(q.showPage());
        QTest::mouseClick(q.rowButton(1, Send), Qt::LeftButton);

        // Needs no wait: the click returns only after the exchange with the server is over,
        // because the page waits for it inside the click's handler.
        const QList<refserver::StoredBooking> received = q.gui.server().bookings();
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.at(0).code, 'E');
        // The time of the original booking, not that of the sending.
        QCOMPARE(received.at(0).bookingTime, q.times.at(1).toString(QStringLiteral("yyyyMMddHHmmss")));
        QVERIFY(received.at(0).isOffline());
        QCOMPARE(q.queuedCodes(), QStringList({QStringLiteral("B"), QStringLiteral("D")}));
        QCOMPARE(q.rowTexts().size(), 2);
        // Neither a question nor a message: a booking that goes through is silent.
        QVERIFY(q.gui.platform()->asks.isEmpty());
    }

    void sendAllReachesTheServerOnce()
    {
        OfflineQueue q;
        QVERIFY(q.start({QStringLiteral("B"), QStringLiteral("E"), QStringLiteral("D")}));
        QVERIFY(q.showPage());
        QTest::mouseClick(q.button("offlineSendAllButton"), Qt::LeftButton);

        // Keyed by code, so the order in which the three arrive does not matter. A booking sent
        // twice would add a second entry and break the comparison.
        QMultiMap<char, QString> received;
        for (const refserver::StoredBooking& booking : q.gui.server().bookings())
            received.insert(booking.code, booking.bookingTime);
        QMultiMap<char, QString> expected;
        const char codes[] = {'B', 'E', 'D'};
        for (int i = 0; i < 3; ++i)
            expected.insert(codes[i], q.times.at(i).toString(QStringLiteral("yyyyMMddHHmmss")));
        QCOMPARE(received, expected);
        QCOMPARE(q.gui.buchung()->queueCount(), 0);
        QVERIFY(q.showsEmptyPage());
    }

    // Two entries are waiting and both ways of sending are tried without a server. Each click has
    // to end in exactly one message of its own kind, and neither may cost an entry.
    void sendFailureKeepsTheRows()
    {
        OfflineQueue q;
        QVERIFY(q.start({QStringLiteral("B"), QStringLiteral("E")}));
        QVERIFY(q.showPage());
        q.gui.server().stop();
        QTRY_VERIFY(!q.gui.sercom()->isLoggedIn());
        const QStringList before = q.rowTexts();
        // Drops whatever the loss of the connection has shown, so that the messages below come
        // from the two clicks.
        q.gui.platform()->asks.clear();
        QTest::mouseClick(q.rowButton(0, Send), Qt::LeftButton);
        QTest::mouseClick(q.button("offlineSendAllButton"), Qt::LeftButton);
        // The exchange says why first; then the page says what failed.
        const QStringList messages = q.gui.platform()->messages();
        // The catalogue text has a placeholder that starts with a percent sign. section() keeps
        // the part before it, so the message is found whatever was filled in.
        QCOMPARE(messages.filter(ptxFirst(kPtxBookingSendError).section(QLatin1Char('%'), 0, 0)).size(), 1);
        QCOMPARE(messages.filter(ptxFirst(kPtxBookingsSendError).section(QLatin1Char('%'), 0, 0)).size(), 1);
        QCOMPARE(q.rowTexts(), before);
        QCOMPARE(q.gui.buchung()->queueCount(), 2);
    }

    // The column is both the answer given to the question and the outcome expected: with false the
    // queue, the rows and the log have to stay as they were.
    void deleteOneAsksFirst_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("Ok") << true;
        QTest::newRow("Abbruch") << false;
    }

    void deleteOneAsksFirst()
    {
        QFETCH(bool, confirm);
        OfflineQueue q;
        QVERIFY(q.start({QStringLiteral("B"), QStringLiteral("E"), QStringLiteral("D")}));
        QVERIFY(q.showPage());
        // Taken before the click, since a confirmed deletion leaves no entry to read it from.
        const QByteArray deleted = q.gui.buchung()->entryAt(1).request;
        const int logged = protocolText().size();
        q.gui.platform()->answerQuestion(confirm);
        QTest::mouseClick(q.rowButton(1, Delete), Qt::LeftButton);

        const QList<TestPlatform::Ask> asked = q.gui.platform()->asksOf(TestPlatform::Kind::Question);
        QCOMPARE(asked.size(), 1);
        // The question is the button's tooltip text with a question mark, followed by the labels
        // of the two answers.
        QCOMPARE(asked.at(0).texts,
                 QStringList({ptxFirst(kPtxDeleteCorrectEntry) + QLatin1Char('?'),
                              QStringLiteral("Ok"),
                              QStringLiteral("Abbruch")}));
        const QStringList kept = confirm ? QStringList({QStringLiteral("B"), QStringLiteral("D")})
                                         : QStringList({QStringLiteral("B"), QStringLiteral("E"), QStringLiteral("D")});
        QCOMPARE(q.queuedCodes(), kept);
        QCOMPARE(q.rowTexts().size(), kept.size());
        // A deleted booking is logged with its request bytes in hex. Comparing with the answer
        // covers both cases: the bytes must be there after Ok and must be missing after Abbruch.
        QCOMPARE(protocolText().mid(logged).contains(QString::fromLatin1(deleted.toHex())), confirm);
        if (confirm) {
            // The store holds the deletion at once: a crash now does not bring it back.
            bool inStore = false;
            // Read from the settings file itself and not from the running Buchung, whose memory
            // would look right even if nothing had been written.
            const QList<BuchungEntry> stored
                = bookingtest::queueInStoreFile(rt750test::home().settingsFile(), &inStore);
            QVERIFY(inStore);
            QCOMPARE(stored, q.gui.buchung()->queuedEntries());
        }
        // Whatever the answer, deleting must not send anything.
        QVERIFY(q.gui.server().bookings().isEmpty());
    }

    void deleteAllAsksFirst_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("Ok") << true;
        QTest::newRow("Abbruch") << false;
    }

    // One question covers the whole queue, however many bookings wait in it. After Ok the page
    // changes to its empty view by itself.
    void deleteAllAsksFirst()
    {
        QFETCH(bool, confirm);
        OfflineQueue q;
        QVERIFY(q.start({QStringLiteral("B"), QStringLiteral("E")}));
        QVERIFY(q.showPage());
        // Copied before the click, because the log is searched afterwards for bookings that may no
        // longer be in the queue.
        const QList<BuchungEntry> before = q.gui.buchung()->queuedEntries();
        const int logged = protocolText().size();
        q.gui.platform()->answerQuestion(confirm);
        QTest::mouseClick(q.button("offlineDeleteAllButton"), Qt::LeftButton);

        const QList<TestPlatform::Ask> asked = q.gui.platform()->asksOf(TestPlatform::Kind::Question);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.at(0).texts.at(0), ptxSecond(kPtxSendAllDeleteAll, true) + QLatin1Char('?'));
        QCOMPARE(asked.at(0).texts.mid(1), QStringList({QStringLiteral("Ok"), QStringLiteral("Abbruch")}));
        QCOMPARE(q.gui.buchung()->queueCount(), confirm ? 0 : 2);
        QCOMPARE(q.showsEmptyPage(), confirm);
        const QString protocol = protocolText().mid(logged);
        for (const BuchungEntry& entry : before)
            QCOMPARE(protocol.contains(QString::fromLatin1(entry.request.toHex())), confirm);
    }

    // With no codes, start() leaves the login untouched and the queue empty. The delete button is
    // hidden in this state, so it is triggered by its slot and not with the mouse.
    void emptyQueueShowsOnlyTheBackButton()
    {
        OfflineQueue q;
        QVERIFY(q.start({}));
        QVERIFY(q.showPage());
        QVERIFY(q.page()->rows().isEmpty());
        QVERIFY(q.showsEmptyPage());
        // Nothing to delete: no question.
        QMetaObject::invokeMethod(q.button("offlineDeleteAllButton"), "click");
        QVERIFY(q.gui.platform()->asks.isEmpty());
        QTest::mouseClick(q.button("offlineBackButton"), Qt::LeftButton);
        QTRY_COMPARE(q.gui.window()->currentPageIndex(), int(PAGE_HOME));
    }

    // While a send waits for the server the row buttons do nothing; a booking made
    // meanwhile waits for the send and goes after it, and each row acts on the booking
    // it shows.
    void rowsDuringAndAfterAWaitingSend()
    {
        OfflineQueue q;
        QVERIFY(q.start({QStringLiteral("B"), QStringLiteral("E"), QStringLiteral("D")}));
        QVERIFY(q.showPage());
        refserver::Faults slow;
        // The delay applies only to the requests named as targets. It has to be clearly longer
        // than the 150 ms after which the timer below fires.
        slow.delayMs = 700;
        slow.targets = QStringList{QStringLiteral("z004")};
        q.gui.server().setFaults(slow);

        bool duringWait = false;
        // Set up before the click, as the click does not return until the send is over; the timer
        // fires in the event loop that runs meanwhile. At 150 ms of the 700 ms delay the reply is
        // still outstanding. The captured locals stay valid because the slot is still inside that
        // click.
        QTimer::singleShot(150, q.page(), [&] {
            // Only noted here and checked after the click: a failing QVERIFY inside the lambda
            // would leave the lambda and not the test.
            duringWait = q.page()->isSending();
            // Also a refresh, as on an activation: the clicked row goes, not at once.
            q.page()->refresh();
            // The refresh may have put new cards in place, and a click needs them laid out.
            q.laidOut();
            QTest::mouseClick(q.rowButton(2, Delete), Qt::LeftButton);
            QTest::mouseClick(q.button("offlineDeleteAllButton"), Qt::LeftButton);
            QString text;
            q.gui.platform()->answerNetworkTime(QDateTime::currentDateTime());
            q.gui.buchung()->book(QStringLiteral("P"), text); // the exchange is busy: waits
        });
        QTest::mouseClick(q.rowButton(0, Send), Qt::LeftButton);
        // Proves that the timer ran in the middle of the send. Without this the checks below could
        // pass although nothing had overlapped.
        QVERIFY(duringWait);
        QVERIFY(!q.page()->isSending());
        QVERIFY(q.gui.platform()->asksOf(TestPlatform::Kind::Question).isEmpty());
        // B from the clicked row, then P, which was booked during the wait. E and D stay in the
        // queue, since the two delete clicks did nothing and asked nothing.
        QCOMPARE(q.gui.server().bookings().size(), 2);
        QCOMPARE(q.gui.server().bookings().at(0).code, 'B');
        QCOMPARE(q.gui.server().bookings().at(1).code, 'P');
        QCOMPARE(q.queuedCodes(), QStringList({QStringLiteral("E"), QStringLiteral("D")}));
        QCOMPARE(q.rowTexts().size(), 2);
        q.gui.server().setFaults(refserver::Faults());

        // The queue changes behind the rows: the window sends it after a new login,
        // and a booking is queued while the server is away.
        q.gui.server().stop();
        QTRY_VERIFY(!q.gui.sercom()->isLoggedIn());
        QVERIFY(q.gui.server().start());
        // This time the offer after the login is accepted, so E and D go out while the page still
        // shows their rows.
        q.gui.platform()->answerQuestion(true);
        QVERIFY(bookingtest::logIn(*q.gui.sercom(), q.gui.server().port()));
        QTRY_COMPARE(q.gui.buchung()->queueCount(), 0);
        QVERIFY(q.bookOffline({QStringLiteral("B")}));
        QCOMPARE(q.rowTexts().size(), 2); // not shown again yet

        // Rows that show delivered bookings delete and send nothing else.
        q.gui.platform()->asks.clear();
        // Row 0 still shows E, which is delivered, while the queue's first entry is now the new B.
        // Going by position would delete B. Instead nothing is asked, B stays and the page comes
        // back with a single row for it.
        QTest::mouseClick(q.rowButton(0, Delete), Qt::LeftButton);
        QCOMPARE(q.queuedCodes(), QStringList{QStringLiteral("B")});
        QCOMPARE(q.rowTexts().size(), 1);
        QVERIFY(q.gui.platform()->asksOf(TestPlatform::Kind::Question).isEmpty());
    }

    // Hundreds waiting: nothing is built while the page is hidden, only the cards near the
    // visible part when it shows; scrolled to the end, the last row acts on the last booking.
    void manyWaitingBuildOnlyTheVisibleRows()
    {
        OfflineQueue q;
        QVERIFY(q.start({}));
        constexpr int waiting = 500;
        // The times run from 1000 s to 501 s before now, one second apart. All lie in the past and
        // no two are equal, so a row's text identifies its booking.
        const QDateTime time = QDateTime::currentDateTime().addSecs(-2 * waiting);
        QList<BuchungEntry> stored;
        for (int i = 0; i < waiting; ++i)
            stored.append({validRequest(i % 2 ? 'E' : 'B', time.addSecs(i)), QStringLiteral("B")});
        // An earlier journal must not mix with the one written here.
        QFile::remove(QueueJournal::defaultPath());
        {
            // The scope ends this journal object before the Buchung below opens the same file.
            QueueJournal journal;
            QString error;
            QVERIFY2(journal.rewrite(100, stored, &error), qPrintable(error));
        }
        Buchung buchung(q.gui.platform(), q.gui.sercom());
        QCOMPARE(buchung.queueCount(), waiting);
        q.page()->setBuchung(&buchung);
        // Searches the child widgets and not rows(), so that a card built too early would be found
        // even if the page did not list it.
        QVERIFY(q.page()->findChildren<RiCardView*>().isEmpty());

        QVERIFY(q.showPage());
        // The model knows all 500 bookings although only a few of them have a card.
        QCOMPARE(q.page()->model()->rowCount(), waiting);
        // An upper bound and not an exact number, since the count depends on the height of window
        // and cards.
        QVERIFY2(!q.page()->rows().isEmpty() && q.page()->rows().size() < 100,
                 qPrintable(QString::number(q.page()->rows().size())));
        QCOMPARE(q.rowTexts().first(), bookingRowText(stored.first().request));

        QScrollBar* scroll = q.page()->findChild<QScrollArea*>(QStringLiteral("offlineList"))->verticalScrollBar();
        // Moving the bar makes the page build other cards, and these need a layout of their own
        // before a click; hence the second laidOut().
        scroll->setValue(scroll->maximum());
        QVERIFY(q.laidOut());
        QVERIFY(q.page()->rows().size() < 100);
        QCOMPARE(q.rowTexts().last(), bookingRowText(stored.last().request));
        RiCardView* last = q.page()->rows().last();
        // isVisible() stays true for a card that is scrolled out of sight. Only a visible region
        // with some height shows that the card is really on view.
        QVERIFY(last->isVisible() && last->visibleRegion().boundingRect().height() > 0);
        q.gui.platform()->answerQuestion(true);
        // The index of the last built card, which is far below 499. The click must still reach
        // booking 499, so that booking 498 becomes the last one.
        QTest::mouseClick(q.rowButton(q.page()->rows().size() - 1, Delete), Qt::LeftButton);
        QCOMPARE(buchung.queueCount(), waiting - 1);
        QCOMPARE(buchung.queuedEntries().last(), stored.at(waiting - 2));
        // The local Buchung is destroyed before the fixture, so the page has to let go of it
        // first.
        q.page()->setBuchung(q.gui.buchung());
    }

    // Stored requests too short for a booking leave the queue, each one logged; the
    // bookings around them all stay.
    // Bookings that were on their way when the program ended say so, with what the
    // server's booking list of their day holds, and go only when the user says so;
    // "Send all" leaves them.
    void possiblyDeliveredBookingIsSentOnlyWhenAsked()
    {
        OfflineQueue q;
        QVERIFY(q.start({}));
        // Within the clock tolerance, so the booking made now asks nothing.
        const QDateTime time = QDateTime::currentDateTime().addSecs(-200);
        // One of them did reach the server.
        q.gui.platform()->answerNetworkTime(time);
        QString text;
        // Zero: the server is up and takes the booking directly. From here on it holds an E with
        // this very time.
        QCOMPARE(q.gui.buchung()->book(QStringLiteral("E"), text), 0);
        const BuchungEntry waiting{validRequest('B', time.addSecs(60)), QStringLiteral("B")};
        // Same code and time as the booking just delivered, so the server's list for the day
        // contains it. The one below is two minutes later and has no match there.
        BuchungEntry arrived{validRequest('E', time), QStringLiteral("E")};
        // Marks an entry whose sending had begun when the program ended. After loading, such an
        // entry counts as possibly delivered.
        arrived.sending = true;
        BuchungEntry notArrived{validRequest('B', time.addSecs(120)), QStringLiteral("B")};
        notArrived.sending = true;
        QFile::remove(QueueJournal::defaultPath());
        {
            QueueJournal journal;
            QString error;
            QVERIFY2(journal.rewrite(100, {waiting, arrived, notArrived}, &error), qPrintable(error));
        }
        Buchung buchung(q.gui.platform(), q.gui.sercom());
        q.page()->setBuchung(&buchung);
        QVERIFY(q.showPage()); // the rows are built when the page is shown
        const QString possibly = xtxFirst(kXtxPossiblyDelivered);
        QVERIFY(!q.rowTexts().at(0).contains(possibly));
        QVERIFY(q.rowTexts().at(1).contains(possibly));
        QVERIFY(q.rowTexts().at(2).contains(possibly));

        // Declined: nothing goes out, and the row keeps the server's answer.
        q.gui.platform()->answerQuestion(false);
        QTest::mouseClick(q.rowButton(1, Send), Qt::LeftButton);
        QCOMPARE(q.gui.server().bookings().size(), 1);
        // The first text of the catalogue entry is used when the server's list holds the booking,
        // the second when it does not.
        QVERIFY(q.gui.platform()->asks.last().texts.first().contains(xtxFirst(kXtxBookingListAnswer)));
        QVERIFY(q.laidOut());
        QVERIFY(q.rowTexts().at(1).contains(xtxFirst(kXtxBookingListAnswer)));

        q.gui.platform()->answerQuestion(true);
        QTest::mouseClick(q.rowButton(2, Send), Qt::LeftButton);
        QVERIFY(q.gui.platform()->asks.last().texts.first().contains(xtxSecond(kXtxBookingListAnswer)));
        QCOMPARE(q.gui.server().bookings().size(), 2);
        // The confirmed row has gone out; the declined one keeps its place behind the ordinary
        // entry.
        QCOMPARE(buchung.queuedEntries(), (QList<BuchungEntry>{waiting, arrived}));

        QVERIFY(q.laidOut());
        // Only the ordinary entry goes, which makes three at the server. The doubtful one remains
        // and moves up to index 0 with its mark intact.
        QTest::mouseClick(q.button("offlineSendAllButton"), Qt::LeftButton);
        QCOMPARE(q.gui.server().bookings().size(), 3);
        QCOMPARE(buchung.queuedEntries(), QList<BuchungEntry>{arrived});
        QVERIFY(buchung.isPossiblyDelivered(0));
        q.page()->setBuchung(q.gui.buchung());
    }

    void shortStoredRequestsAreRemoved()
    {
        OfflineQueue q;
        QVERIFY(q.start({}));
        const QDateTime time = QDateTime::currentDateTime().addSecs(-600);
        // Two of the five are too short: the second with 20 bytes of filler and the fourth, a real
        // head cut off after 25 bytes. Their neighbours are valid, so a removal that slips by one
        // position would take a good booking.
        const QList<BuchungEntry> stored{
            {validRequest('B', time), QStringLiteral("B")},
            {QByteArray(20, 'x'), QStringLiteral("S")},
            {validRequest('E', time.addSecs(60)), QStringLiteral("E")},
            {validRequest('X', time.addSecs(120)).left(25), QStringLiteral("T")},
            {validRequest('X', time.addSecs(180)), QStringLiteral("X")},
        };
        {
            // Stored in the settings and not in the journal. The scope matters: QSettings writes
            // pending changes at the latest when it is destroyed.
            QSettings settings;
            settings.setValue(QStringLiteral("rt750_buchung_rq"), QVariant::fromValue(BuchungPersistence{stored}));
        }
        // With no journal file in place, the queue is taken from the settings.
        QFile::remove(QDir::homePath() + QStringLiteral("/RT750/queue.dat"));
        Buchung buchung(q.gui.platform(), q.gui.sercom());
        // Loading keeps all five, the short ones included; they go when the page is shown.
        QCOMPARE(buchung.queueCount(), 5);
        q.page()->setBuchung(&buchung);
        QVERIFY(q.showPage()); // the rows are built when the page is shown

        QCOMPARE(buchung.queuedEntries(), QList<BuchungEntry>({stored.at(0), stored.at(2), stored.at(4)}));
        QCOMPARE(q.page()->rows().size(), 3);
        const QString protocol = protocolText();
        QVERIFY(protocol.contains(QString::fromLatin1(stored.at(1).request.toHex())));
        QVERIFY(protocol.contains(QString::fromLatin1(stored.at(3).request.toHex())));

        // The second row is the third stored booking.
        q.gui.platform()->answerQuestion(true);
        QTest::mouseClick(q.rowButton(1, Delete), Qt::LeftButton);
        QCOMPARE(buchung.queuedEntries(), QList<BuchungEntry>({stored.at(0), stored.at(4)}));
        q.page()->setBuchung(q.gui.buchung());
    }

    void render_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("empty");
        QTest::newRow("light") << false << false;
        QTest::newRow("dark") << true << false;
        QTest::newRow("light empty") << false << true;
        QTest::newRow("dark empty") << true << true;
    }

    // Renders the page for a look by eye.
    void render()
    {
        QFETCH(bool, dark);
        QFETCH(bool, empty);
        {
            // Not deleted here, as the queue takes it over.
            auto* platform = new rt750test::ThemePlatform(dark);
            OfflineQueue q(platform);
            QVERIFY(q.start(empty ? QStringList()
                                  : QStringList({QStringLiteral("B"), QStringLiteral("D"), QStringLiteral("E")})));
            QVERIFY(rt750test::applyTheme(dark));
            QVERIFY(q.showPage());
            // The stack slides the page in.
            QTRY_COMPARE(q.page()->geometry(), q.gui.window()->page(PAGE_HOME)->geometry());
            QTRY_VERIFY(q.page()->mapTo(q.gui.window(), QPoint(0, 0)).x() == 0);
            // Lets outstanding layout and paint events run, so that the picture shows the final
            // state.
            QCoreApplication::processEvents();
            QVERIFY(rt750test::saveRender(
                q.gui.window(),
                QStringLiteral("offlinepage-%1%2.png").arg(rt750test::themeName(dark), empty ? "-empty" : "")));
        }
        // The theme applies to the whole application. It is reset after the scope above has closed
        // the window, so that the next row starts from the default.
        rt750test::resetTheme();
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included in this
// same unit, after the class.
RT750_TEST_MAIN(TestBuchungOfflinePage)
#include "tst_buchungofflinepage.moc"
