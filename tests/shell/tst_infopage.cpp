/*
 * Checks the info page's HTML table row by row, then how the page behaves in the window: it reads
 * the device id again when shown, ignores Escape and goes home by its button. Most tests build a
 * fresh main window on a test platform and look up values by caption with rowValue(). The stored
 * device id is shared by all tests, so one that changes it puts the first value back. The screen
 * row is also checked on a separate X server, for which the program starts itself again as a child
 * process.
 */
#include "core/buildinfo.h"
#include "core/catalogids.h"
#include "core/textcatalog.h"
#include "data/deviceidentity.h"
#include "platform/appearance.h"
#include "shell/appframe.h"
#include "shell/infopage.h"
#include "support/render.h"
#include "support/testappcontext.h"
#include "support/testhome.h"
#include "support/testplatform.h"
#include "support/xvfbdisplay.h"
#include "ui/actionid.h"

#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>

namespace {

// The main window alone: the info page is its page at index 9.
struct Window
{
    // Must stay above frame, which is constructed with its address. Members are destroyed in
    // reverse order, so the platform also outlives the frame.
    rt750test::TestPlatform platform;
    AppFrame frame{&platform};

    InfoPage* info() const { return qobject_cast<InfoPage*>(frame.page(PAGE_INFO)); }
    bool showInfo()
    {
        frame.switchToPage(PAGE_INFO, ptxFirst(kPtxInformationSettings));
        frame.show();
        return QTest::qWaitForWindowExposed(&frame);
    }
};

// The value of the table row whose caption is given.
QString rowValue(const QString& html, const QString& caption)
{
    // The table leaves its td tags open, so a value runs from the second one to the closing tr:
    // "<tr><td>A:  <td>5</tr>" gives "5" for caption A. The caption is escaped, as it is in the
    // page's HTML.
    const QString start = QStringLiteral("<tr><td>") + caption.toHtmlEscaped() + QStringLiteral(":  <td>");
    const int from = html.indexOf(start);
    // A readable text instead of an empty one, so that a failing comparison names the row that is
    // absent.
    if (from < 0)
        return QStringLiteral("<no row %1>").arg(caption);
    const int valueStart = from + start.size();
    return html.mid(valueStart, html.indexOf(QStringLiteral("</tr>"), valueStart) - valueStart);
}

} // namespace

class TestInfoPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(loadCatalogs(CatalogEdition::English));
        storeDeviceId(QStringLiteral("899edc5f821145a9"));
    }

    void textHasVersionAndEveryRow()
    {
        Window w;
        QVERIFY(w.info());
        const QString html = w.info()->text();
        QVERIFY2(html.startsWith(ptxFirst(kPtxVersionStartPage)
                                 + QStringLiteral(": Linux V." RT750_VERSION "<br><table><tr><td>")),
                 qPrintable(html));
        QVERIFY(html.endsWith(QStringLiteral("</tr></table>")));

        QCOMPARE(rowValue(html, ptxFirst(kPtxCardDisplay)), QStringLiteral("899edc5f821145a9"));
        // The offscreen platform's screen.
        QCOMPARE(rowValue(html, ptxSecond(kPtxCardDisplay, true)), QStringLiteral("800x600 Dpi: 100"));
        const BuildInfo build = buildInfo();
        QVERIFY(!build.timestamp.isEmpty());
        QCOMPARE(rowValue(html, ptxFirst(kPtxBuiltOnBuiltBy)), build.timestamp);
        QCOMPARE(rowValue(html, ptxSecond(kPtxBuiltOnBuiltBy, true)), build.system + build.processor);
        QVERIFY2(build.system.startsWith(QStringLiteral("Linux-")), qPrintable(build.system));
        QCOMPARE(build.processor, QSysInfo::currentCpuArchitecture());
        QCOMPARE(rowValue(html, ptxFirst(kPtxQtGitVersion)), QStringLiteral(QT_VERSION_STR));
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d [+-]\\d{4}$"))
                     .match(rowValue(html, ptxSecond(kPtxQtGitVersion, true)))
                     .hasMatch(),
                 qPrintable(html));
    }

    void showAgainReadsNewIdentity()
    {
        Window w;
        QVERIFY(w.showInfo());
        QCOMPARE(rowValue(w.info()->text(), ptxFirst(kPtxCardDisplay)), QStringLiteral("899edc5f821145a9"));

        // Leaving the page and coming back is the point: the window is the same, so the new id can
        // appear only if the page fills its text again when shown.
        w.frame.switchToPage(PAGE_HOME, QString());
        storeDeviceId(QStringLiteral("0123456789abcdef"));
        w.frame.switchToPage(PAGE_INFO, ptxFirst(kPtxInformationSettings));
        QCOMPARE(rowValue(w.info()->text(), ptxFirst(kPtxCardDisplay)), QStringLiteral("0123456789abcdef"));
        storeDeviceId(QStringLiteral("899edc5f821145a9"));
    }

    void storedTextIsNotMarkup()
    {
        Window w;
        storeDeviceId(QStringLiteral("<b>x</b>"));
        w.info()->fillText();
        // Restored before the comparison, because QCOMPARE returns from the function on failure
        // and the later tests would then run with the markup as their id.
        storeDeviceId(QStringLiteral("899edc5f821145a9"));
        QCOMPARE(rowValue(w.info()->text(), ptxFirst(kPtxCardDisplay)), QStringLiteral("&lt;b&gt;x&lt;/b&gt;"));
    }

    void escapeStaysBackButtonGoesHome()
    {
        Window w;
        QVERIFY(w.showInfo());
        QCOMPARE(w.frame.currentPageIndex(), int(PAGE_INFO));

        auto* back = w.info()->findChild<QPushButton*>(QStringLiteral("infoBackButton"));
        QVERIFY(back);
        back->setFocus();
        QTest::keyClick(back, Qt::Key_Escape);
        QTest::keyClick(w.info(), Qt::Key_Escape);
        // A page switch would be posted, not made at once. Delivering the posted events first
        // keeps the check below from passing too early.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(w.frame.currentPageIndex(), int(PAGE_INFO));

        QTest::mouseClick(back, Qt::LeftButton);
        QTRY_COMPARE(w.frame.currentPageIndex(), int(PAGE_HOME));
    }

    void widgetHandlingStillRuns()
    {
        QWidget window;
        // A bare widget stands in for the main window, so the page finds no device data and must
        // fill the row with a dash.
        rt750test::TestAppContext context(&window);
        QPointer<InfoPage> page = new InfoPage(context);
        QCOMPARE(rowValue(page->text(), ptxFirst(kPtxCardDisplay)), QStringLiteral(" - ")); // no main window objects
        page->deleteLater();
        QTRY_VERIFY(!page);
    }

    // The display row on an X server started with a chosen screen; the check runs in a
    // child process of this program on that display.
    void displayRowOnARealScreen()
    {
        // In the child process this variable is set, so the function only makes the check and
        // returns. Without this branch each child would start another one.
        if (qEnvironmentVariableIsSet("RT750_INFOPAGE_XVFB_CHILD")) {
            Window w;
            QCOMPARE(rowValue(w.info()->text(), ptxSecond(kPtxCardDisplay, true)), QStringLiteral("1920x1080 Dpi: 96"));
            return;
        }
        rt750test::XvfbDisplay x;
        rt750test::XvfbDisplay::Options options;
        options.screen = QSize(1920, 1080);
        options.dpi = 96;
        if (!x.start(options)) {
            // A needed program that is not installed skips the test; a server that is there but
            // does not start fails it.
            if (!x.missing().isEmpty())
                QSKIP(qPrintable(x.error()));
            QFAIL(qPrintable(x.error()));
        }

        QProcess child;
        QProcessEnvironment environment = x.environment();
        environment.insert(QStringLiteral("RT750_INFOPAGE_XVFB_CHILD"), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // Naming the function makes QtTest run just this one in the child, whose exit code is 0
        // only if it passed.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("displayRowOnARealScreen")});
        const bool finished = child.waitForFinished(60000);
        const QByteArray output = child.readAll();
        // Stopped before the verdict, since a failing QVERIFY2 would return and skip it.
        x.stop();
        QVERIFY2(finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
    }

    void render_data() { rt750test::addThemeRows(); }

    // Renders the page for a look by eye; the table must fit the page's width.
    void render()
    {
        QFETCH(bool, dark);
        QVERIFY(rt750test::applyTheme(dark));
        {
            // The inner block destroys the window before the theme is reset.
            Window w;
            w.frame.resize(480, 720);
            QVERIFY(w.showInfo());
            auto* label = w.info()->findChild<QLabel*>(QStringLiteral("infoText"));
            // A label narrower than its minimum size hint would cut off the table.
            QVERIFY(label->width() >= label->minimumSizeHint().width());

            QVERIFY(rt750test::saveRender(&w.frame, QStringLiteral("infopage-%1.png").arg(rt750test::themeName(dark))));
        }
        rt750test::resetTheme();
    }
};

RT750_TEST_MAIN(TestInfoPage)
#include "tst_infopage.moc"
