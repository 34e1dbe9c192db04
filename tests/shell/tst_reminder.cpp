// When the leaving reminder is due, and the tray's tooltip for a status record.
#include "core/textcatalog.h"
#include "shell/reminder.h"
#include "shell/trayitem.h"
#include "support/testhome.h"

#include <QSettings>
#include <QSignalSpy>

namespace {

// The since argument holds twelve digits, yyyyMMddHHmm; the first eight fill the date field and
// the rest the time field.
RecordPtr statusRecord(const QByteArray& presence, const QByteArray& since, qint32 balance = 0)
{
    RecordPtr record(new QByteArray(kStatusRecordSize, '\0'));
    wire::setTextField(*record, wire::kStatusPresenceOffset, wire::kStatusPresenceSize, presence);
    wire::setTextField(*record, wire::kStatusLastChangeDateOffset, wire::kDateFieldSize, since.left(8));
    wire::setTextField(*record, wire::kStatusLastChangeTimeOffset, wire::kTimeFieldSize, since.mid(8));
    wire::setInt32Field(*record, wire::kStatusBalanceOffset, balance);
    return record;
}

QDateTime at(const char* stamp)
{
    return QDateTime::fromString(QLatin1String(stamp), QStringLiteral("yyyyMMddHHmm"));
}

} // namespace

// QTest carries column values by meta type, so RecordPtr must be declared before addColumn and
// QFETCH use it, and outside the unnamed namespace.
Q_DECLARE_METATYPE(RecordPtr)

class TestReminder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void dueTime_data();
    void dueTime();
    void raisedOncePerPresenceAndOnlyWhilePresent();
    void settingsReadBackAndRejectNonsense();
    void toolTip_data();
    void toolTip();
};

void TestReminder::initTestCase()
{
    // toolTip expects German wording after this call without an edition, where tst_statusbar.cpp
    // asks for the English one.
    loadCatalogs();
}

void TestReminder::dueTime_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<RecordPtr>("record");
    QTest::addColumn<QDateTime>("due");

    const RecordPtr morning = statusRecord("AN", "202601050758");
    // An invalid QDateTime in the due column means that no reminder is pending.
    QTest::newRow("off") << int(DesktopSettings::ReminderOff) << morning << QDateTime();
    QTest::newRow("at time, same day") << int(DesktopSettings::ReminderAtTime) << morning << at("202601051700");
    // Coming in after the chosen time is asked the next day, not at once.
    QTest::newRow("at time, came later") << int(DesktopSettings::ReminderAtTime) << statusRecord("AN", "202601051830")
                                         << at("202601061700");
    // dueTime sets nine hours: 07:58 plus 9 h is 16:58, and in the next row 22:00 plus 9 h is
    // 07:00 on the following day.
    QTest::newRow("after hours") << int(DesktopSettings::ReminderAfterHours) << morning << at("202601051658");
    QTest::newRow("after hours, over midnight")
        << int(DesktopSettings::ReminderAfterHours) << statusRecord("AN", "202601052200") << at("202601060700");
    QTest::newRow("absent") << int(DesktopSettings::ReminderAtTime) << statusRecord("AB", "202601050758")
                            << QDateTime();
    QTest::newRow("break") << int(DesktopSettings::ReminderAtTime) << statusRecord("I ", "202601050758") << QDateTime();
    QTest::newRow("offline") << int(DesktopSettings::ReminderAtTime) << RecordPtr() << QDateTime();
}

void TestReminder::dueTime()
{
    QFETCH(int, mode);
    QFETCH(RecordPtr, record);
    QFETCH(QDateTime, due);
    Reminder reminder;
    DesktopSettings settings;
    settings.reminderMode = mode;
    settings.reminderTime = QTime(17, 0);
    settings.reminderHours = 9;
    reminder.setSettings(settings);
    reminder.setStatusRecord(record);
    QCOMPARE(reminder.dueTime(), due);
}

void TestReminder::raisedOncePerPresenceAndOnlyWhilePresent()
{
    Reminder reminder;
    QDateTime now = at("202601051500");
    // The clock reads now by reference, so assigning to now moves the time for the next check
    // without waiting.
    reminder.setClock([&now] { return now; });
    DesktopSettings settings;
    // reminderTime stays at its default here; the checks below need it to lie after 15:00 and no
    // later than 17:00.
    settings.reminderMode = DesktopSettings::ReminderAtTime;
    reminder.setSettings(settings);
    QSignalSpy due(&reminder, &Reminder::due);
    QSignalSpy ended(&reminder, &Reminder::presenceEnded);

    reminder.setStatusRecord(statusRecord("AN", "202601050758"));
    QVERIFY(!reminder.check());
    now = at("202601051700");
    QVERIFY(reminder.check());
    QCOMPARE(due.size(), 1);
    // The signal carries the start of the presence, 07:58, not the time at which the reminder fell
    // due.
    QCOMPARE(due.first().first().toDateTime(), at("202601050758"));
    // The same presence in the next status records asks nothing more.
    reminder.setStatusRecord(statusRecord("AN", "202601050758"));
    now = at("202601051900");
    QVERIFY(!reminder.check());

    // Gone and back: a new presence, asked again at its own time.
    reminder.setStatusRecord(statusRecord("AB", "202601051901"));
    // Exactly one signal also shows that the repeated AN record did not end the presence.
    QCOMPARE(ended.size(), 1);
    QVERIFY(!reminder.check());
    reminder.setStatusRecord(statusRecord("AN", "202601051910"));
    // The return at 19:10 lies past the daily time, so the next reminder belongs to 6 January.
    QVERIFY(!reminder.check());
    now = at("202601061700");
    QVERIFY(reminder.check());

    // A record without a readable time counts from when it was first seen present.
    Reminder unreadable;
    unreadable.setClock([&now] { return now; });
    settings.reminderMode = DesktopSettings::ReminderAfterHours;
    settings.reminderHours = 2;
    unreadable.setSettings(settings);
    unreadable.setStatusRecord(statusRecord("AN", "2026xx05zz58"));
    // The x and z characters make date and time unparsable, so the count starts at the clock's
    // 17:00 and ends at 19:00.
    QCOMPARE(unreadable.dueTime(), now.addSecs(2 * 3600));
    now = now.addSecs(3600);
    unreadable.setStatusRecord(statusRecord("AN", "2026xx05zz58"));
    // An hour later the same record must still give 19:00, now 18:00 plus one hour; restarting the
    // count would give 20:00.
    QCOMPARE(unreadable.dueTime(), now.addSecs(3600));
}

void TestReminder::settingsReadBackAndRejectNonsense()
{
    DesktopSettings settings;
    settings.closeToTray = true;
    settings.reminderMode = DesktopSettings::ReminderAfterHours;
    settings.reminderTime = QTime(16, 45);
    settings.reminderHours = 7;
    settings.save();
    const DesktopSettings read = DesktopSettings::load();
    QCOMPARE(read.closeToTray, true);
    QCOMPARE(read.reminderMode, int(DesktopSettings::ReminderAfterHours));
    QCOMPARE(read.reminderTime, QTime(16, 45));
    QCOMPARE(read.reminderHours, 7);

    QSettings store;
    // Changes made through one QSettings object are seen at once by others on the same store in
    // the process, so load() below meets these values.
    store.setValue(QStringLiteral("rt750_desktop_reminder_mode"), 9);
    store.setValue(QStringLiteral("rt750_desktop_reminder_time"), QStringLiteral("25:99"));
    store.setValue(QStringLiteral("rt750_desktop_reminder_hours"), QStringLiteral("many"));
    // The expected values come from a default-constructed object, so a changed default needs no
    // change here.
    const DesktopSettings defaults;
    const DesktopSettings fallback = DesktopSettings::load();
    QCOMPARE(fallback.reminderMode, defaults.reminderMode);
    QCOMPARE(fallback.reminderTime, defaults.reminderTime);
    QCOMPARE(fallback.reminderHours, defaults.reminderHours);
    // The unusable values must not stay behind for a later test that loads the settings.
    store.clear();
}

void TestReminder::toolTip_data()
{
    QTest::addColumn<RecordPtr>("record");
    QTest::addColumn<int>("waiting");
    QTest::addColumn<QString>("text");

    // The balance is in hours and hundredths: 195 minutes are 3 hours 15, and 15 of 60 is 25
    // hundredths, hence 03:25.
    QTest::newRow("present") << statusRecord("AN", "202601050758", 195) << 2
                             << QStringLiteral("Anwesend seit 07:58 · Saldo 03:25 · 2 Buchungen warten");
    QTest::newRow("absent, negative") << statusRecord("AB", "202601051700", -90) << 0
                                      << QStringLiteral("Abwesend · Saldo -1:50");
    // 5 minutes are 8.33 hundredths, cut to 08; the minus is kept although the hours are zero.
    QTest::newRow("under an hour") << statusRecord("AB", "202601051700", -5) << 1
                                   << QStringLiteral("Abwesend · Saldo -00:08 · 1 Buchung wartet");
    QTest::newRow("other code") << statusRecord("AM", "202601050930", 0) << 0
                                << QStringLiteral("Status AM · Saldo 00:00");
    // Without a record there is no balance to show, but the waiting count remains.
    QTest::newRow("offline") << RecordPtr() << 3 << QStringLiteral("Offline · 3 Buchungen warten");
}

void TestReminder::toolTip()
{
    QFETCH(RecordPtr, record);
    QFETCH(int, waiting);
    QFETCH(QString, text);
    QCOMPARE(trayToolTip(record, waiting), text);
}

RT750_TEST_MAIN(TestReminder)
#include "tst_reminder.moc"
