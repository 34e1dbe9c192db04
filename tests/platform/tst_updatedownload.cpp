/*
 * Follows an update from the download of the program and its signature to the exchange of the
 * program file. init serves a matching pair, stores the test public key in the settings and builds
 * a new platform; a test then spoils at most a few details, starts the download and lets
 * waitForReplies run the event loop. A good run fetches /RT750 and /RT750.sig, stores the download
 * in the files folder, renames the present program to _old and moves the download into its place.
 * The results are read from the files, the recorded events and the log lines added since init.
 */
#include "core/appevents.h"
#include "core/catalogids.h"
#include "core/protocollog.h"
#include "core/textcatalog.h"
#include "data/settingskeys.h"
#include "platform/os/programfile.h"
#include "platform/updatesignature.h"
#include "support/eventrecorder.h"
#include "support/httpfixture.h"
#include "support/testhome.h"
#include "support/testplatform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QtTest>

#include <memory>

using rt750test::EventRecorder;
using rt750test::HttpFixture;
using rt750test::TestPlatform;

namespace {

// The signing key of these tests: the first key pair of RFC 8032, section 7.1.
const QByteArray kTestPrivateKey
    = QByteArray::fromHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60").toBase64();
// A well-formed key of another pair, so a readable signature made with kTestPrivateKey fails the
// comparison, not the decoding.
const QByteArray kOtherPublicKey
    = QByteArray::fromHex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c").toBase64();
const QByteArray kOldProgram = "the running program";

// The marker keeps a missing file apart from an empty one, and it shows up in the output of a
// failed comparison.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

// A failed write returns -1 and a short one a smaller count, so both give false. The file is
// closed on return, before the caller reads it again.
bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

QByteArray newProgram()
{
    QByteArray content;
    content.reserve(300000);
    // Gives the same 300000 bytes on every run, each the low 8 bits of the shifted product: i = 1
    // gives 7919 >> 3 = 989 and so 221, i = 2 gives 1979 and so 187. The last product, about 2.38
    // billion, fits into 32 bits only because the type is unsigned.
    for (quint32 i = 0; content.size() < 300000; ++i)
        content.append(char((i * 7919u) >> 3));
    return content;
}

} // namespace

// init runs before every data row as well and restores the files, the key and both served
// resources, so a fault planted by one row does not reach the next.
class TestUpdateDownload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void downloadInstallsSignedProgram();
    void downloadNotInstalled_data();
    void downloadNotInstalled();
    void cancelledDownloadWritesNothing();
    void earlierOldFileStopsInstall();
    void failedSecondRenameKeepsProgram();
    void encodedSeparatorStaysInDownloads();

private:
    // Waits until the platform's network manager finished that many replies and delivers
    // the events they posted.
    void waitForReplies(int count);
    QStringList newLogLines() const;
    bool logged(const QString& fragment) const;
    void verifyProgramUntouched();
    void setPublicKey(const QByteArray& key);

    HttpFixture http;
    std::unique_ptr<TestPlatform> platform;
    // Created anew in init, so its count starts at zero for each test and row.
    std::unique_ptr<QSignalSpy> finished;
    EventRecorder recorder;
    QString programFile;
    QString downloaded;
    // Built once per run; the served body, its signature and the expected file contents all come
    // from these same bytes.
    QByteArray program = newProgram();
    // Size of the log when the current test began. Reading starts there, so a message from an
    // earlier test cannot satisfy a check.
    qint64 logOffset = 0;
};

void TestUpdateDownload::initTestCase()
{
    QVERIFY(loadCatalogs());
    qRegisterMetaType<QNetworkReply*>();
    startLog();
    QVERIFY(http.start());
    programFile = rt750test::home().path() + QStringLiteral("/bin/RT750");
    QVERIFY(QDir().mkpath(QFileInfo(programFile).absolutePath()));
    osSetProgramFilePathOverride(programFile);
    // The download keeps the last part of the address, RT750, as its name, inside the files folder
    // of the home folder that init sets.
    downloaded = QDir::homePath() + QStringLiteral("/RT750/files/RT750");
}

void TestUpdateDownload::init()
{
    QFile::remove(programFile);
    // An _old file left by a successful install would block the next one, as
    // earlierOldFileStopsInstall shows.
    QFile::remove(programFile + QStringLiteral("_old"));
    QVERIFY(writeFile(programFile, kOldProgram));
    QVERIFY(QFile::setPermissions(programFile, QFile::permissions(programFile) | QFileDevice::ExeOwner));
    // Also clears away the folder or the link that some rows of downloadNotInstalled put in place
    // of the download.
    QDir(QDir::homePath() + QStringLiteral("/RT750/files")).removeRecursively();
    QVERIFY(QDir().mkpath(QDir::homePath() + QStringLiteral("/RT750/files")));
    setPublicKey(updatePublicKeyFor(kTestPrivateKey));

    HttpFixture::Resource file;
    file.body = program;
    http.serve(QStringLiteral("/RT750"), file);
    HttpFixture::Resource signature;
    // The line break at the end must not make the signature unreadable:
    // downloadInstallsSignedProgram installs with it.
    signature.body = signUpdate(program, kTestPrivateKey) + '\n';
    http.serve(QStringLiteral("/RT750.sig"), signature);
    http.requests.clear();

    // Needs the log that initTestCase started, and is taken before the platform exists so that its
    // first messages count as new.
    logOffset = QFileInfo(logFilePath()).size();
    platform = std::make_unique<TestPlatform>();
    platform->setHomeFolder(QDir::homePath() + QStringLiteral("/RT750"));
    platform->setUpdateUrl(http.url(QStringLiteral("/RT750")).toString());
    recorder.watch(platform.get());
    finished = std::make_unique<QSignalSpy>(platform->networkAccess(), &QNetworkAccessManager::finished);
    recorder.clear();
}

void TestUpdateDownload::cleanup()
{
    QCOMPARE(platform->unscriptedAsks, 0);
    // Like the check above it, this reads the platform and so has to come before the reset.
    QVERIFY(platform->scriptUsedUp());
    // Dropped before the platform whose network manager it is connected to.
    finished.reset();
    platform.reset();
    // Nothing about a download is ever a question of file times.
    QCOMPARE(http.requestCount("HEAD"), 0);
}

void TestUpdateDownload::cleanupTestCase()
{
    osSetProgramFilePathOverride(QString());
    stopLog();
}

// A null key removes the setting, which is how the row "builtInKey" gets the platform to fall back
// to its own key. QSettings is a local object, so the change is handed over when the function
// returns.
void TestUpdateDownload::setPublicKey(const QByteArray& key)
{
    QSettings settings;
    if (key.isNull())
        settings.remove(SettingsKeys::updatePublicKey);
    else
        settings.setValue(SettingsKeys::updatePublicKey, QString::fromLatin1(key));
}

// The count runs from init, not from the previous call. A failed check returns only to the calling
// test, which then goes on.
void TestUpdateDownload::waitForReplies(int count)
{
    // Runs the event loop until the count is reached, for at most 10 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(finished->count(), count, 10000);
    // A further request would have been started by now; give it the chance to show.
    QTest::qWait(50);
    QCOMPARE(finished->count(), count);
    // The last reply may just have posted its events; without this, DownloadFinished could be
    // missing from the recorder.
    QCoreApplication::sendPostedEvents(platform.get());
}

// A log that cannot be opened gives an empty list, so logged() then answers false and the test
// fails instead of passing unnoticed.
QStringList TestUpdateDownload::newLogLines() const
{
    QFile file(logFilePath());
    if (!file.open(QIODevice::ReadOnly) || !file.seek(logOffset))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Only lines that begin with "F " count, so the same text in another kind of log line is not
// enough.
bool TestUpdateDownload::logged(const QString& fragment) const
{
    for (const QString& line : newLogLines()) {
        if (line.startsWith(QLatin1String("F ")) && line.contains(fragment))
            return true;
    }
    return false;
}

// Both halves are needed: the old content in its place, and no _old file left behind by a
// half-finished exchange.
void TestUpdateDownload::verifyProgramUntouched()
{
    QCOMPARE(readFile(programFile), kOldProgram);
    QVERIFY(!QFile::exists(programFile + QStringLiteral("_old")));
}

void TestUpdateDownload::downloadInstallsSignedProgram()
{
    // An earlier download of the same name is overwritten.
    QVERIFY(writeFile(downloaded, "an earlier download that was longer than nothing"));
    platform->downloadUpdate();
    waitForReplies(2);

    QCOMPARE(readFile(programFile), program);
    QVERIFY(QFileInfo(programFile).permissions() & QFileDevice::ExeOwner);
    QCOMPARE(readFile(programFile + QStringLiteral("_old")), kOldProgram);
    // The download was moved, not copied, so nothing may remain in the files folder.
    QVERIFY(!QFile::exists(downloaded));
    QCOMPARE(http.requestCount("GET", QStringLiteral("/RT750")), 1);
    QCOMPARE(http.requestCount("GET", QStringLiteral("/RT750.sig")), 1);

    // Only the first and the last event are fixed. How many progress events lie between them
    // depends on the pieces in which the data arrives.
    QCOMPARE(recorder.types().first(), int(EventTypes::DownloadStarted));
    QCOMPARE(recorder.types().last(), int(EventTypes::DownloadFinished));
    QVERIFY(recorder.types().contains(EventTypes::DownloadProgress));
    // The start event carries the address, the finish event the local path, both in the local
    // 8-bit encoding.
    QCOMPARE(
        recorder.bytes({EventTypes::DownloadStarted, EventTypes::DownloadFinished}),
        QList<QByteArray>({http.url(QStringLiteral("/RT750")).toString().toLocal8Bit(), downloaded.toLocal8Bit()}));
    QVERIFY2(logged(QStringLiteral("installiert als ") + programFile), qPrintable(newLogLines().join('\n')));
}

void TestUpdateDownload::downloadNotInstalled_data()
{
    // Selects the branch in downloadNotInstalled that spoils one part of the good setup.
    QTest::addColumn<QString>("fault");
    // 1 means the download failed before the signature was asked for; 2 means the signature
    // request was finished too.
    QTest::addColumn<int>("replies");
    // Whether the complete download reaches the disk, which is a separate matter from its being
    // installed.
    QTest::addColumn<bool>("written");
    QTest::addColumn<QString>("logText");
    // The address is known here because QtTest calls the _data function after initTestCase has
    // started the server.
    const QString networkError
        = QStringLiteral("Netzwerkfehler[Request: ") + http.url(QStringLiteral("/RT750")).toString() + QLatin1Char(']');
    // clang-format off
    QTest::newRow("signature of other content") << "otherContent" << 2 << true << "Signatur passt nicht zur Datei";
    QTest::newRow("signature unreadable")       << "badSignature" << 2 << true << "Signatur unlesbar";
    // The right signature followed by 2000 blanks counts as unreadable, although a single line
    // break at its end is accepted.
    QTest::newRow("signature too long")         << "longSignature" << 2 << true << "Signatur unlesbar";
    QTest::newRow("signature missing")          << "noSignature"  << 2 << true << "Signatur fehlt";
    QTest::newRow("other public key")           << "otherKey"     << 2 << true << "Signatur passt nicht zur Datei";
    QTest::newRow("built-in public key")        << "builtInKey"   << 2 << true << "Signatur passt nicht zur Datei";
    QTest::newRow("body cut short")             << "cutShort"     << 1 << false << networkError;
    QTest::newRow("server error")               << "serverError"  << 1 << false << networkError;
    QTest::newRow("target not openable")        << "targetFolder" << 1 << false << "kann nicht geöffnet werden";
    // The target is a link to /dev/full, a Linux device that can be opened but refuses each write
    // for lack of space.
    QTest::newRow("short write")                << "diskFull"     << 1 << false << "unvollständig geschrieben";
    // clang-format on
}

void TestUpdateDownload::downloadNotInstalled()
{
    QFETCH(QString, fault);
    QFETCH(int, replies);
    QFETCH(bool, written);
    QFETCH(QString, logText);
    // Starts from a good pair so that the expected log text can be traced to the one fault the row
    // adds. For "otherContent" the signature is valid, but for the first 299999 of the 300000
    // bytes.
    HttpFixture::Resource file;
    file.body = program;
    HttpFixture::Resource signature;
    signature.body = signUpdate(program, kTestPrivateKey);
    if (fault == QLatin1String("otherContent"))
        signature.body = signUpdate(program.left(program.size() - 1), kTestPrivateKey);
    else if (fault == QLatin1String("badSignature"))
        signature.body = "<html>not here</html>";
    else if (fault == QLatin1String("longSignature"))
        signature.body = signature.body + QByteArray(2000, ' ');
    else if (fault == QLatin1String("otherKey"))
        setPublicKey(kOtherPublicKey);
    else if (fault == QLatin1String("builtInKey"))
        setPublicKey(QByteArray());
    else if (fault == QLatin1String("cutShort"))
        file.sendBytes = program.size() / 2;
    else if (fault == QLatin1String("serverError"))
        file.status = 500;
    else if (fault == QLatin1String("targetFolder"))
        QVERIFY(QDir().mkpath(downloaded));
    else if (fault == QLatin1String("diskFull"))
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), downloaded));
    http.serve(QStringLiteral("/RT750"), file);
    // init has already served a good signature, so leaving this one out is not enough; it has to
    // be taken away.
    if (fault == QLatin1String("noSignature"))
        http.remove(QStringLiteral("/RT750.sig"));
    else
        http.serve(QStringLiteral("/RT750.sig"), signature);

    platform->downloadUpdate();
    waitForReplies(replies);

    verifyProgramUntouched();
    QVERIFY2(logged(logText), qPrintable(newLogLines().join('\n')));
    // DownloadFinished reports that the file was stored, not that it was installed: rows with a
    // bad signature get it as well.
    QCOMPARE(recorder.types().contains(EventTypes::DownloadFinished), written);
    // A complete download stays on disk even when its signature is refused. With "diskFull" the
    // link itself must be gone, and exists() would follow it to the device, hence isSymLink().
    // With "targetFolder" the folder was there before, so nothing is asked of it.
    if (written)
        QCOMPARE(readFile(downloaded), program);
    else if (fault == QLatin1String("diskFull"))
        QVERIFY(!QFileInfo(downloaded).isSymLink());
    else if (fault != QLatin1String("targetFolder"))
        QVERIFY(!QFile::exists(downloaded));
}

void TestUpdateDownload::cancelledDownloadWritesNothing()
{
    HttpFixture::Resource file;
    file.body = program;
    // Only 65536 of the 300000 bytes are sent, as four chunks of 16384, and then the server
    // stalls. The download therefore cannot complete before it is cancelled.
    file.sendBytes = 65536;
    file.stall = true;
    file.chunkBytes = 16384;
    file.chunkDelayMs = 150;
    http.serve(QStringLiteral("/RT750"), file);
    platform->downloadUpdate();
    // What the main window does on the start event: the progress dialog, cancelled here
    // once some of the file has arrived.
    QTRY_VERIFY_WITH_TIMEOUT(recorder.types().contains(EventTypes::DownloadProgress), 10000);
    // The answer is arranged first, because showProgressDialog uses it at once and returns false
    // for a cancel.
    platform->answerProgress(false);
    QVERIFY(!platform->showProgressDialog(ptxSecond(kPtxFileDownloading, true), ptxSecond(kPtxOkCancel, true)));
    // A cancelled request still ends with the finished signal, so one reply is counted; the
    // signature is not asked for after that.
    waitForReplies(1);

    QVERIFY(!QFile::exists(downloaded));
    QVERIFY(!recorder.types().contains(EventTypes::DownloadFinished));
    verifyProgramUntouched();
    QVERIFY(logged(QStringLiteral("Netzwerkfehler[Request: ")));
    QCOMPARE(http.requestCount("GET", QStringLiteral("/RT750.sig")), 0);
}

void TestUpdateDownload::earlierOldFileStopsInstall()
{
    const QString oldFile = programFile + QStringLiteral("_old");
    // The name for the old program is already taken, so the first rename fails and the exchange
    // stops before the present program has been moved.
    QVERIFY(writeFile(oldFile, "the program before"));
    platform->downloadUpdate();
    waitForReplies(2);

    QCOMPARE(readFile(programFile), kOldProgram);
    QCOMPARE(readFile(oldFile), QByteArray("the program before"));
    // The verified download stays where it is.
    QCOMPARE(readFile(downloaded), program);
    QVERIFY2(logged(QStringLiteral("kann nicht nach ") + oldFile), qPrintable(newLogLines().join('\n')));
}

void TestUpdateDownload::failedSecondRenameKeepsProgram()
{
    // Calls the exchange directly with a file that does not exist. Moving the program to _old
    // works, moving the new file into its place fails, and the first move then has to be undone.
    platform->replaceExecutable(QDir::homePath() + QStringLiteral("/RT750/files/gone"));
    verifyProgramUntouched();
    QVERIFY(logged(QStringLiteral("kann nicht nach ") + programFile));
}

void TestUpdateDownload::encodedSeparatorStaysInDownloads()
{
    HttpFixture::Resource file;
    file.body = "x";
    http.serve(QStringLiteral("/..%5Cescaped"), file);
    // %5C stands for a backslash. Decoded, the last part of the address reads ..\escaped, which
    // leads out of the files folder wherever a backslash separates folders.
    platform->startDownload(http.url(QStringLiteral("/..%5Cescaped")), 1);
    waitForReplies(1);
    // The request did go out, with the separator still encoded, so it is the file name that is
    // refused and not the address.
    QCOMPARE(http.requestCount("GET", QStringLiteral("/..%5Cescaped")), 1);
    // This is where ..\escaped would end up, seen from the files folder.
    QVERIFY(!QFile::exists(QDir::homePath() + QStringLiteral("/RT750/escaped")));
    QVERIFY(!recorder.types().contains(EventTypes::DownloadFinished));
    QVERIFY(logged(QStringLiteral("keinen brauchbaren Dateinamen")));
}

RT750_TEST_MAIN(TestUpdateDownload)
#include "tst_updatedownload.moc"
