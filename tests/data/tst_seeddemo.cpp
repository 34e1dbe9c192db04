/*
 * Runs the demo seeding tool as a separate process on a prepared store and checks that it leaves
 * the user's data as it was. Each row writes the store, starts the tool with port 4711, waits for
 * it to end and then reads settings and profiles back in the test process. The order matters: the
 * store has to be complete before the tool starts, and the record in memory is reset before it is
 * loaded again.
 */
#include "data/profiledata.h"
#include "data/profiledatapersistence.h"
#include "data/settingspersistence.h"
#include "storefixture.h"
#include "support/settingsdescription.h"

#include <QProcess>

using namespace storefixture;

namespace {

// Position service on, distance 250, interval 60000, language 2, timeout 15, host "ntp.local".
// clang-format off
const QByteArray kUserRecord = QByteArray::fromHex(
    "00000000" "01" "000000fa" "0000ea60" "00000002" "0000000f"
    "00000012" "006e00740070002e006c006f00630061006c");
// clang-format on

Profile userProfile()
{
    Profile p;
    p.kind = Profile::KindEnterprise;
    p.name = QStringLiteral("Firma");
    p.host = QStringLiteral("tev.example");
    p.port = 4100;
    return p;
}

// Each profile is copied into a shared pointer, so the caller's list stays untouched. The stream
// version is Qt_4_0 because QSettings decodes "@Variant(...)" values with that version.
QByteArray profileBytes(const QList<Profile>& profiles)
{
    ProfileDataPersistence value;
    for (const Profile& p : profiles)
        value.profiles.append(QSharedPointer<Profile>::create(p));
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_0);
    out << value;
    return bytes;
}

} // namespace

// The demo seeding tool runs before every demo start, in the user's own home.
class TestSeedDemo : public QObject
{
    Q_OBJECT

private:
    static QString toolPath()
    {
        return qEnvironmentVariable("RT750_BUILD_DIR") + QStringLiteral("/tools/rt750-seed-demo");
    }

private slots:
    void initTestCase()
    {
        // Reading a custom type back from a variant needs its name and stream operators
        // registered, so this comes before the first access to the store.
        registerPersistenceTypes();
        startLog();
        QVERIFY2(QFileInfo(toolPath()).isExecutable(), qPrintable(toolPath() + QStringLiteral(" is not built")));
    }
    void cleanupTestCase() { stopLog(); }

    void keepsStoredSettingsAndProfiles_data()
    {
        QTest::addColumn<bool>("withProfiles");
        QTest::newRow("profiles stored") << true;
        QTest::newRow("no profiles yet") << false;
    }
    void keepsStoredSettingsAndProfiles()
    {
        QFETCH(bool, withProfiles);
        Entries entries{{"rt750_settings", customVariant("SettingsPersistence", kUserRecord)}};
        if (withProfiles) {
            entries.append(
                {"ProfileDataPersistence", customVariant("ProfileDataPersistence", profileBytes({userProfile()}))});
            entries.append(qMakePair(QByteArray("ProfileDataPersistenceIndex"), QByteArray("0")));
        }
        writeStore(entries);

        QProcess tool;
        // With both channels merged, the message of the exit code check also holds what the tool
        // wrote to stderr.
        tool.setProcessChannelMode(QProcess::MergedChannels);
        tool.start(toolPath(), {QStringLiteral("--port"), QStringLiteral("4711")});
        QVERIFY(tool.waitForFinished(30000));
        QVERIFY2(tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0, tool.readAll().constData());

        touchStore();
        // Without the reset, values left in memory could pass for loaded ones.
        settingsRecord() = SettingsRecord();
        loadSettings();
        SettingsRecord user;
        user.gpsEnabled = true;
        user.gpsDistance = 250;
        user.gpsInterval = 60000;
        user.languageActive = 2;
        user.serverTimeout = 15;
        user.ntpServer = QStringLiteral("ntp.local");
        QCOMPARE(rt750test::describeSettings(settingsRecord()), rt750test::describeSettings(user));

        ProfileData profiles(nullptr);
        // One profile is expected in both rows: a stored "Firma" gets no demo profile beside it,
        // and an empty list gains "Demo" with the port from the command line.
        QCOMPARE(profiles.count(), 1);
        QVERIFY(profiles.current());
        if (withProfiles) {
            QCOMPARE(toString(*profiles.current()), toString(userProfile()));
        } else {
            QCOMPARE(profiles.current()->name, QStringLiteral("Demo"));
            QCOMPARE(profiles.current()->port, 4711);
        }
    }
};

RT750_TEST_MAIN(TestSeedDemo)
#include "tst_seeddemo.moc"
