#include "core/catalogids.h"
#include "core/textcatalog.h"
#include "core/xtextids.h"
#include "data/deviceidentity.h"
#include "pages/videopage.h"
#include "shell/appframe.h"
#include "shell/homescreenapps.h"
#include "shell/homescreenpage.h"
#include "support/guifixture.h"
#include "support/pagewindow.h"
#include "support/render.h"
#include "support/testhome.h"
#include "support/testplatform.h"
#include "ui/actionid.h"

#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QVideoWidget>

namespace {

// The main window alone; the video page is its page at index 6.
struct Window : rt750test::PageWindow<VideoPage>
{
    Window()
        : PageWindow(PAGE_VIDEO, ptxSecond(kPtxAttendeesVideo, true))
    { }
};

// The static folder is made on the first call and removed when the program ends, so the clip in it
// outlives the single tests.
QTemporaryDir& videoDir()
{
    static QTemporaryDir dir;
    return dir;
}

// Two seconds of test picture, made by the media back end's own tool.
QString generatedVideo(QString* why)
{
    const QString file = videoDir().filePath(QStringLiteral("clip.ogv"));
    // The clip of an earlier test is used again, so the tool runs once for the whole program if it
    // succeeds.
    if (QFile::exists(file))
        return file;
    QProcess gst;
    // 50 pictures at 25 per second give the two seconds. The command line is split at every blank
    // after the path has been put in, so the path itself must not contain a blank.
    gst.start(QStringLiteral("gst-launch-1.0"),
              QStringLiteral("-q videotestsrc num-buffers=50 ! video/x-raw,width=160,height=120,framerate=25/1 "
                             "! theoraenc ! oggmux ! filesink location=%1")
                  .arg(file)
                  .split(QLatin1Char(' ')));
    // waitForFinished is false when the tool could not be started as well as when it runs longer
    // than 20 seconds. An empty result means failure, and the reason is then in why; callers show
    // it through QVERIFY2.
    if (!gst.waitForFinished(20000) || gst.exitCode() != 0 || !QFile::exists(file)) {
        *why = QStringLiteral("gst-launch-1.0 (gstreamer1.0-tools, see tools/deps.sh): %1 %2")
                   .arg(gst.errorString(), QString::fromLocal8Bit(gst.readAllStandardError()));
        return QString();
    }
    return file;
}

// Goes through the pages in order and returns the first button with exactly this caption. Null
// means that it is not there, or not there yet, so a caller can poll this while the buttons are
// still coming in.
QPushButton* findButton(HomescreenApps* apps, const QString& caption)
{
    for (int i = 0; i < apps->pageCount(); ++i) {
        for (QPushButton* button : apps->buttonsOfPage(i)) {
            if (button->text() == caption)
                return button;
        }
    }
    return nullptr;
}

// A port nothing listens on.
quint16 closedPort()
{
    QTcpServer server;
    // Without a port number the system picks a free one. The return value is read before the
    // destructor closes the server, so the number belongs to a port that has just been given up.
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

} // namespace

class TestVideoPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(loadCatalogs(CatalogEdition::English));
        storeDeviceId(QStringLiteral("899edc5f821145a9"));
        // The temporary home would make the media back end scan all its plug-ins again on
        // every run; the build folder keeps one registry for the runs.
        const QByteArray build = qgetenv("RT750_BUILD_DIR");
        if (!build.isEmpty() && qEnvironmentVariableIsEmpty("GST_REGISTRY"))
            qputenv("GST_REGISTRY", build + "/gstreamer-registry.bin");
    }

    // Setting an address only stores it: the page has never been shown here, so there is neither a
    // player nor a video widget, and the label still has its opening text.
    void noPlayerUntilShown()
    {
        Window w;
        const QUrl url = QUrl::fromLocalFile(QStringLiteral("/nowhere/clip.ogv"));
        w.page()->setVideoUrl(url);
        QCOMPARE(w.page()->videoUrl(), url);
        QVERIFY(!w.page()->player());
        QVERIFY(!w.page()->videoWidget());
        QCOMPARE(w.page()->statusLabel()->text(), ptxFirst(kPtxVideoStatusInfo));
    }

    // The watchdog is shorter than the clip: a healthy video must not be ended by it.
    void playsToTheEnd()
    {
        QString why;
        const QString file = generatedVideo(&why);
        QVERIFY2(!file.isEmpty(), qPrintable(why));

        Window w;
        // 1200 ms against a clip of 2000 ms: a watchdog started once and never renewed or stopped
        // would fire about 800 ms before the end and put the error in place of the end text.
        w.page()->setWatchdogInterval(1200);
        w.page()->setVideoUrl(QUrl::fromLocalFile(file));
        // The spy is set up before the page is shown, because showing starts the load and the
        // first text expected below is the one for loading.
        QSignalSpy shown(w.page(), &VideoPage::statusShown);
        QVERIFY(w.showPage());
        QVERIFY(w.page()->player());
        QCOMPARE(w.page()->videoWidget()->parentWidget(), w.page());

        QTRY_COMPARE_WITH_TIMEOUT(w.page()->player()->mediaStatus(), QMediaPlayer::EndOfMedia, 15000);
        QCOMPARE(w.page()->statusLabel()->text(), ptxFirst(kPtxVideoEnd));
        QVERIFY(!w.page()->watchdog()->isActive());

        // In the order of the status table, whichever steps the back end takes.
        const QStringList order{ptxFirst(kPtxVideoLoading),
                                ptxFirst(kPtxVideoLoaded),
                                ptxFirst(kPtxVideoStalled),
                                ptxFirst(kPtxVideoBuffering),
                                ptxFirst(kPtxVideoBuffered),
                                ptxFirst(kPtxVideoEnd)};
        QStringList texts;
        for (const QList<QVariant>& signal : shown)
            texts << signal.first().toString();
        const QString seen = texts.join(QStringLiteral(" | "));
        // The position in the table may stay or grow but not fall. Loading, loaded, buffered, end
        // gives 0, 1, 4, 5 and passes with steps left out; buffered followed by buffering gives 4,
        // 3 and fails. A text outside the table has position -1 and fails after any known text; as
        // the very first text it is caught by the comparison with the loading text.
        int last = -1;
        for (const QString& text : texts) {
            const int at = order.indexOf(text);
            QVERIFY2(at >= last, qPrintable(seen));
            last = at;
        }
        QCOMPARE(texts.first(), ptxFirst(kPtxVideoLoading));
        QCOMPARE(texts.last(), ptxFirst(kPtxVideoEnd));
        qInfo("%s", qPrintable(seen));
    }

    void refusedAddressSaysSo()
    {
        Window w;
        const QUrl url(QStringLiteral("http://127.0.0.1:%1/kamera.ogv").arg(closedPort()));
        w.page()->setVideoUrl(url);
        QVERIFY(w.showPage());
        // The catalogue text has a place for the address, so the message names the stream that
        // failed.
        const QString expected = ptxFirst(kPtxVideoPlayError).arg(url.toString());
        QTRY_COMPARE_WITH_TIMEOUT(w.page()->statusLabel()->text(), expected, 15000);
        QVERIFY(w.page()->statusLabel()->isVisible());
        QVERIFY(!w.page()->watchdog()->isActive());
        // The state is polled and not compared at once, since the player may come to its stop only
        // after the label has changed.
        QTRY_COMPARE(w.page()->player()->state(), QMediaPlayer::StoppedState);
        QTest::qWait(100); // what the player reports after stopping leaves the error shown
        QCOMPARE(w.page()->statusLabel()->text(), expected);
    }

    // A server that takes the connection and never answers: loading never gets on.
    void watchdogEndsAStalledLoad()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QList<QTcpSocket*> held;
        connect(&silent, &QTcpServer::newConnection, &silent, [&] {
            while (QTcpSocket* socket = silent.nextPendingConnection())
                held << socket;
        });

        Window w;
        w.page()->setWatchdogInterval(400);
        const QUrl url(QStringLiteral("http://127.0.0.1:%1/stream.ogv").arg(silent.serverPort()));
        w.page()->setVideoUrl(url);
        QVERIFY(w.showPage());
        QTRY_VERIFY(!held.isEmpty());
        const QString expected = ptxFirst(kPtxVideoPlayError).arg(url.toString());
        QTRY_COMPARE_WITH_TIMEOUT(w.page()->statusLabel()->text(), expected, 10000);
        QVERIFY(!w.page()->watchdog()->isActive());
        QTRY_COMPARE(w.page()->player()->state(), QMediaPlayer::StoppedState);
        QTest::qWait(100); // what the player reports after stopping leaves the error shown
        QCOMPARE(w.page()->statusLabel()->text(), expected);

        // Leaving the page does not load the dead stream again.
        const int connections = held.size();
        w.frame.switchToPage(PAGE_HOME, QString());
        QCOMPARE(w.page()->player()->state(), QMediaPlayer::StoppedState);
        QTest::qWait(200); // a new connection would have come by now
        QCOMPARE(held.size(), connections);
    }

    // The demo's video button, its address put where tools/run.sh puts the video it makes:
    // from the home screen to a clip that plays.
    void demoButtonPlaysItsVideo()
    {
        // The clip is generated before the scenario is changed, as the button needs its path, and
        // the scenario is changed before the server starts with these options.
        QString why;
        const QString file = generatedVideo(&why);
        QVERIFY2(!file.isEmpty(), qPrintable(why));
        rt750test::GuiOptions options;
        bool found = false;
        for (refserver::ButtonList& list : options.server.scenario.buttonLists) {
            for (refserver::Button& button : list.buttons) {
                if (button.caption == QLatin1String("Video Rundgang")) {
                    QCOMPARE(button.action, 'v');
                    QCOMPARE(button.parameter, QStringLiteral("/tmp/rt750-demo-video.ogv")); // what run.sh replaces
                    button.parameter = file;
                    found = true;
                }
            }
        }
        // Without this check a renamed caption would leave the loop without a match, and the test
        // would fail only later, while waiting for the button.
        QVERIFY(found);
        rt750test::GuiFixture gui;
        QVERIFY(gui.start(options));
        QVERIFY(gui.showAndLogin());
        HomescreenApps* apps = gui.window()->homePage()->apps();
        QPushButton* video = nullptr;
        // The home screen gets its buttons some time after the login, so the search is repeated
        // until it finds one. The assignment inside the condition keeps the button for the click.
        QTRY_VERIFY((video = findButton(apps, QStringLiteral("Video Rundgang"))) != nullptr);
        video->click();
        QTRY_COMPARE(gui.window()->currentPageIndex(), int(PAGE_VIDEO));
        VideoPage* page = gui.window()->videoPage();
        // The button's parameter is a bare path; the page has to receive it as a file URL.
        QCOMPARE(page->videoUrl(), QUrl::fromLocalFile(file));
        // A position beyond 200 ms shows that the clip really advances, which the playing state
        // alone would not prove.
        QTRY_VERIFY_WITH_TIMEOUT(page->player()->position() > 200, 10000);
        QCOMPARE(page->player()->state(), QMediaPlayer::PlayingState);
        QCOMPARE(page->statusLabel()->text(), ptxFirst(kPtxVideoBuffered));
        gui.stop();
    }

    // The expected player state is kept as an int, so it fits a plain int column; the test
    // converts the player's state in the same way.
    void leavingThePage_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<int>("state");
        QTest::newRow("Cancel stops before going home") << true << int(QMediaPlayer::StoppedState);
        // Back through the page base; hidden, the player only pauses.
        QTest::newRow("Escape goes back and pauses") << false << int(QMediaPlayer::PausedState);
    }

    void leavingThePage()
    {
        QFETCH(bool, cancel);
        QFETCH(int, state);
        QString why;
        const QString file = generatedVideo(&why);
        QVERIFY2(!file.isEmpty(), qPrintable(why));
        Window w;
        w.page()->setVideoUrl(QUrl::fromLocalFile(file));
        QVERIFY(w.showPage());
        // Playing is awaited first: a player that has not started is stopped already, and the
        // Cancel row would pass without Cancel doing anything.
        QTRY_COMPARE(w.page()->player()->state(), QMediaPlayer::PlayingState);
        if (cancel) {
            QTest::mouseClick(w.page()->findChild<QPushButton*>(QStringLiteral("videoCancelButton")), Qt::LeftButton);
            // Compared without waiting, so the stop must happen within the click itself.
            QCOMPARE(int(w.page()->player()->state()), state); // before the home page is shown
        } else {
            QTest::keyClick(w.page(), Qt::Key_Escape);
        }
        QTRY_COMPARE(w.frame.currentPageIndex(), int(PAGE_HOME));
        QCOMPARE(int(w.page()->player()->state()), state);
    }

    void render()
    {
        QString why;
        const QString file = generatedVideo(&why);
        QVERIFY2(!file.isEmpty(), qPrintable(why));
        for (bool dark : {false, true}) {
            QVERIFY(rt750test::applyTheme(dark));
            {
                Window w;
                w.page()->setVideoUrl(QUrl::fromLocalFile(file));
                QVERIFY(w.showPage());
                QTRY_COMPARE(w.page()->player()->mediaStatus(), QMediaPlayer::BufferedMedia);
                QTRY_VERIFY(w.page()->player()->position() >= 200); // a few frames in
                QVERIFY(rt750test::saveRender(&w.frame,
                                              QStringLiteral("videopage-%1.png").arg(rt750test::themeName(dark))));
            }
            rt750test::resetTheme();
        }
    }

    // Without GStreamer's libav plugin (only recommended by the package) a failed video
    // names the package that brings the decoders. Last: the media back end reads its
    // plugin folders once, when it first starts.
    void missingDecoderPackageIsNamed()
    {
        QTemporaryDir plugins;
        QVERIFY(plugins.isValid());
        qputenv("GST_PLUGIN_SYSTEM_PATH_1_0", plugins.path().toLocal8Bit());
        Window w;
        const QUrl url(QStringLiteral("http://127.0.0.1:%1/kamera.ogv").arg(closedPort()));
        w.page()->setVideoUrl(url);
        QVERIFY(w.showPage());
        const QString expected = xtxFirst(kXtxMediaPackageMissing).arg(QStringLiteral("gstreamer1.0-libav"));
        QTRY_COMPARE_WITH_TIMEOUT(w.page()->statusLabel()->text(), expected, 15000);
        QVERIFY(w.page()->statusLabel()->isVisible());
        qunsetenv("GST_PLUGIN_SYSTEM_PATH_1_0");
    }
};

// Q_OBJECT stands in a class of this source file, so its moc code is included after the class.
RT750_TEST_MAIN(TestVideoPage)
#include "tst_videopage.moc"
