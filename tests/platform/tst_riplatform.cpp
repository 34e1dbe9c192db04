#include "core/catalogids.h"
#include "core/protocollog.h"
#include "core/textcatalog.h"
#include "data/deviceidentity.h"
#include "data/settingspersistence.h"
#include "platform/gpsmanager.h"
#include "platform/ridesktopplatform.h"
#include "support/sntpresponder.h"
#include "support/testhome.h"
#include "support/testplatform.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QtTest>

#include <memory>

using rt750test::TestPlatform;

namespace {

// The three texts are compared with the end of a log line character for character, so a change of
// spelling or spacing in the platform must be repeated here.
const QString kPortLine = QStringLiteral("Ein Port < 1000 im Profil ist nicht gültig");
const QString kHostLine = QStringLiteral("Programmierer hat scheinbar vergessen den Servernamen zu setzen");
const QString kNotInstalledLine = QStringLiteral("NetPhone Client ist nicht installiert(kann Anruf nicht tätigen)");

// The size defaults to one full block; tests pass 10 or 3000 to get records that are too short or
// too long.
RecordPtr filledRecord(char byte, int size = kButtonListRecordSize)
{
    return RecordPtr(new QByteArray(size, byte));
}

void writeFile(const QString& path, const QByteArray& content)
{
    // QFile does not create missing parent folders, so without this step the open below would fail
    // in a fresh home.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failure here marks the test as failed but returns from this helper alone; the calling test
    // goes on.
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    file.write(content);
}

// Records the events that got past every event filter of the platform.
class ObservedPlatform : public RiDesktopPlatform
{
public:
    // Event types in order of arrival, so that a test can compare the sequence as well as the
    // content.
    QList<int> received;

protected:
    // Qt asks the installed event filters before it calls event(), so an entry in the list proves
    // that no filter held the event back. Other event types are left out because they would
    // disturb the exact comparison.
    bool event(QEvent* e) override
    {
        if (e->type() >= QEvent::User || e->type() == QEvent::PaletteChange)
            received.append(e->type());
        return RiDesktopPlatform::event(e);
    }
};

// The platform as it ships, asking a time server on loopback.
class LoopbackNtpPlatform : public RiDesktopPlatform
{
public:
    // The time limits are the shared constants and not shorter test values, so the elapsed time
    // measured with this class reflects them.
    explicit LoopbackNtpPlatform(quint16 port) { setNtpTarget(port, kNtpConnectTimeoutMs, kNtpReplyTimeoutMs); }
};

} // namespace

class TestRiPlatform : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void constructionResetsPositionState();
    void eventFilterPassesEverythingOn();
    void newApplicationPaletteBringsTheThemeStyleSheet();
    void initializeSetsFoldersAndUpdateAddress();
    void initializeLogsWhenFilesFolderCannotBeMade();

    void storeButtonListsWritesBase64UnderServerKey();
    void storeButtonListsRefusesBadServer_data();
    void storeButtonListsRefusesBadServer();
    void storeButtonListsWithEmptyListKeepsStoredValue();
    void storeButtonListsWritesEveryRecordAsOneBlock();
    void loadButtonListsNeedsHostAndPort_data();
    void loadButtonListsNeedsHostAndPort();
    void loadButtonListsTakesCompleteBlocksAndAppends();

    void setGpsOptionsSavesAtOnce();

    void firstStartStoresZeroIdentityAndAsks();
    void acceptedDialogStoresDerivedIdentity();
    void storedIdentityAsksOnlyWhenForced();
    void forcedDialogCancelledKeepsIdentity();
    void emptyPinStoresZeroIdentityAndAsksAgain();
    void emptyStoredIdentityIsReplacedAtOnce();

    void silentTimeServerIsAskedOnceWithinItsLimit();

    void dialNumberWithoutPhoneClientOnlyLogs();
    void dialNumberHandsNumberToPhoneClient();
    void dialNumberWithoutFocusedWidget();
    void numberToDial_data();
    void numberToDial();

private:
    QStringList newLogLines() const;
    int countLogLines(char level, const QString& text) const;
    void installPhoneClient(bool installed);
    QString settingsFileText() const;

    // Built anew by init(), so nothing kept in the object carries over to the next test. It can be
    // null in cleanup() when a test has dropped it.
    std::unique_ptr<TestPlatform> platform;
    // Size of the log in bytes when the test began; newLogLines() starts reading there.
    qint64 logOffset = 0;
    // Lies below the folder set as XDG_DATA_HOME, so that an entry written by installPhoneClient()
    // is found by the desktop entry lookup.
    QString applicationsFolder;
};

void TestRiPlatform::initTestCase()
{
    // Desktop entries are looked up in the temporary home only, never in the machine's.
    const QString home = rt750test::home().path();
    qputenv("XDG_DATA_HOME", QFile::encodeName(home + QStringLiteral("/share")));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(home + QStringLiteral("/system-share")));
    applicationsFolder = home + QStringLiteral("/share/applications");
    registerPersistenceTypes();
    QVERIFY(loadCatalogs());
    startLog();
    QVERIFY(QFile::exists(logFilePath()));
}

void TestRiPlatform::init()
{
    // Settings live in two places, the file and the global record in memory. Resetting just one
    // would let values of an earlier test through.
    QFile::remove(rt750test::home().settingsFile());
    settingsRecord() = SettingsRecord();
    installPhoneClient(false);
    // Taken before the platform is built, so lines logged by its constructor already count for the
    // coming test.
    logOffset = QFileInfo(logFilePath()).size();
    platform = std::make_unique<TestPlatform>();
}

void TestRiPlatform::cleanup()
{
    if (platform) {
        // A question without a scripted answer fails the test here, even if its own checks passed.
        // This is how tests that script nothing also prove that nothing was asked.
        QCOMPARE(platform->unscriptedAsks, 0);
        QVERIFY2(platform->scriptUsedUp(), "a scripted answer was not asked for");
    }
    // If a check above fails, this line is not reached; init() then replaces the old platform by
    // assignment.
    platform.reset();
}

// Gives the lines added since init(), without empty ones. An unreadable log gives an empty list.
QStringList TestRiPlatform::newLogLines() const
{
    QFile file(logFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // With an offset of 1200 and a file of 1300 bytes, just the last 100 bytes are read.
    file.seek(logOffset);
    return QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

int TestRiPlatform::countLogLines(char level, const QString& text) const
{
    int count = 0;
    for (const QString& line : newLogLines()) {
        // The level must open the line and the text must close it; whatever stands between them is
        // ignored. The blank before the text keeps a longer word with the same ending from
        // matching.
        if (line.startsWith(QString(QLatin1Char(level)) + QLatin1Char(' ')) && line.endsWith(QLatin1Char(' ') + text))
            ++count;
    }
    return count;
}

// A desktop entry alone stands for an installed client; no program is put in place. Removing an
// entry that does not exist does no harm, so init() can call this without a check.
void TestRiPlatform::installPhoneClient(bool installed)
{
    const QString path = applicationsFolder + QStringLiteral("/netphone.desktop");
    if (installed)
        writeFile(path, "[Desktop Entry]\nType=Application\nName=NetPhone Client\nExec=netphone\n");
    else
        QFile::remove(path);
}

// Reads the file past QSettings, which shows what is really on disk. Values still pending in a
// QSettings object appear after a sync().
QString TestRiPlatform::settingsFileText() const
{
    QFile file(rt750test::home().settingsFile());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

void TestRiPlatform::constructionResetsPositionState()
{
    // The fixture's platform is dropped first, and the stale state 4 is set after that, so the
    // zero found below can come from the new platform alone.
    platform.reset();
    GPSManager::instance()->positionState = 4;
    RiDesktopPlatform fresh;
    QCOMPARE(fresh.positionState(), 0);
    QCOMPARE(GPSManager::instance()->positionState, 0);
    QCOMPARE(fresh.localFileTime().toMSecsSinceEpoch(), qint64(0));
    QCOMPARE(fresh.serverFileTime().toMSecsSinceEpoch(), qint64(0));
    QVERIFY(!fresh.parent());
}

void TestRiPlatform::eventFilterPassesEverythingOn()
{
    ObservedPlatform observed;
    // The main window watches the platform the same way to receive what it posts to itself.
    QObject window;
    QList<int> seenByWindow;
    struct Watcher : QObject
    {
        QList<int>* seen;
        bool eventFilter(QObject*, QEvent* e) override
        {
            // PaletteChange lies below QEvent::User, so the watcher's list holds the four posted
            // types and not the palette event.
            if (e->type() >= QEvent::User)
                seen->append(e->type());
            return false;
        }
    } watcher;
    watcher.seen = &seenByWindow;
    // Qt asks the filter installed last first. The watcher therefore sees an event before a filter
    // the platform put on itself while being built, and returning false hands the event on to it.
    observed.installEventFilter(&watcher);

    const QList<int> types{1005, 1070, 1071, 1072};
    // Posted events must be on the heap because the queue takes them over and deletes them.
    // sendEvent() does not, so the palette event below can live on the stack.
    for (int type : types)
        QCoreApplication::postEvent(&observed, new QEvent(QEvent::Type(type)));
    QEvent paletteChange(QEvent::PaletteChange);
    QCoreApplication::sendEvent(&observed, &paletteChange);
    QCoreApplication::sendPostedEvents(&observed);

    QCOMPARE(seenByWindow, types);
    // The palette event comes first although it was created last: sendEvent() delivers at once,
    // while the four posted events wait for sendPostedEvents().
    QCOMPARE(observed.received, QList<int>({QEvent::PaletteChange, 1005, 1070, 1071, 1072}));
}

void TestRiPlatform::newApplicationPaletteBringsTheThemeStyleSheet()
{
    RiDesktopPlatform fresh;
    // Emptied first, so a style sheet found below must have been set in answer to the palette
    // change.
    qApp->setStyleSheet(QString());
    QPalette changed = QApplication::palette();
    // The new colour has to differ from the current one, because setting an equal palette would
    // not count as a change. If the window colour is already red, blue is used.
    changed.setColor(QPalette::Window, changed.color(QPalette::Window) == Qt::red ? Qt::blue : Qt::red);
    QApplication::setPalette(changed);
    QVERIFY(!qApp->styleSheet().isEmpty());
    QCOMPARE(qApp->styleSheet(), fresh.styleSheetText(themeStyleSheetName(darkTheme())));
}

void TestRiPlatform::initializeSetsFoldersAndUpdateAddress()
{
    // A folder left by an earlier run would make the check for its creation pointless.
    QDir(QDir::homePath() + QStringLiteral("/RT750/files")).removeRecursively();
    platform->initialize();
    QCOMPARE(platform->homeFolder(), QDir::homePath() + QStringLiteral("/RT750"));
#ifdef Q_OS_WIN
    const int updateEntry = kPtxWindowsProgramUrl;
#else
    const int updateEntry = kPtxProgramFileUrl; // the program file without extension
#endif
    // Without this check the comparison below could succeed with the same placeholder text on both
    // sides.
    QVERIFY(!ptxFirst(updateEntry).startsWith(QStringLiteral("Ptx id")));
    QCOMPARE(platform->updateUrl(), ptxFirst(updateEntry));
    QVERIFY(QFileInfo(platform->homeFolder() + QStringLiteral("/files")).isDir());
    // A second run finds the folder and leaves it as it is.
    writeFile(platform->homeFolder() + QStringLiteral("/files/kept.bin"), "x");
    platform->initialize();
    QVERIFY(QFile::exists(platform->homeFolder() + QStringLiteral("/files/kept.bin")));
}

void TestRiPlatform::initializeLogsWhenFilesFolderCannotBeMade()
{
    const QString files = QDir::homePath() + QStringLiteral("/RT750/files");
    QDir(files).removeRecursively();
    // A plain file at the folder's path makes creating the folder fail. The helper still creates
    // the RT750 folder above it.
    writeFile(files, "not a folder");
    platform->initialize();
    QCOMPARE(countLogLines('F', QStringLiteral("Ordner kann nicht angelegt werden: ") + files), 1);
    // init() does not tidy this folder, so the blocking file has to go before another test calls
    // initialize().
    QFile::remove(files);
}

void TestRiPlatform::storeButtonListsWritesBase64UnderServerKey()
{
    // The key is the prefix, the host, a colon and the port. The port 1000 is the lowest one
    // accepted.
    platform->storeButtonLists({filledRecord('\0')}, QStringLiteral("zeit.example"), 1000);
    // 2048 zero bytes: 682 groups of "AAAA", then two bytes as "AAA=".
    const QByteArray oneRecord = QByteArray(2731, 'A') + '=';
    QSettings settings;
    QCOMPARE(settings.value(QStringLiteral("rt750_tevak_listzeit.example:1000")).toByteArray(), oneRecord);
    // QSettings may hold back its writes, and the check below reads the file directly. In the file
    // the colon of the key appears as %3A.
    settings.sync();
    // The INI file quotes the value because the Base64 padding holds an equals sign.
    QVERIFY(settingsFileText().contains(QStringLiteral("\nrt750_tevak_listzeit.example%3A1000=\"@ByteArray(")
                                        + QString::fromLatin1(oneRecord) + QStringLiteral(")\"\n")));

    // The second call has to replace the stored value and not extend it. The 1365 groups give 5460
    // characters, and the last byte adds two more, hence 5462 letters before the padding.
    platform->storeButtonLists({filledRecord('\0'), filledRecord('\0')}, QStringLiteral("zeit.example"), 1000);
    // 4096 zero bytes: 1365 groups, then one byte as "AA==".
    QCOMPARE(QSettings().value(QStringLiteral("rt750_tevak_listzeit.example:1000")).toByteArray(),
             QByteArray(5462, 'A') + "==");
    QCOMPARE(newLogLines().filter(QStringLiteral(" F ")), QStringList());
}

// Host and port are checked independently, so a call with both wrong is expected to log both
// lines. The port 999 is the highest one refused.
void TestRiPlatform::storeButtonListsRefusesBadServer_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("hostLines");
    QTest::addColumn<int>("portLines");

    QTest::newRow("no host") << QString() << 1000 << 1 << 0;
    QTest::newRow("no host, port 999") << QString() << 999 << 1 << 1;
    QTest::newRow("port 999") << QStringLiteral("zeit.example") << 999 << 0 << 1;
    QTest::newRow("port 0") << QStringLiteral("zeit.example") << 0 << 0 << 1;
}

void TestRiPlatform::storeButtonListsRefusesBadServer()
{
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(int, hostLines);
    QFETCH(int, portLines);

    platform->storeButtonLists({filledRecord('k')}, host, quint16(port));
    QCOMPARE(countLogLines('F', kHostLine), hostLines);
    QCOMPARE(countLogLines('F', kPortLine), portLines);
    // Searches by prefix and not by full key, so a value stored under a wrongly built key would be
    // noticed too.
    QVERIFY(QSettings().allKeys().filter(QStringLiteral("rt750_tevak_list")).isEmpty());
}

void TestRiPlatform::storeButtonListsWithEmptyListKeepsStoredValue()
{
    const QString key = QStringLiteral("rt750_tevak_listzeit.example:4711");
    // A real value is stored first, so that an overwrite or removal by the calls below would show.
    platform->storeButtonLists({filledRecord('1')}, QStringLiteral("zeit.example"), 4711);
    const QByteArray stored = QSettings().value(key).toByteArray();
    QCOMPARE(stored, QByteArray(kButtonListRecordSize, '1').toBase64());

    platform->storeButtonLists({}, QStringLiteral("zeit.example"), 4711);
    // A list that holds nothing but a null record is treated like an empty one.
    platform->storeButtonLists({RecordPtr()}, QStringLiteral("zeit.example"), 4711);
    // Nothing to store is no error either, not even for a server that could not be stored.
    platform->storeButtonLists({}, QString(), 999);
    QCOMPARE(QSettings().value(key).toByteArray(), stored);
    QVERIFY(newLogLines().filter(QStringLiteral(" F ")).isEmpty());
}

// Stores 10, 2048 and 3000 bytes and expects three blocks of 2048 back: the short record is filled
// up with 2038 zero bytes, the long one is cut after its first 2048.
void TestRiPlatform::storeButtonListsWritesEveryRecordAsOneBlock()
{
    // A record of the wrong size must not shift the records behind it.
    platform->storeButtonLists(
        {filledRecord('s', 10), filledRecord('n'), filledRecord('l', 3000)}, QStringLiteral("zeit.example"), 1000);
    RecordList loaded;
    platform->loadButtonLists(loaded, QStringLiteral("zeit.example"), 1000);
    QCOMPARE(loaded.size(), 3);
    QCOMPARE(*loaded.at(0), QByteArray(10, 's') + QByteArray(kButtonListRecordSize - 10, '\0'));
    QCOMPARE(*loaded.at(1), QByteArray(kButtonListRecordSize, 'n'));
    QCOMPARE(*loaded.at(2), QByteArray(kButtonListRecordSize, 'l'));
}

// For the rows without a host and with port 999 the test stores a block under exactly the key they
// would form. Zero records there means the call was refused, not that the value was absent.
void TestRiPlatform::loadButtonListsNeedsHostAndPort_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("records");

    QTest::newRow("port 999") << QStringLiteral("zeit.example") << 999 << 0;
    QTest::newRow("port 1000") << QStringLiteral("zeit.example") << 1000 << 1;
    QTest::newRow("no host") << QString() << 1000 << 0;
    QTest::newRow("other server") << QStringLiteral("other.example") << 1000 << 0;
    QTest::newRow("host with colon") << QStringLiteral("zeit.example:1") << 1000 << 1;
}

void TestRiPlatform::loadButtonListsNeedsHostAndPort()
{
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(int, records);

    QSettings settings;
    const QByteArray block = QByteArray(kButtonListRecordSize, 'b').toBase64();
    settings.setValue(QStringLiteral("rt750_tevak_listzeit.example:999"), block);
    settings.setValue(QStringLiteral("rt750_tevak_listzeit.example:1000"), block);
    settings.setValue(QStringLiteral("rt750_tevak_list:1000"), block);
    settings.setValue(QStringLiteral("rt750_tevak_listzeit.example:1:1000"), block);
    settings.sync();

    RecordList loaded;
    platform->loadButtonLists(loaded, host, quint16(port));
    QCOMPARE(loaded.size(), records);
    // first() must not be called on an empty list, so the content is compared just for rows that
    // expect a record.
    if (records)
        QCOMPARE(*loaded.first(), QByteArray(kButtonListRecordSize, 'b'));
}

void TestRiPlatform::loadButtonListsTakesCompleteBlocksAndAppends()
{
    // Two blocks of 2048 bytes and four more make 4100. The four trailing bytes are no complete
    // block and must not become a record.
    const QByteArray raw = QByteArray(kButtonListRecordSize, 'x') + QByteArray(kButtonListRecordSize, 'y') + "tail";
    QCOMPARE(raw.size(), 4100);
    QSettings().setValue(QStringLiteral("rt750_tevak_listzeit.example:1000"), raw.toBase64());

    RecordPtr earlier = filledRecord('e');
    RecordList loaded{earlier};
    platform->loadButtonLists(loaded, QStringLiteral("zeit.example"), 1000);
    QCOMPARE(loaded.size(), 3);
    // Compares the pointers, not the bytes: the record that was in the list before the call has to
    // stay there, in first place.
    QCOMPARE(loaded.at(0), earlier);
    QCOMPARE(*loaded.at(1), QByteArray(kButtonListRecordSize, 'x'));
    QCOMPARE(*loaded.at(2), QByteArray(kButtonListRecordSize, 'y'));

    // Not Base64 at all, or a value of another type: whatever decodes, no partial record.
    QSettings().setValue(QStringLiteral("rt750_tevak_listzeit.example:1000"), QByteArray("%%% not base64 %%%"));
    // The same list is used for both calls, so a record appended by either of them would show.
    // Even if foreign characters are skipped, the nine that remain decode to six bytes, far less
    // than a block.
    RecordList fromGarbage;
    platform->loadButtonLists(fromGarbage, QStringLiteral("zeit.example"), 1000);
    QVERIFY(fromGarbage.isEmpty());
    QSettings().setValue(QStringLiteral("rt750_tevak_listzeit.example:1000"), QStringList{QStringLiteral("a")});
    platform->loadButtonLists(fromGarbage, QStringLiteral("zeit.example"), 1000);
    QVERIFY(fromGarbage.isEmpty());
}

void TestRiPlatform::setGpsOptionsSavesAtOnce()
{
    platform->setGpsEnabled(true);
    // There is no sync() before this check, because the setter itself has to bring the record to
    // disk.
    QVERIFY(settingsFileText().contains(QStringLiteral("rt750_settings=")));
    platform->setGpsDistance(250);
    platform->setGpsInterval(5000);
    QCOMPARE(platform->positionState(), 0);

    // What a restart finds in the store.
    settingsRecord() = SettingsRecord();
    loadSettings();
    QCOMPARE(settingsRecord().gpsEnabled, true);
    QCOMPARE(settingsRecord().gpsDistance, 250);
    QCOMPARE(settingsRecord().gpsInterval, 5000);

    platform->setGpsEnabled(false);
    settingsRecord() = SettingsRecord();
    // Set to the opposite first, so the false read below can come just from the store.
    settingsRecord().gpsEnabled = true;
    loadSettings();
    QCOMPARE(settingsRecord().gpsEnabled, false);
    QCOMPARE(platform->positionState(), 0);
}

void TestRiPlatform::firstStartStoresZeroIdentityAndAsks()
{
    // The answer must be scripted before the call, as the question is asked while
    // requestDeviceId() runs.
    platform->cancelDeviceId();
    platform->requestDeviceId(false);

    // The zero identity is in the store although the dialog was cancelled.
    QCOMPARE(QSettings().value(QStringLiteral("rt750_device_id")).toString(), QStringLiteral("0000000000000000"));
    const auto asked = platform->asksOf(TestPlatform::Kind::DeviceId);
    QCOMPARE(asked.size(), 1);
    // The texts are the message, the caption of the number and the caption of the PIN, in this
    // order. The message is one string joined from three lines.
    QCOMPARE(asked.first().texts,
             QStringList({QStringLiteral("Die PIN kann frei gewählt werden und wird NICHT gespeichert.<br>"
                                         "Merken Sie sich Ihre PIN um die erzeugte Geräte-ID auf <br>"
                                         "mehreren Rechnern benutzen zu können.<br>"),
                          QStringLiteral("Personal Nr.:"),
                          QStringLiteral("PIN")}));
    QCOMPARE(platform->deviceId(), QStringLiteral("0000000000000000"));
}

void TestRiPlatform::acceptedDialogStoresDerivedIdentity()
{
    platform->answerDeviceId(QStringLiteral("4711"), QStringLiteral("98765"));
    platform->requestDeviceId(false);

    const QString id = platform->deviceId();
    QCOMPARE(id, computeDeviceId(QStringLiteral("4711"), QStringLiteral("98765")));
    // Sixteen lower-case hex digits, the same form as the zero identity.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{16}$")).match(id).hasMatch());
    QVERIFY(id != QStringLiteral("0000000000000000"));
    QCOMPARE(QSettings().value(QStringLiteral("rt750_device_id")).toString(), id);

    // The PIN is kept in memory only.
    QSettings().sync();
    QVERIFY(!settingsFileText().contains(QStringLiteral("98765")));
    QVERIFY(newLogLines().filter(QStringLiteral("98765")).isEmpty());

    // The same entries give the same identity on another installation.
    QSettings().remove(QStringLiteral("rt750_device_id"));
    // The stored identity was removed just before, so this platform has to derive it anew.
    // cleanup() watches the fixture's platform alone and does not check the script of this one.
    TestPlatform other;
    other.answerDeviceId(QStringLiteral("4711"), QStringLiteral("98765"));
    other.requestDeviceId(false);
    QCOMPARE(other.deviceId(), id);
}

void TestRiPlatform::storedIdentityAsksOnlyWhenForced()
{
    QSettings().setValue(QStringLiteral("rt750_device_id"), QStringLiteral("0123456789abcdef"));
    platform->requestDeviceId(false);
    // No answer was scripted here: a valid stored identity is used without a question.
    QVERIFY(platform->asks.isEmpty());
    QCOMPARE(platform->deviceId(), QStringLiteral("0123456789abcdef"));

    platform->answerDeviceId(QStringLiteral("12"), QStringLiteral("3"));
    platform->requestDeviceId(true);
    QCOMPARE(platform->asksOf(TestPlatform::Kind::DeviceId).size(), 1);
    QCOMPARE(platform->deviceId(), computeDeviceId(QStringLiteral("12"), QStringLiteral("3")));
}

void TestRiPlatform::forcedDialogCancelledKeepsIdentity()
{
    platform->answerDeviceId(QStringLiteral("4711"), QStringLiteral("1"));
    platform->requestDeviceId(false);
    const QString before = platform->deviceId();

    // Cancelling a forced question leaves the stored identity alone, unlike confirming it with an
    // empty PIN.
    platform->cancelDeviceId();
    platform->requestDeviceId(true);
    QCOMPARE(platform->deviceId(), before);
    // Nor does anything recompute it from the earlier entries.
    QCOMPARE(platform->asksOf(TestPlatform::Kind::DeviceId).size(), 2);
}

void TestRiPlatform::emptyPinStoresZeroIdentityAndAsksAgain()
{
    platform->answerDeviceId(QStringLiteral("4711"), QStringLiteral("1"));
    platform->requestDeviceId(false);
    QVERIFY(platform->deviceId() != QStringLiteral("0000000000000000"));

    // A confirmed dialog with an empty PIN overwrites even a good identity with zeros.
    platform->answerDeviceId(QStringLiteral("4711"), QString());
    platform->requestDeviceId(true);
    QCOMPARE(platform->deviceId(), QStringLiteral("0000000000000000"));

    // The next show of the main window asks again.
    platform->cancelDeviceId();
    // The zero identity counts as not yet set, so the question comes without being forced.
    // Together with the two confirmed dialogs that makes three.
    platform->requestDeviceId(false);
    QCOMPARE(platform->asksOf(TestPlatform::Kind::DeviceId).size(), 3);
}

// The key exists but its value is empty. Reading the identity is enough to write the zeros back,
// and no question is asked for it.
void TestRiPlatform::emptyStoredIdentityIsReplacedAtOnce()
{
    QSettings().setValue(QStringLiteral("rt750_device_id"), QString());
    QCOMPARE(platform->deviceId(), QStringLiteral("0000000000000000"));
    QCOMPARE(QSettings().value(QStringLiteral("rt750_device_id")).toString(), QStringLiteral("0000000000000000"));
}

void TestRiPlatform::silentTimeServerIsAskedOnceWithinItsLimit()
{
    rt750test::SntpResponder responder;
    QVERIFY(responder.start());
    // The responder counts the request but sends no reply, so networkTime() has to come back
    // through its own time limit.
    responder.setMode(rt750test::SntpResponder::Mode::Silent);
    settingsRecord().ntpServer = QStringLiteral("127.0.0.1");
    LoopbackNtpPlatform timePlatform(responder.port());

    QElapsedTimer clock;
    clock.start();
    const QDateTime first = timePlatform.networkTime();
    QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
    // Without a reply the result is expected to follow the local clock, with less than two seconds
    // of difference.
    QVERIFY(qAbs(first.secsTo(QDateTime::currentDateTime())) < 2);
    QCOMPARE(responder.requestCount(), 1);

    clock.restart();
    // The failed attempt is remembered: the second call must neither wait again nor send another
    // request.
    timePlatform.networkTime();
    QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(responder.requestCount(), 1);
    QCOMPARE(settingsRecord().ntpServer, QStringLiteral("127.0.0.1"));

    const QStringList lines = newLogLines();
    // Both calls together leave a single line, since the second one does not try again.
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith(QLatin1String("F ")), qPrintable(lines.first()));
}

void TestRiPlatform::numberToDial_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("dial"); // empty: no phone number

    QTest::newRow("as people write it") << "+49 7031 4711-30"
                                        << "+497031471130";
    QTest::newRow("trunk zero in brackets") << "+49 (0)7031 4711-30"
                                            << "+497031471130";
    QTest::newRow("trunk zero after 00") << "0049 (0) 7031 471130"
                                         << "00497031471130";
    QTest::newRow("national number in brackets") << "(0)7031 471130"
                                                 << "07031471130";
    QTest::newRow("brackets and slash") << "(07031) 4711/30"
                                        << "07031471130";
    QTest::newRow("square brackets, dots") << "[0049] 7031.4711.30"
                                           << "00497031471130";
    QTest::newRow("backslash") << "07031\\471130"
                               << "07031471130";
    QTest::newRow("tab and no-break space") << "07031\t4711\u00a030"
                                            << "07031471130";
    QTest::newRow("digits only") << "07031471130"
                                 << "07031471130";
    QTest::newRow("nine digits") << "123456789"
                                 << "123456789";
    QTest::newRow("eight digits") << "1234-5678"
                                  << "";
    QTest::newRow("sixteen digits after 00") << "00 1234567890123456"
                                             << "001234567890123456";
    QTest::newRow("seventeen digits") << "12345678901234567"
                                      << "";
    QTest::newRow("plus inside") << "0049+7031471130"
                                 << "";
    QTest::newRow("letters") << "Tel. 07031 471130"
                             << "";
    QTest::newRow("extension word") << "07031 4711 Durchwahl 30"
                                    << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("separators only") << " ()-./"
                                     << "";
}

void TestRiPlatform::numberToDial()
{
    QFETCH(QString, text);
    QFETCH(QString, dial);
    QCOMPARE(RiPlatform::numberToDial(text), dial);
}

void TestRiPlatform::dialNumberWithoutPhoneClientOnlyLogs()
{
    QWidget window;
    auto* field = new QLineEdit(&window);
    window.show();
    QApplication::setActiveWindow(&window);
    field->setFocus();
    // Focus arrives through events after the window has become active, so the check is repeated
    // until it holds.
    QTRY_VERIFY(field->hasFocus());
    // A known text, so that an overwritten clipboard would be noticed.
    QGuiApplication::clipboard()->setText(QStringLiteral("earlier"));

    platform->dialNumber(QStringLiteral("0711 4711"));

    QCOMPARE(countLogLines('I', kNotInstalledLine), 1);
    // One line in total also rules out a logged key press.
    QCOMPARE(newLogLines().size(), 1);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("earlier"));
    QVERIFY(field->hasFocus());
}

void TestRiPlatform::dialNumberHandsNumberToPhoneClient()
{
    // init() removed the entry, so it has to be written before the number is dialled.
    installPhoneClient(true);
    QWidget window;
    auto* field = new QLineEdit(&window);
    window.show();
    QApplication::setActiveWindow(&window);
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());

    platform->dialNumber(QStringLiteral("+49 711 4711"));

    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("+49 711 4711"));
    // The phone client reads the key while nothing of ours has the focus; it comes back.
    QVERIFY(!field->hasFocus());
    // The waiting macro runs the event loop, which gives the timer that returns the focus its
    // chance to fire.
    QTRY_VERIFY(field->hasFocus());
    QCOMPARE(countLogLines('I', kNotInstalledLine), 0);
    // No X11 display under the offscreen platform: the key press is only logged.
    QCOMPARE(newLogLines().filter(QStringLiteral("Scroll-Lock")).size(), 1);
}

void TestRiPlatform::dialNumberWithoutFocusedWidget()
{
    installPhoneClient(true);
    // Precondition of the first half: with no focused widget there is nothing to take the focus
    // from or return it to.
    QVERIFY(!QApplication::focusWidget());
    platform->dialNumber(QStringLiteral("112"));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("112"));
    QCOMPARE(newLogLines().filter(QStringLiteral("Scroll-Lock")).size(), 1);

    // A widget deleted before the focus returns is simply not refocused.
    {
        // Window and field live in this block alone, so they are destroyed while the return of the
        // focus is still pending.
        QWidget window;
        auto* field = new QLineEdit(&window);
        window.show();
        QApplication::setActiveWindow(&window);
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        platform->dialNumber(QStringLiteral("113"));
    }
    // Gives the 100 ms focus timer its turn; there is nothing to observe but that it runs.
    QTest::qWait(150);
    // The new number shows that the second call was carried out as well.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("113"));
}

// The class with Q_OBJECT is defined in a source file and not in a header, so its moc file has to
// be included here.
RT750_TEST_MAIN(TestRiPlatform)
#include "tst_riplatform.moc"
