#include "support/testhome.h"

#include "core/appevents.h"

#include <QCoreApplication>
#include <QtTest>

namespace {

// Keeps what each delivered event carried; the events themselves are gone after delivery.
class Receiver : public QObject
{
public:
    struct Seen
    {
        int type = 0;
        QString text;
        RecordList records;
        QByteArray bytes;
        bool null = false;
    };
    QList<Seen> seen;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() < QEvent::User)
            return QObject::event(e);
        Seen s;
        s.type = e->type();
        switch (s.type) {
        case EventTypes::Login: {
            auto* login = static_cast<EventLogin*>(e);
            s.text = login->serverName() + QLatin1Char(':') + QString::number(login->port());
            break;
        }
        case EventTypes::Error: {
            auto* error = static_cast<EventError*>(e);
            s.text = error->text() + QLatin1Char('|') + QString::number(error->displayValue())
                + (error->sender() == this ? QStringLiteral("|self") : QString());
            break;
        }
        case EventTypes::StatusRecord:
        case EventTypes::DownloadStarted:
        case EventTypes::DownloadFinished: {
            auto* data = static_cast<EventData*>(e);
            s.null = data->isNull();
            if (data->record())
                s.records.append(data->record());
            if (data->data())
                s.bytes = QByteArray(data->data(), data->size());
            break;
        }
        case EventTypes::ButtonLists:
            s.records = static_cast<EventTEVAKData*>(e)->records();
            break;
        case EventTypes::TransferState:
            s.text = QString::number(static_cast<EventState*>(e)->state());
            break;
        case EventTypes::DownloadProgress:
            s.text = QString::number(static_cast<EventProgress*>(e)->fraction());
            break;
        case EventTypes::ServerStatusMessage:
            s.text = static_cast<EventServerStatusMessage*>(e)->text();
            break;
        default:
            break;
        }
        seen.append(s);
        return true;
    }
};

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

    const QString hundred = QStringLiteral("0123456789").repeated(10);
    QTest::newRow("100 characters") << hundred << hundred.left(80);
    QTest::newRow("leading blanks count against the 80")
        << QString(5, QLatin1Char(' ')) + hundred << QStringLiteral("0123456789").repeated(7) + QStringLiteral("01234");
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

void TestAppEvents::queuedRecordsOutliveTheSendersPointers()
{
    Receiver receiver;
    // The connection's own pointers, as it holds them between fetches.
    RecordPtr status = makeRecord(kStatusRecordSize, 'K');
    RecordList buttons{makeRecord(kButtonListRecordSize, 'A'), makeRecord(kButtonListRecordSize, 'B')};

    QCoreApplication::postEvent(&receiver, new EventData(status, EventTypes::StatusRecord));
    QCoreApplication::postEvent(&receiver, new EventTEVAKData(buttons));
    QCoreApplication::postEvent(&receiver, new EventData(RecordPtr(), EventTypes::StatusRecord));

    // A new fetch before delivery: fresh records replace the old ones, the old are released.
    status = makeRecord(kStatusRecordSize, 'N');
    buttons.clear();
    buttons.append(makeRecord(kButtonListRecordSize, 'Z'));
    status.reset();

    QCoreApplication::sendPostedEvents(&receiver);
    QCOMPARE(receiver.seen.size(), 3);

    const Receiver::Seen& first = receiver.seen.at(0);
    QCOMPARE(first.type, 1012);
    QVERIFY(!first.null);
    QCOMPARE(first.bytes, QByteArray(kStatusRecordSize, 'K'));

    const Receiver::Seen& second = receiver.seen.at(1);
    QCOMPARE(second.type, 1013);
    QCOMPARE(second.records.size(), 2);
    QCOMPARE(*second.records.at(0), QByteArray(kButtonListRecordSize, 'A'));
    QCOMPARE(*second.records.at(1), QByteArray(kButtonListRecordSize, 'B'));

    // Not logged in: a null status record is delivered like any other.
    const Receiver::Seen& third = receiver.seen.at(2);
    QCOMPARE(third.type, 1012);
    QVERIFY(third.null);
    QVERIFY(third.records.isEmpty());
}

void TestAppEvents::deliveredInPostingOrderWithPayloads()
{
    Receiver receiver;
    const QString path = QStringLiteral("/home/jörg/Downloads/rt750");

    QCoreApplication::postEvent(&receiver, new EventLogin(QStringLiteral("zeit.example"), 4711));
    QCoreApplication::postEvent(&receiver, new QEvent(eventType(EventTypes::LoginSucceeded)));
    QCoreApplication::postEvent(&receiver, new EventState(EventTypes::TransferSending));
    QCoreApplication::postEvent(&receiver, new EventError(&receiver, QStringLiteral("Verbindung getrennt"), -1));
    QCoreApplication::postEvent(&receiver, new EventData(path.toLocal8Bit(), EventTypes::DownloadStarted));
    QCoreApplication::postEvent(&receiver, new EventProgress(0.25));
    QCoreApplication::postEvent(&receiver, new EventData(path.toLocal8Bit(), EventTypes::DownloadFinished));
    QCoreApplication::postEvent(&receiver, new EventSwitchToPage(1034));
    QCoreApplication::postEvent(&receiver, new EventServerStatusMessage(QStringLiteral(" Gehen gebucht ")));
    QCoreApplication::postEvent(&receiver, new EventTEVAKData(RecordList()));

    QCoreApplication::sendPostedEvents(&receiver);

    QList<int> types;
    for (const Receiver::Seen& s : receiver.seen)
        types.append(s.type);
    QCOMPARE(types, (QList<int>{1001, 1003, 1050, 1002, 1070, 1071, 1072, 1034, 1100, 1013}));
    QCOMPARE(receiver.seen.at(0).text, QStringLiteral("zeit.example:4711"));
    QCOMPARE(receiver.seen.at(2).text, QStringLiteral("1060"));
    QCOMPARE(receiver.seen.at(3).text, QStringLiteral("Verbindung getrennt|-1|self"));
    QCOMPARE(QString::fromLocal8Bit(receiver.seen.at(4).bytes), path);
    QCOMPARE(receiver.seen.at(5).text, QStringLiteral("0.25"));
    QCOMPARE(QString::fromLocal8Bit(receiver.seen.at(6).bytes), path);
    QCOMPARE(receiver.seen.at(8).text, QStringLiteral("Gehen gebucht"));
    QVERIFY(receiver.seen.at(9).records.isEmpty());
}

RT750_TEST_MAIN(TestAppEvents)
#include "tst_appevents.moc"
