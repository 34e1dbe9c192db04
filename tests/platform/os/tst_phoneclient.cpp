/*
 * Checks how a phone client is recognised by the name in its desktop entry. The tests write
 * entries into two folders below the temporary home and point XDG_DATA_HOME and XDG_DATA_DIRS at
 * them, so entries installed on the machine have no influence. Both folders are emptied before
 * each test and each data row, so a lookup sees only what its own row has written.
 */
#include "platform/os/phoneclient.h"
#include "support/testhome.h"

#include <QDir>
#include <QFile>
#include <QtTest>

class TestPhoneClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void findsEntryByName_data();
    void findsEntryByName();
    void looksInEveryDataFolder();

private:
    void writeEntry(const QString& folder, const QString& name, const QByteArray& content);

    QString userData;
    QString systemData;
};

void TestPhoneClient::initTestCase()
{
    userData = rt750test::home().path() + QStringLiteral("/share");
    systemData = rt750test::home().path() + QStringLiteral("/system-share");
    qputenv("XDG_DATA_HOME", QFile::encodeName(userData));
}

void TestPhoneClient::init()
{
    QDir(userData).removeRecursively();
    QDir(systemData).removeRecursively();
    // Set again each time, because looksInEveryDataFolder changes the variable and a later test
    // must not inherit that.
    qputenv("XDG_DATA_DIRS", QFile::encodeName(systemData));
}

void TestPhoneClient::writeEntry(const QString& folder, const QString& name, const QByteArray& content)
{
    // The name may contain a subfolder: for "vendor/netphone.desktop" the folder made is
    // applications/vendor. The destructor closes the file on return, so the content is on disk
    // before the lookup reads it.
    QDir().mkpath(QFileInfo(folder + QLatin1Char('/') + name).absolutePath());
    QFile file(folder + QLatin1Char('/') + name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

void TestPhoneClient::findsEntryByName_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("registered");

    // clang-format off
    QTest::newRow("plain entry") << "netphone.desktop"
        << QByteArray("[Desktop Entry]\nType=Application\nName=NetPhone Client\nExec=np\n") << true;
    // Blanks around the equals sign and at the end of the line do not belong to the name, nor does
    // the carriage return.
    QTest::newRow("blanks and CR LF") << "netphone.desktop"
        << QByteArray("# comment\r\n[Desktop Entry]\r\nName = NetPhone Client \r\n") << true;
    QTest::newRow("in a subfolder") << "vendor/netphone.desktop"
        << QByteArray("[Desktop Entry]\nName=NetPhone Client\n") << true;
    QTest::newRow("localized name only") << "netphone.desktop"
        << QByteArray("[Desktop Entry]\nName=Telefon\nName[de]=NetPhone Client\n") << false;
    // The whole name must match; a name that merely begins with the wanted one does not count.
    QTest::newRow("other name") << "netphone.desktop"
        << QByteArray("[Desktop Entry]\nName=NetPhone Client 2\n") << false;
    QTest::newRow("name in an action group") << "netphone.desktop"
        << QByteArray("[Desktop Entry]\nName=Phone\n[Desktop Action call]\nName=NetPhone Client\n") << false;
    QTest::newRow("hidden (uninstalled)") << "netphone.desktop"
        << QByteArray("[Desktop Entry]\nName=NetPhone Client\nHidden=true\n") << false;
    QTest::newRow("not a desktop file") << "netphone.txt"
        << QByteArray("[Desktop Entry]\nName=NetPhone Client\n") << false;
    QTest::newRow("empty file") << "netphone.desktop" << QByteArray() << false;
    // The length of 8 is given because the data starts with a zero byte: read as a C string it
    // would be empty and repeat the row above.
    QTest::newRow("binary garbage") << "netphone.desktop" << QByteArray("\0\xff\xfe[=\n\n=", 8) << false;
    // clang-format on
}

void TestPhoneClient::findsEntryByName()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(bool, registered);

    writeEntry(userData + QStringLiteral("/applications"), file, content);
    QCOMPARE(osPhoneClientRegistered(QStringLiteral("NetPhone Client")), registered);
}

void TestPhoneClient::looksInEveryDataFolder()
{
    // init has removed both folders, so this also covers data folders that do not exist. An empty
    // name finds nothing either.
    QVERIFY(!osPhoneClientRegistered(QStringLiteral("NetPhone Client")));
    QVERIFY(!osPhoneClientRegistered(QString()));

    const QString second = systemData + QStringLiteral("/second");
    // The variable lists two folders separated by a colon. The first is never created and the
    // entry lies in the second, so the search must go on past a missing folder.
    qputenv("XDG_DATA_DIRS", QFile::encodeName(systemData + QStringLiteral("/first:") + second));
    writeEntry(second + QStringLiteral("/applications"),
               QStringLiteral("np.desktop"),
               "[Desktop Entry]\nName=NetPhone Client\n");
    QVERIFY(osPhoneClientRegistered(QStringLiteral("NetPhone Client")));
}

// As the test class is declared here and not in a header, its moc code is included below it.
RT750_TEST_MAIN(TestPhoneClient)
#include "tst_phoneclient.moc"
