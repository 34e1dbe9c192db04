/*
 * Checks how the platform compares the program file's time with the Last-Modified time on the
 * server, and which message or question the drawer's update entry makes of the result.
 * initTestCase puts the program path into the test home and starts a local HTTP server; init then
 * writes a new program file and builds a platform aimed at that server for each test. A test sets
 * the server's reply, lets runCheck send the request and deliver the posted events, and then reads
 * the recorder and the two stored times. The declined flag lives outside the platform, so tests
 * that use it set it back to false.
 */
#include "core/appevents.h"
#include "core/catalogids.h"
#include "core/protocollog.h"
#include "core/textcatalog.h"
#include "core/xtextids.h"
#include "platform/os/programfile.h"
#include "shell/menubar.h"
#include "shell/updatedeclined.h"
#include "support/eventrecorder.h"
#include "support/httpfixture.h"
#include "support/testappcontext.h"
#include "support/testhome.h"
#include "support/testplatform.h"
#include "ui/actionid.h"
#include "widgets/ridrawer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <memory>

using rt750test::EventRecorder;
using rt750test::HttpFixture;
using rt750test::TestPlatform;

namespace {

// Rounds down for times before the epoch too. The % operator keeps the sign of its left side, so
// the remainder is raised by 60 and reduced again: 125 gives 5 and the result 120, while -1 gives
// 59 and the result -60.
qint64 floorToMinute(qint64 seconds)
{
    return seconds - ((seconds % 60) + 60) % 60;
}

// The drawer's "Update" entry of a top bar, chosen as the user chooses it.
void chooseUpdate(MenuBar& bar)
{
    // Entries are found by their actionID property, so neither their order nor their translated
    // text matters.
    for (QWidget* item : bar.drawer()->items()) {
        if (item->property("actionID").toInt() == ACTION_UPDATE) {
            // Calls the click handler directly. Any question it asks is answered before this
            // returns, so answers have to be arranged beforehand.
            bar.onDrawerContentClick(item);
            return;
        }
    }
    // QFAIL leaves only this helper: the test is marked as failed, but its caller runs on to the
    // next statement.
    QFAIL("no update entry in the drawer");
}

// The desktop platform with its real dialogs; the download is only counted.
class CountingPlatform : public RiDesktopPlatform
{
public:
    int downloads = 0;
    void downloadUpdate() override { ++downloads; }
};

} // namespace

// QtTest runs the private slots in the order of their declaration. A _data slot supplies the rows
// for the test it is named after, and init and cleanup surround each row, so rows do not share a
// platform or a program file.
class TestUpdateCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void initializeTakesProgramAddressOfThisSystem();
    void checkComparesFileTimesByMinute_data();
    void checkComparesFileTimesByMinute();
    void checkWithoutUsableTimesChangesNothing_data();
    void checkWithoutUsableTimesChangesNothing();
    void progressDrivesDialogAndEvents_data();
    void progressDrivesDialogAndEvents();
    void updateEntryBeforeAnyCheckOffersNothing();
    void installQuestionDefaultsToTheSafeAnswer_data();
    void installQuestionDefaultsToTheSafeAnswer();

private:
    // Runs one update check against the fixture and delivers what it posted.
    void runCheck();

    // Kept for the whole run. init empties only its request list, so a test that depends on a
    // certain reply has to serve it itself.
    HttpFixture http;
    std::unique_ptr<TestPlatform> platform;
    EventRecorder recorder;
    QString programFile;
    // Seconds since the epoch of the current program file, set by init; server times are built
    // relative to the minute it falls in.
    qint64 programSeconds = 0;
};

void TestUpdateCheck::initTestCase()
{
    QVERIFY(loadCatalogs());
    // QSignalSpy stores signal arguments as QVariant, which needs the reply pointer registered as
    // a meta type.
    qRegisterMetaType<QNetworkReply*>();
    startLog();
    QVERIFY(http.start());
    programFile = rt750test::home().path() + QStringLiteral("/bin/RT750");
    QVERIFY(QDir().mkpath(QFileInfo(programFile).absolutePath()));
    osSetProgramFilePathOverride(programFile);
}

void TestUpdateCheck::init()
{
    // The result is ignored: there is no file on the first run, nor after the row that deletes it.
    QFile::remove(programFile);
    QFile file(programFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("program");
    // Closing writes out the buffered text, so the times read next are those of the finished file.
    file.close();
    const QFileInfo info(programFile);
    // The later of the two times counts: modified at 1000 and metadata changed at 1003 gives 1003.
    // checkComparesFileTimesByMinute expects the platform to arrive at the minute of this same
    // value.
    programSeconds = qMax(info.lastModified().toSecsSinceEpoch(), info.metadataChangeTime().toSecsSinceEpoch());
    http.requests.clear();
    platform = std::make_unique<TestPlatform>();
    platform->setUpdateUrl(http.url(QStringLiteral("/RT750")).toString());
    recorder.watch(platform.get());
    // The recorder is shared by all tests, so the events of the previous one must go before this
    // one counts its own.
    recorder.clear();
}

void TestUpdateCheck::cleanup()
{
    // Read before the reset, because the counter belongs to the platform. If the comparison fails,
    // the reset is skipped and the next init replaces the platform instead.
    QCOMPARE(platform->unscriptedAsks, 0);
    platform.reset();
}

void TestUpdateCheck::cleanupTestCase()
{
    osSetProgramFilePathOverride(QString());
    stopLog();
}

// Expects exactly one HEAD request since init cleared the list, so a second call in the same test
// would fail. A failed check here returns only to the calling test, which then continues.
void TestUpdateCheck::runCheck()
{
    QSignalSpy finished(platform->networkAccess(), &QNetworkAccessManager::finished);
    platform->checkForUpdate();
    QVERIFY(finished.wait(5000));
    // The finished signal can arrive before the events posted in response to it are handled. This
    // delivers those addressed to the platform at once, so callers can read the recorder straight
    // away.
    QCoreApplication::sendPostedEvents(platform.get());
    // The check only needs the header: never a GET of the program file.
    QCOMPARE(http.requestCount("HEAD", QStringLiteral("/RT750")), 1);
    QCOMPARE(http.requestCount("GET"), 0);
}

// init has already set the address of the local server, so a match shows that initialize replaced
// it.
void TestUpdateCheck::initializeTakesProgramAddressOfThisSystem()
{
    platform->initialize();
#ifdef Q_OS_WIN
    QCOMPARE(platform->updateUrl(), ptxFirst(kPtxWindowsProgramUrl));
#else
    QCOMPARE(platform->updateUrl(), ptxFirst(kPtxProgramFileUrl));
    // The comparison above would also hold if both sides were equally empty; the ending rules that
    // out.
    QVERIFY2(platform->updateUrl().endsWith(QLatin1String("/RT750")), qPrintable(platform->updateUrl()));
#endif
}

void TestUpdateCheck::checkComparesFileTimesByMinute_data()
{
    QTest::addColumn<qint64>("serverOffset"); // seconds from the start of the program file's minute
    QTest::addColumn<bool>("newer");
    // clang-format off
    QTest::newRow("a day newer")                << qint64(86400)  << true;
    // For a program file of 12:34:56 the offsets count from 12:34:00. Here 60 gives 12:35:00, a
    // later minute and so newer, while 59 in the next row gives 12:34:59, still the same minute.
    QTest::newRow("next minute")                << qint64(60)     << true;
    QTest::newRow("same minute, last second")   << qint64(59)     << false;
    QTest::newRow("same minute, first second")  << qint64(0)      << false;
    QTest::newRow("second before its minute")      << qint64(-1)     << false;
    QTest::newRow("a day older")                << qint64(-86400) << false;
    // clang-format on
}

void TestUpdateCheck::checkComparesFileTimesByMinute()
{
    QFETCH(qint64, serverOffset);
    QFETCH(bool, newer);
    // Adding the offset to the unrounded time would spoil the rows: 59 seconds after 12:34:56 is
    // already the next minute.
    const qint64 fileMinute = floorToMinute(programSeconds);
    const QDateTime serverTime = QDateTime::fromSecsSinceEpoch(fileMinute + serverOffset, Qt::UTC);
    HttpFixture::Resource resource;
    resource.body = QByteArray(100000, 'p');
    resource.lastModified = serverTime;
    http.serve(QStringLiteral("/RT750"), resource);

    runCheck();
    QCOMPARE(recorder.count(EventTypes::UpdateAvailable), newer ? 1 : 0);
    // The local time is stored cut to its minute, but the server time keeps its seconds, as the
    // row with offset 59 shows. Both are stored whether or not the server's file is newer.
    QCOMPARE(platform->localFileTime(), QDateTime::fromSecsSinceEpoch(fileMinute));
    // Comparing two QDateTime values looks only at the instant, so the time zone form needs a
    // check of its own.
    QCOMPARE(platform->localFileTime().timeSpec(), Qt::LocalTime);
    QCOMPARE(platform->serverFileTime(), serverTime);
}

void TestUpdateCheck::checkWithoutUsableTimesChangesNothing_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("lastModified");
    QTest::addColumn<bool>("programFileThere");
    // Later than any program file written by init, so in the rows that use it only the row's own
    // fault can hold back the event.
    const QByteArray tomorrow = HttpFixture::httpDate(QDateTime::currentDateTimeUtc().addDays(1));
    // clang-format off
    QTest::newRow("no Last-Modified")        << 200 << QByteArray()            << true;
    QTest::newRow("unreadable Last-Modified") << 200 << QByteArray("gestern") << true;
    QTest::newRow("not found, yet dated")    << 404 << tomorrow                << true;
    QTest::newRow("program file missing")    << 200 << tomorrow                << false;
    // clang-format on
}

void TestUpdateCheck::checkWithoutUsableTimesChangesNothing()
{
    QFETCH(int, status);
    QFETCH(QByteArray, lastModified);
    QFETCH(bool, programFileThere);
    HttpFixture::Resource resource;
    resource.status = status;
    resource.lastModifiedText = lastModified;
    http.serve(QStringLiteral("/RT750"), resource);
    if (!programFileThere)
        QVERIFY(QFile::remove(programFile));
    // Two different old times serve as markers: if the check stored anything, even an invalid
    // date, the comparisons at the end would notice.
    const QDateTime earlierLocal = QDateTime::fromSecsSinceEpoch(1000000000);
    const QDateTime earlierServer = QDateTime::fromSecsSinceEpoch(1100000000, Qt::UTC);
    platform->setLocalFileTime(earlierLocal);
    platform->setServerFileTime(earlierServer);

    runCheck();
    // Comparing the whole list rather than one count makes an event of any type fail the test.
    QCOMPARE(recorder.types(), QList<int>());
    QCOMPARE(platform->localFileTime(), earlierLocal);
    QCOMPARE(platform->serverFileTime(), earlierServer);
}

void TestUpdateCheck::progressDrivesDialogAndEvents_data()
{
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<int>("dialogValue");
    QTest::addColumn<bool>("event");
    // Compared only in rows that expect an event, so the 0.0 of the empty file is a mere filler.
    // That row also covers a total of 0, which cannot be divided by: the dialog goes to 100 and no
    // event is sent.
    QTest::addColumn<double>("fraction");
    // clang-format off
    QTest::newRow("empty file")        << qint64(0)    << qint64(0)    << 100   << false << 0.0;
    QTest::newRow("a quarter")         << qint64(50)   << qint64(200)  << 25    << true  << 0.25;
    // 1 * 100 / 3 is cut to 33 for the dialog, while the event carries the uncut third.
    QTest::newRow("a third, cut")      << qint64(1)    << qint64(3)    << 33    << true  << 1.0 / 3.0;
    QTest::newRow("complete")          << qint64(4096) << qint64(4096) << 100   << true  << 1.0;
    // The total is 3221225472 bytes, too much for a signed 32-bit number. 3 bytes of it are 1 /
    // 1073741824, which the dialog shows as 0 percent.
    QTest::newRow("beyond 32 bits")    << qint64(3) << qint64(3) * 1024 * 1024 * 1024 << 0 << true << 1.0 / 1073741824.0;
    // Qt reports a total of -1 while the size is unknown. The same arithmetic then gives 10 * 100
    // / -1 = -1000 and 10 / -1 = -10.0, and the event is still sent.
    QTest::newRow("size not announced") << qint64(10)  << qint64(-1)   << -1000 << true  << -10.0;
    // clang-format on
}

void TestUpdateCheck::progressDrivesDialogAndEvents()
{
    QFETCH(qint64, received);
    QFETCH(qint64, total);
    QFETCH(int, dialogValue);
    QFETCH(bool, event);
    QFETCH(double, fraction);
    QSignalSpy values(platform.get(), &RiPlatform::setProgressDialogValue);
    platform->onDownloadProgress(received, total);
    QCoreApplication::sendPostedEvents(platform.get());
    QCOMPARE(values.count(), 1);
    QCOMPARE(values.at(0).at(0).toInt(), dialogValue);
    QCOMPARE(recorder.count(EventTypes::DownloadProgress), event ? 1 : 0);
    if (event)
        QCOMPARE(recorder.fractions().value(0), fraction);
}

void TestUpdateCheck::updateEntryBeforeAnyCheckOffersNothing()
{
    QVERIFY(loadCatalogs());
    setUpdateDeclined(false);
    // Declared before the bar so that it is destroyed after it: the bar is its child, and a window
    // that went first would try to delete an object on the stack.
    QWidget window;
    rt750test::TestAppContext context(&window);
    MenuBar bar(context, &window);
    bar.setPlatform(platform.get());
    QVERIFY(!platform->updateInfoKnown());

    // No check has reached the server: nothing to compare, no question, no download.
    chooseUpdate(bar);
    QCOMPARE(platform->messages(),
             QStringList{xtxFirst(kXtxNoUpdateInformation) + QLatin1Char('\n') + xtxSecond(kXtxNoUpdateInformation)});
    QVERIFY(platform->asksOf(TestPlatform::Kind::Question).isEmpty());
    QVERIFY(!isUpdateDeclined());
    QCOMPARE(http.requestCount("GET"), 0);

    // After a check the question names both versions.
    HttpFixture::Resource resource;
    // One day past the start of the program file's minute, so the check is bound to find the
    // server's file newer.
    resource.lastModified = QDateTime::fromSecsSinceEpoch(floorToMinute(programSeconds) + 86400, Qt::UTC);
    http.serve(QStringLiteral("/RT750"), resource);
    runCheck();
    QVERIFY(platform->updateInfoKnown());
    // Has to come before the click, since the question is asked and answered inside chooseUpdate.
    platform->answerQuestion(false);
    chooseUpdate(bar);
    const auto questions = platform->asksOf(TestPlatform::Kind::Question);
    QCOMPARE(questions.size(), 1);
    // The expected text is formatted from a UTC time, so the question must show the server's time
    // unconverted.
    QVERIFY2(questions.first().texts.first().contains(resource.lastModified.toString()),
             qPrintable(questions.first().texts.first()));
    // A time of zero seconds since the epoch would show up as 1970 in UTC.
    QVERIFY(!questions.first().texts.first().contains(QLatin1String("1970")));
    QVERIFY(isUpdateDeclined());
    setUpdateDeclined(false);
}

void TestUpdateCheck::installQuestionDefaultsToTheSafeAnswer_data()
{
    QTest::addColumn<qint64>("serverOffset"); // seconds from the local program file's time
    QTest::addColumn<QString>("safeAnswer");
    // The default button's text also tells the two questions apart: a newer file can be put off,
    // equal times get a plain no.
    QTest::newRow("newer on the server") << qint64(86400) << QStringLiteral("Später");
    QTest::newRow("same version") << qint64(0) << QStringLiteral("Nein");
}

// The real question: Return answers with the default button.
void TestUpdateCheck::installQuestionDefaultsToTheSafeAnswer()
{
    QFETCH(qint64, serverOffset);
    QFETCH(QString, safeAnswer);
    setUpdateDeclined(false);
    CountingPlatform desktop;
    const QDateTime local = QDateTime::fromSecsSinceEpoch(floorToMinute(programSeconds));
    // Setting both times by hand stands in for a check, so this test sends no request.
    desktop.setLocalFileTime(local);
    desktop.setServerFileTime(local.addSecs(serverOffset));
    QWidget window;
    rt750test::TestAppContext context(&window);
    MenuBar bar(context, &window);
    bar.setPlatform(&desktop);

    QString defaultText;
    bool shown = false;
    QTimer poll;
    QElapsedTimer waited;
    waited.start();
    connect(&poll, &QTimer::timeout, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box && box->isVisible()) {
            // Stopped before the key press, because handling the key may run events in which the
            // timer could fire again.
            poll.stop();
            shown = true;
            // Read before Return is sent, as the box may no longer exist once it has been
            // answered.
            defaultText = box->defaultButton() ? box->defaultButton()->text() : QString();
            QTest::keyClick(box, Qt::Key_Return);
        } else if (waited.elapsed() > 5000) {
            // Closing whatever dialog is open lets chooseUpdate return, so a missing question ends
            // in a failed test and not in an endless wait.
            poll.stop();
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        }
    });
    // Must start before the click: the question blocks inside chooseUpdate, and the timer fires in
    // the dialog's own event loop.
    poll.start(10);
    chooseUpdate(bar);

    QVERIFY2(shown, "the update question did not show");
    QCOMPARE(defaultText, safeAnswer);
    QCOMPARE(desktop.downloads, 0);
    QVERIFY(isUpdateDeclined());
    setUpdateDeclined(false);
}

RT750_TEST_MAIN(TestUpdateCheck)
#include "tst_updatecheck.moc"
