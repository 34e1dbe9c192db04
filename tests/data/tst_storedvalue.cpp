/*
 * Damages stored values one at a time and checks that reading drops the bad one, logs it, keeps
 * its neighbours and leaves the store writable. The settings, the profiles and the readStored
 * functions all draw on the same file, so one undecodable value would otherwise hit each of them.
 * Tests write the raw text of the store, note the size of the log, read, and then look at results,
 * log lines and files on disk. Copies of damaged stores are deleted before each test, as their
 * number is checked.
 */
#include "data/deviceidentity.h"
#include "data/profiledata.h"
#include "data/profiledatapersistence.h"
#include "data/settingspersistence.h"
#include "data/storedvalue.h"
#include "storefixture.h"

#include <QDir>

using namespace storefixture;

namespace {

// Qt's own list loader reserves what the count claims and throws std::bad_alloc.
const QByteArray kHugeStringList = "@Variant(\\0\\0\\0\\xb\\x7f\\xff\\xff\\xff)";

// One good value under every key of the store, as the program writes them.
Entries goodStore()
{
    // The values are chosen to differ from what a failed read gives: the timeout 0x17 is 23 while
    // the default is 10, and there is one profile instead of none. The list key is spelled as it
    // stands in the file, with the colon escaped as %3A.
    const QByteArray profile = QByteArray::fromHex("00000066 00000001 0000 0000000a 00001004 00000000 00000000 00000000"
                                                   "00000001 00000000 00000000 00000000 00000002 0068 00000002 0050"
                                                   "ffffffff 00000000");
    return {
        {"rt750_settings",
         customVariant("SettingsPersistence",
                       QByteArray::fromHex("00000000 00 000003e8 00007530 00000000 00000017 00000002 0078"))},
        {"ProfileDataPersistence", customVariant("ProfileDataPersistence", profile)},
        {"ProfileDataPersistenceIndex", "0"},
        {"rt750_buchung_rq", "queue"},
        {"rt750_device_id", "0123456789abcdef"},
        {"rt750_tevak_listh%3A4100", "QUJD"},
        {"rt750_ansicht", "1"},
        {"libqt_ritablewidget_zoom", "1.25"},
        {"rt750_identity_salt", "SALT"},
    };
}

// Matches files beside the store whose name is the store's own plus ".damaged-" and any ending.
// Returns bare names, without the directory.
QStringList damagedCopies()
{
    const QFileInfo store(rt750test::home().settingsFile());
    return store.dir().entryList({store.fileName() + QStringLiteral(".damaged-*")}, QDir::Files);
}

// Joins each name with the store's directory again, since damagedCopies() returns no paths.
void removeDamagedCopies()
{
    const QFileInfo store(rt750test::home().settingsFile());
    for (const QString& name : damagedCopies())
        QFile::remove(store.dir().filePath(name));
}

} // namespace

class TestStoredValue : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        registerPersistenceTypes();
        startLog();
    }
    void cleanupTestCase() { stopLog(); }
    // Runs before each data row too, so a row finds only the copy it caused itself.
    void init() { removeDamagedCopies(); }

    void damagedValueIsDroppedAndTheRestKept_data()
    {
        QTest::addColumn<QByteArray>("key");
        // Rows come from goodStore(), so a key added there is tested without further work here.
        for (const auto& entry : goodStore())
            QTest::newRow(entry.first.constData()) << entry.first;
    }
    void damagedValueIsDroppedAndTheRestKept()
    {
        QFETCH(QByteArray, key);
        Entries entries = goodStore();
        for (auto& entry : entries) {
            if (entry.first == key)
                entry.second = kHugeStringList;
        }
        writeStore(entries);
        // Read before the first load, because loading rewrites the file; the copy is compared with
        // this text below.
        const QByteArray damaged = storeText();
        const qint64 before = logSize();

        // The record outlives a row. Without the reset, the 23 loaded by the row before could hide
        // a failed load.
        settingsRecord() = SettingsRecord();
        loadSettings();
        ProfileData profiles(nullptr);

        const QStringList log = logLinesSince(before);
        QVERIFY2(hasErrorLine(log, QString::fromLatin1(key)), qPrintable(log.join(QLatin1Char('\n'))));
        // With its own value damaged the record falls back to the default 10; damage under another
        // key must leave the stored 23.
        QCOMPARE(settingsRecord().serverTimeout, key == "rt750_settings" ? 10 : 23);
        QCOMPARE(profiles.count(), key == "ProfileDataPersistence" ? 0 : 1);

        QSettings settings;
        for (const auto& entry : goodStore()) {
            // QSettings takes keys unescaped, so the %3A of the file is a plain colon here.
            const QString name = entry.first == "rt750_tevak_listh%3A4100" ? QStringLiteral("rt750_tevak_listh:4100")
                                                                           : QString::fromLatin1(entry.first);
            // Exactly the damaged key is gone. One more missing key would mean that mending threw
            // away good values.
            QCOMPARE(containsStoredValue(settings, name), entry.first != key);
        }
        // In the row that damages the device id there is no stored id left to compare with.
        if (key != "rt750_device_id")
            QCOMPARE(storedDeviceId(), QStringLiteral("0123456789abcdef"));

        // The original is kept beside the store.
        const QStringList copies = damagedCopies();
        // One copy only, though settings and profiles were both loaded after the damage.
        QCOMPARE(copies.size(), 1);
        QFile copy(QFileInfo(rt750test::home().settingsFile()).dir().filePath(copies.first()));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        // Byte for byte the text from before the load, so the dropped value can still be found in
        // it.
        QCOMPARE(copy.readAll(), damaged);

        // Writing works again.
        settings.setValue(QStringLiteral("probe"), 5);
        // Forces the write now, so that status() and the file tell whether it worked.
        settings.sync();
        QCOMPARE(settings.status(), QSettings::NoError);
        QVERIFY(storeText().contains("probe=5"));
    }

    // QSettings also reads the organisation's file; damage there stops every read alike.
    void damagedOrganisationFileIsMended()
    {
        writeStore({{"rt750_device_id", "0123456789abcdef"}});
        const QString orgFile = rt750test::home().configPath() + QStringLiteral("/risw.conf");
        {
            QFile file(orgFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[General]\nshared=@Variant(\\0\\0\\0\\xb\\x7f\\xff\\xff\\xff)\nkept=1\n");
        }
        // The id is in the program's own file, which is intact, but the read must get past the
        // damaged second file first.
        QCOMPARE(storedDeviceId(), QStringLiteral("0123456789abcdef"));
        {
            QSettings settings;
            // "kept" stands only in the organisation's file. Finding it shows that mending removed
            // the bad entry and not the whole file.
            QCOMPARE(readStoredInt(settings, QStringLiteral("kept"), 0), 1);
            settings.setValue(QStringLiteral("probe"), 6);
        }
        // New values go to the program's own file; the block above has ended, so they are on disk
        // by now.
        QVERIFY(storeText().contains("probe=6"));
        // Later tests would read this file as well, since it is a fallback for each QSettings
        // object here.
        QFile::remove(orgFile);
    }

    void valueOfAnotherTypeIsAbsent_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("type");
        QTest::addColumn<QVariant>("expected");
        // clang-format off
        QTest::newRow("text as text")        << QByteArray("abc") << int(QMetaType::QString) << QVariant(QStringLiteral("abc"));
        // An INI file holds text, so "12" arrives as a string and is converted to the requested
        // type.
        QTest::newRow("number as int")       << QByteArray("12")  << int(QMetaType::Int)     << QVariant(12);
        // A value that decodes well is still refused when it can't serve as the requested type:
        // the caller gets an invalid QVariant, not an empty string.
        QTest::newRow("profiles as text")    << customVariant("ProfileDataPersistence", {}) << int(QMetaType::QString) << QVariant();
        QTest::newRow("unknown type")        << customVariant("NoSuchType", "\x01") << int(QMetaType::UnknownType) << QVariant();
        QTest::newRow("variant cut short")   << QByteArray("@Variant(\\0\\0)") << int(QMetaType::QString) << QVariant();
        // The reverse case: plain text where a profile list is requested.
        QTest::newRow("text as profiles")    << QByteArray("abc") << qMetaTypeId<ProfileDataPersistence>() << QVariant();
        // clang-format on
    }
    void valueOfAnotherTypeIsAbsent()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, type);
        QFETCH(QVariant, expected);
        writeStore({{"k", value}});
        const qint64 before = logSize();
        QSettings settings;
        const QVariant read = readStoredValue(settings, QStringLiteral("k"), type);
        QCOMPARE(read, expected);
        // An error line is expected exactly when nothing usable was returned, so a successful
        // conversion such as "12" to 12 must stay silent.
        QCOMPARE(hasErrorLine(logLinesSince(before), QStringLiteral("k")), !expected.isValid());
    }

    void absentValueIsNotLogged()
    {
        writeStore({});
        const qint64 before = logSize();
        QSettings settings;
        // An invalid QVariant stands for "absent"; the int and string readers turn it into the
        // caller's default, here 7 and "d".
        QVERIFY(!readStoredValue(settings, QStringLiteral("missing")).isValid());
        QCOMPARE(readStoredInt(settings, QStringLiteral("missing"), 7), 7);
        QCOMPARE(readStoredString(settings, QStringLiteral("missing"), QStringLiteral("d")), QStringLiteral("d"));
        // A missing key is normal on a first run, so not a single line may be logged.
        QVERIFY(logLinesSince(before).isEmpty());
    }
};

RT750_TEST_MAIN(TestStoredValue)
#include "tst_storedvalue.moc"
