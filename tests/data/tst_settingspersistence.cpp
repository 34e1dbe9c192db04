/*
 * Pins down how the settings record travels between the shared settingsRecord(), the bytes under
 * "rt750_settings" and the file on disk. Tests write raw bytes and load them, or fill the record,
 * save it and load it again. All of them work on the one process-wide record, so init() resets it
 * before each test and data row. Two tests start this program again to run a single test function,
 * since a process that has already loaded the record can't show how a new one behaves.
 */
#include "data/settingskeys.h"
#include "data/settingspersistence.h"
#include "storefixture.h"
#include "support/settingsdescription.h"

#include <QBuffer>

using namespace storefixture;

namespace {

// The payload is the bare stream of the record; customVariant() wraps it under the type name that
// the loader looks up.
QByteArray storedRecord(const QByteArray& payload)
{
    return customVariant("SettingsPersistence", payload);
}

// The store then holds this one key, so nothing from an earlier test takes part in the load.
void writeRecord(const QByteArray& payload)
{
    writeStore({{"rt750_settings", storedRecord(payload)}});
}

// gpsEnabled, distance 250, interval 60000, language 2, timeout 15, host "ntp.€".
// clang-format off
const QByteArray kFullRecord = QByteArray::fromHex(
    "00000000"                     // version
    "01"                           // gpsEnabled
    "000000fa"                     // gpsDistance
    "0000ea60"                     // gpsInterval
    "00000002"                     // languageActive
    "0000000f"                     // serverTimeout
    "0000000a" "006e00740070002e20ac"); // ntpServer
// clang-format on

SettingsRecord fullRecord()
{
    // The same values as kFullRecord. The two must change together, because tests compare one
    // against the other in both directions. The euro sign makes sure that the host is kept as
    // UTF-16 and not cut to Latin-1.
    SettingsRecord r;
    r.gpsEnabled = true;
    r.gpsDistance = 250;
    r.gpsInterval = 60000;
    r.languageActive = 2;
    r.serverTimeout = 15;
    r.ntpServer = QStringLiteral("ntp.\u20ac");
    return r;
}

// The arguments follow the order of the fields in the stream, without the version.
SettingsRecord record(bool gps, int distance, int interval, int language, int timeout, const QString& host)
{
    SettingsRecord r;
    r.gpsEnabled = gps;
    r.gpsDistance = distance;
    r.gpsInterval = interval;
    r.languageActive = language;
    r.serverTimeout = timeout;
    r.ntpServer = host;
    return r;
}

} // namespace

// Lets a SettingsRecord be a column of the test data, which QFETCH takes out of a QVariant.
Q_DECLARE_METATYPE(SettingsRecord)

class TestSettingsPersistence : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Has to precede the first load, which finds the stream operators by the stored type name.
        registerPersistenceTypes();
        startLog();
    }
    void cleanupTestCase() { stopLog(); }
    void init() { settingsRecord() = SettingsRecord(); }

    void firstRunKeepsDefaults()
    {
        writeStore({});
        loadSettings();
        // The defaults of an empty store: position service off, distance 1000, interval 30000,
        // language 0, timeout 10 and the default time server.
        QCOMPARE(rt750test::describeSettings(settingsRecord()),
                 rt750test::describeSettings(record(false, 1000, 30000, 0, 10, defaultNtpServer())));
        QVERIFY(!defaultNtpServer().isEmpty());
    }

    // Streaming out gives what was last saved, not changes made since: the store writes
    // every value it holds again whenever another key is written.
    void saveWritesTheLayout()
    {
        settingsRecord() = fullRecord();
        saveSettings();
        // Changed after the save on purpose: the bytes must still carry 15 (0000000f), not 99.
        settingsRecord().serverTimeout = 99;
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_4_0);
        // The streamed object is a fresh one that was given no values here, so what comes out
        // stems from the state that saveSettings() left behind.
        out << SettingsPersistence();
        QCOMPARE(bytes.toHex(), kFullRecord.toHex());
    }

    void loadReadsStoredRecord_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<SettingsRecord>("expected");
        const QString pool = defaultNtpServer();
        // clang-format off
        QTest::newRow("full record") << kFullRecord << fullRecord();
        // A timeout of 0 becomes 10 when a host is stored. Distance 0x64 is 100, interval 0xc8 is
        // 200, and the host's length of 2 bytes is one UTF-16 character, "h".
        QTest::newRow("zero timeout, host set")
            << QByteArray::fromHex("00000000 00 00000064 000000c8 00000000 00000000 00000002 0068")
            << record(false, 100, 200, 0, 10, QStringLiteral("h"));
        // fffffffe is -2 as a signed number; it is replaced by 10 just like 0.
        QTest::newRow("negative timeout, host set")
            << QByteArray::fromHex("00000000 00 00000064 000000c8 00000000 fffffffe 00000002 0068")
            << record(false, 100, 200, 0, 10, QStringLiteral("h"));
        // Without a stored host the timeout of 0 stays and the default server is filled in.
        // Version 7 is read like version 0.
        QTest::newRow("zero timeout, empty host")
            << QByteArray::fromHex("00000007 01 00000064 000000c8 00000002 00000000 00000000")
            << record(true, 100, 200, 2, 0, pool);
        // QDataStream writes a null string as length ffffffff; it is treated like an empty one,
        // and the positive timeout is kept.
        QTest::newRow("null host")
            << QByteArray::fromHex("00000000 00 00000064 000000c8 00000000 00000005 ffffffff")
            << record(false, 100, 200, 0, 5, pool);
        // Fields missing at the end come out as 0, not as the defaults 1000 and 30000, because the
        // record itself was recognised.
        QTest::newRow("cut after the position flag")
            << QByteArray::fromHex("00000000 01")
            << record(true, 0, 0, 0, 0, pool);
        // The length promises 10 bytes but 2 follow, so the host is given up as a whole instead of
        // being kept as "h".
        QTest::newRow("host cut short")
            << QByteArray::fromHex("00000000 00 00000064 000000c8 00000000 00000005 0000000a 0068")
            << record(false, 100, 200, 0, 5, pool);
        // A value of the right type with no bytes still counts as a record: numbers are 0 and the
        // timeout isn't raised to 10, since no host was stored.
        QTest::newRow("empty value")
            << QByteArray()
            << record(false, 0, 0, 0, 0, pool);
        // A UTF-16 string can't have 3 bytes, so the stream fails there. The fields read earlier
        // must remain valid.
        QTest::newRow("odd host length keeps the fields before it")
            << QByteArray::fromHex("00000000 01 00000064 000000c8 00000002 00000005 00000003 006800")
            << record(true, 100, 200, 2, 5, pool);
        // clang-format on
    }
    void loadReadsStoredRecord()
    {
        QFETCH(QByteArray, payload);
        QFETCH(SettingsRecord, expected);
        writeRecord(payload);
        loadSettings();
        QCOMPARE(rt750test::describeSettings(settingsRecord()), rt750test::describeSettings(expected));
    }

    void unreadableRecordKeepsDefaults_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("logged");
        // clang-format off
        QTest::newRow("plain text") << QByteArray("hello") << true;
        QTest::newRow("number") << QByteArray("42") << true;
        QTest::newRow("unknown type") << customVariant("NoSuchType", QByteArray::fromHex("00000000")) << true;
        QTest::newRow("list claiming 2^31 entries")
            << QByteArray("@Variant(\\0\\0\\0\\xb\\x7f\\xff\\xff\\xff)") << true;
        // clang-format on
    }
    void unreadableRecordKeepsDefaults()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, logged);
        // Taken before the store is written, so that a message logged at any later step is
        // counted.
        const qint64 before = logSize();
        writeStore({{"rt750_settings", value}});
        // 33 is neither the default 10 nor a value in the store, so finding it again proves that
        // the load left the field alone.
        settingsRecord().serverTimeout = 33;
        loadSettings();
        QCOMPARE(settingsRecord().serverTimeout, 33);
        // The host is still set to the default server, although no record could be read.
        QCOMPARE(settingsRecord().ntpServer, defaultNtpServer());
        QCOMPARE(hasErrorLine(logLinesSince(before), QStringLiteral("rt750_settings")), logged);
    }

    // Loading and saving repair differently. The stored timeout 0 with an empty host is loaded as
    // 0, and only saveSettings() raises it to 10, in the shared record too.
    void saveRepairsTimeoutAndRoundTrips()
    {
        writeRecord(QByteArray::fromHex("00000000 00 00000064 000000c8 00000000 00000000 00000000"));
        loadSettings();
        QCOMPARE(settingsRecord().serverTimeout, 0);
        saveSettings();
        QCOMPARE(settingsRecord().serverTimeout, 10);

        settingsRecord() = fullRecord();
        saveSettings();
        // Clears the record so that the comparison below can only succeed with values from the
        // store.
        settingsRecord() = SettingsRecord();
        touchStore();
        loadSettings();
        QCOMPARE(rt750test::describeSettings(settingsRecord()), rt750test::describeSettings(fullRecord()));
    }

    // A fresh process reads what this one wrote.
    void storeIsReadByNextRun()
    {
        settingsRecord() = fullRecord();
        saveSettings();
        QString output;
        QCOMPARE(runInFreshProcess(QStringLiteral("readStoreOfEarlierRun"), &output), 0);
        // A skipped test also ends with exit code 0, so the output has to show that the function
        // really ran and passed.
        QVERIFY2(output.contains(QLatin1String("PASS   : TestSettingsPersistence::readStoreOfEarlierRun")),
                 qPrintable(output));
    }
    void readStoreOfEarlierRun()
    {
        // Being a test slot, this also runs in the normal pass, where no earlier run has left a
        // store and it is skipped.
        if (!takeStoreOfEarlierRun())
            QSKIP("runs only in the process that storeIsReadByNextRun starts");
        loadSettings();
        QCOMPARE(rt750test::describeSettings(settingsRecord()), rt750test::describeSettings(fullRecord()));
    }

    // A process that never loads the record (a tool, a test) writes other keys and even
    // calls saveSettings: the stored record stays as it was.
    void unloadedRecordNeverReplacesTheStoredOne()
    {
        writeRecord(kFullRecord);
        QString output;
        QCOMPARE(runInFreshProcess(QStringLiteral("writeOtherKeysWithoutLoading"), &output), 0);
        QVERIFY2(output.contains(QLatin1String("PASS   : TestSettingsPersistence::writeOtherKeysWithoutLoading")),
                 qPrintable(output));
    }
    // Runs in the process started above and checks the store itself; the parent looks only at exit
    // code and output.
    void writeOtherKeysWithoutLoading()
    {
        if (!takeStoreOfEarlierRun())
            QSKIP("runs only in the process that unloadedRecordNeverReplacesTheStoredOne starts");
        {
            // The block ends the life of the QSettings object, which writes the new key to the
            // file before saveSettings() is called.
            QSettings settings;
            settings.setValue(QStringLiteral("rt750_device_id"), QStringLiteral("0123456789abcdef"));
        }
        const qint64 before = logSize();
        saveSettings();
        // Saving without a prior load is refused with an error line that names the key.
        QVERIFY(hasErrorLine(logLinesSince(before), QStringLiteral("rt750_settings")));
        touchStore();
        loadSettings();
        QCOMPARE(rt750test::describeSettings(settingsRecord()), rt750test::describeSettings(fullRecord()));
    }

    // QSettings decodes the whole store again whenever it rereads the file; changes not
    // yet saved must survive that.
    void rereadingTheStoreKeepsUnsavedChanges()
    {
        writeRecord(kFullRecord);
        loadSettings();
        settingsRecord().serverTimeout = 42;
        touchStore();
        {
            // The value is of no interest; asking for it on a new QSettings object after the touch
            // makes the store be read and decoded again.
            QSettings settings;
            settings.value(QStringLiteral("rt750_device_id"));
        }
        // If decoding wrote straight into the shared record, the stored 15 would replace the 42
        // here.
        QCOMPARE(settingsRecord().serverTimeout, 42);
    }
};

RT750_TEST_MAIN(TestSettingsPersistence)
#include "tst_settingspersistence.moc"
