/*
 * Posts application events to an EventRecorder and compares the types and payloads it noted with
 * fixed values. Events wait in Qt's queue until sendPostedEvents delivers them within the same
 * thread, so no event loop runs and a test can change its own data between posting and delivery.
 * The status message's text handling is checked on the event object directly, without the queue.
 */
#include "support/eventrecorder.h"
#include "support/testhome.h"

#include "core/appevents.h"

#include <QCoreApplication>
#include <QtTest>

using rt750test::EventRecorder;

namespace {

RecordPtr makeRecord(int size, char fill)
{
    return RecordPtr(new QByteArray(size, fill));
}

} // namespace

class TestAppEvents : public QObject
{
    Q_OBJECT

private slots:
    void serverStatusMessageKeepsFirst80Trimmed_data();
    void serverStatusMessageKeepsFirst80Trimmed();
    void queuedRecordsOutliveTheSendersPointers();
    void deliveredInPostingOrderWithPayloads();
};

void TestAppEvents::serverStatusMessageKeepsFirst80Trimmed_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // Ten digits repeated ten times make 100 characters; the expected 80 are eight full rounds
    // ending in 9.
    const QString hundred = QStringLiteral("0123456789").repeated(10);
    QTest::newRow("100 characters") << hundred << hundred.left(80);
    // The cut comes before the trim: 5 blanks and 75 digits fill the 80, and trimming leaves seven
    // rounds plus 01234. Trimming first would leave 80 digits.
    QTest::newRow("leading blanks count against the 80")
        << QString(5, QLatin1Char(' ')) + hundred << QStringLiteral("0123456789").repeated(7) + QStringLiteral("01234");
    // The last word starts at index 85, past the cut. The first 80 characters are 10 of text and
    // 70 blanks, and the blanks go.
    QTest::newRow("blanks at the cut are trimmed") << QStringLiteral("Buchung ok") + QString(75, QLatin1Char(' '))
            + QStringLiteral("verloren") << QStringLiteral("Buchung ok");
    QTest::newRow("short text trimmed") << QStringLiteral("  Kommen gebucht \n") << QStringLiteral("Kommen gebucht");
    QTest::newRow("empty") << QString() << QString();
}

void TestAppEvents::serverStatusMessageKeepsFirst80Trimmed()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const EventServerStatusMessage message(text);
    QCOMPARE(int(message.type()), 1100);
    QCOMPARE(message.text(), expected);
}

// An event must keep its records alive by itself, because the sender may replace its pointers
// before the queue is delivered.
void TestAppEvents::queuedRecordsOutliveTheSendersPointers()
{
    EventRecorder receiver;
    // The connection's own pointers, as it holds them between fetches.
    RecordPtr status = makeRecord(kStatusRecordSize, 'K');
    RecordList buttons{makeRecord(kButtonListRecordSize, 'A'), makeRecord(kButtonListRecordSize, 'B')};

    // postEvent takes ownership of the event, so each one is allocated with new and not deleted
    // here.
    QCoreApplication::postEvent(&receiver, new EventData(status, EventTypes::StatusRecord));
    QCoreApplication::postEvent(&receiver, new EventTEVAKData(buttons));
    QCoreApplication::postEvent(&receiver, new EventData(RecordPtr(), EventTypes::StatusRecord));

    // A new fetch before delivery: fresh records replace the old ones, the old are released.
    status = makeRecord(kStatusRecordSize, 'N');
    // Had the event referred to this list instead of holding its own, the second entry would show
    // one 'Z' record rather than 'A' and 'B'.
    buttons.clear();
    buttons.append(makeRecord(kButtonListRecordSize, 'Z'));
    status.reset();

    QCoreApplication::sendPostedEvents(&receiver);
    QCOMPARE(receiver.entries().size(), 3);

    const EventRecorder::Entry& first = receiver.entries().at(0);
    QCOMPARE(first.type, 1012);
    QVERIFY(!first.null);
    QCOMPARE(first.bytes, QByteArray(kStatusRecordSize, 'K'));

    const EventRecorder::Entry& second = receiver.entries().at(1);
    QCOMPARE(second.type, 1013);
    QCOMPARE(second.records.size(), 2);
    QCOMPARE(*second.records.at(0), QByteArray(kButtonListRecordSize, 'A'));
    QCOMPARE(*second.records.at(1), QByteArray(kButtonListRecordSize, 'B'));

    // Not logged in: a null status record is delivered like any other.
    const EventRecorder::Entry& third = receiver.entries().at(2);
    QCOMPARE(third.type, 1012);
    QVERIFY(third.null);
    QVERIFY(!third.record);
}

void TestAppEvents::deliveredInPostingOrderWithPayloads()
{
    EventRecorder receiver;
    const QString path = QStringLiteral("/home/jörg/Downloads/rt750");

    QCoreApplication::postEvent(&receiver, new EventLogin(QStringLiteral("zeit.example"), 4711));
    // A plain QEvent carries nothing but its type, so only the type list below checks it.
    QCoreApplication::postEvent(&receiver, new QEvent(eventType(EventTypes::LoginSucceeded)));
    QCoreApplication::postEvent(&receiver, new EventState(EventTypes::TransferSending));
    QCoreApplication::postEvent(&receiver, new EventError(&receiver, QStringLiteral("Verbindung getrennt"), -1));
    QCoreApplication::postEvent(&receiver, new EventData(path.toLocal8Bit(), EventTypes::DownloadStarted));
    QCoreApplication::postEvent(&receiver, new EventProgress(0.25));
    QCoreApplication::postEvent(&receiver, new EventData(path.toLocal8Bit(), EventTypes::DownloadFinished));
    // The page number serves as the event type itself: 1034 reappears unchanged in the list of
    // types.
    QCoreApplication::postEvent(&receiver, new EventSwitchToPage(1034));
    QCoreApplication::postEvent(&receiver, new EventServerStatusMessage(QStringLiteral(" Gehen gebucht ")));
    QCoreApplication::postEvent(&receiver, new EventTEVAKData(RecordList()));

    QCoreApplication::sendPostedEvents(&receiver);

    // Plain numbers instead of the enum names make a renumbering fail here. The third event shows
    // type and state apart: its type is 1050, while TransferSending arrives as state 1060.
    QCOMPARE(receiver.types(), (QList<int>{1001, 1003, 1050, 1002, 1070, 1071, 1072, 1034, 1100, 1013}));
    QCOMPARE(receiver.entries().at(0).text, QStringLiteral("zeit.example"));
    QCOMPARE(receiver.entries().at(0).port, 4711);
    QCOMPARE(receiver.entries().at(2).state, 1060);
    QCOMPARE(receiver.entries().at(3).text, QStringLiteral("Verbindung getrennt"));
    QCOMPARE(receiver.entries().at(3).displayValue, -1);
    QCOMPARE(receiver.entries().at(3).sender, &receiver);
    // The path travels as local 8-bit bytes and is decoded for the comparison, so the umlaut has
    // to survive both conversions.
    QCOMPARE(QString::fromLocal8Bit(receiver.entries().at(4).bytes), path);
    QCOMPARE(receiver.entries().at(5).fraction, 0.25);
    QCOMPARE(QString::fromLocal8Bit(receiver.entries().at(6).bytes), path);
    QCOMPARE(receiver.entries().at(8).text, QStringLiteral("Gehen gebucht"));
    QVERIFY(receiver.entries().at(9).records.isEmpty());
}

RT750_TEST_MAIN(TestAppEvents)
#include "tst_appevents.moc"
