// The main window on the screens people have: a 150 % and a 200 % desktop, fonts alone
// scaled to 144 dpi, a 720-line laptop and one with a panel. Each runs on an X server of
// its own (Xvfb with openbox, which keeps the screen's available area), with the scale
// set as the desktop would set it: Xft.dpi on the root window (what xrdb writes) or
// QT_SCALE_FACTOR. The layout check then goes over the home screen, the drawer and every
// page; the window stays inside the available area and its icons are drawn at the
// screen's resolution.
#include "core/catalogids.h"
#include "core/textcatalog.h"
#include "platform/screenfit.h"
#include "shell/appframe.h"
#include "shell/menubar.h"
#include "support/guifixture.h"
#include "support/layoutcheck.h"
#include "support/render.h"
#include "support/testhome.h"
#include "support/xvfbdisplay.h"
#include "ui/actionid.h"
#include "widgets/ridrawer.h"

#include <QLabel>
#include <QProcess>
#include <QPropertyAnimation>
#include <QScreen>
#include <QStandardPaths>
#include <QVector>
#include <QWindow>

#include <algorithm>
#include <cstdio>

using namespace rt750test;

namespace {

const char* const kCaseVariable = "RT750_SCALE_CASE";

struct Scenario
{
    const char* name;
    QSize screen; // device pixels
    int xftDpi; // as the desktop declares it
    const char* scaleFactor; // QT_SCALE_FACTOR, or null
    bool fontsOnly; // the desktop scales fonts, not the window
    int panel; // a panel of this height at the bottom, device pixels
    qreal ratio; // the device pixel ratio that follows
    QSize windowSize; // the window's first size, or empty: fitted to the available area
};

const Scenario kScenarios[] = {
    {"150 percent", {1920, 1080}, 144, nullptr, false, 0, 1.5, {}},
    {"200 percent", {2880, 1800}, 96, "2", false, 0, 2.0, {480, 720}},
    {"fonts at 144 dpi", {1920, 1080}, 144, nullptr, true, 0, 1.0, {480, 720}},
    {"1280x720", {1280, 720}, 96, nullptr, false, 0, 1.0, {}},
    {"1366x768 with a panel", {1366, 768}, 96, nullptr, false, 48, 1.0, {}},
};

const Scenario* scenarioNamed(const QString& name)
{
    for (const Scenario& s : kScenarios)
        if (name == QLatin1String(s.name))
            return &s;
    return nullptr;
}

// Faults of other areas, mended elsewhere: the start of the findings' place and an
// object name of the widget concerned.
struct KnownFault
{
    const char* where;
    const char* widget;
};

const QVector<KnownFault> kKnownFaults = {};

bool isKnown(const LayoutFinding& finding)
{
    for (const KnownFault& known : kKnownFaults)
        if (finding.message.startsWith(QLatin1String(known.where))
            && finding.names.contains(QLatin1String(known.widget)))
            return true;
    return false;
}

bool animationsDone(QWidget* window)
{
    for (QPropertyAnimation* animation : window->findChildren<QPropertyAnimation*>())
        if (animation->state() != QAbstractAnimation::Stopped)
            return false;
    return true;
}

// A dock window along the bottom edge that reserves its height, as a desktop's panel does.
bool setPanelStrut(QWidget* panel, int height)
{
    const QString xprop = QStandardPaths::findExecutable(QStringLiteral("xprop"));
    return QProcess::execute(xprop,
                             {QStringLiteral("-id"),
                              QString::number(panel->winId()),
                              QStringLiteral("-f"),
                              QStringLiteral("_NET_WM_STRUT"),
                              QStringLiteral("32c"),
                              QStringLiteral("-set"),
                              QStringLiteral("_NET_WM_STRUT"),
                              QStringLiteral("0,0,0,%1").arg(height)})
        == 0;
}

} // namespace

class TestWindowScale : public QObject
{
    Q_OBJECT

private slots:
    void fitsAndLaysOut();
};

void TestWindowScale::fitsAndLaysOut()
{
    const Scenario* scenario = scenarioNamed(qEnvironmentVariable(kCaseVariable));
    QVERIFY(scenario);
    QScreen* screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    QCOMPARE(screen->devicePixelRatio(), scenario->ratio);
    if (scenario->fontsOnly)
        QCOMPARE(screen->logicalDotsPerInch(), qreal(scenario->xftDpi));

    QWidget panel;
    if (scenario->panel > 0) {
        panel.setAttribute(Qt::WA_X11NetWmWindowTypeDock);
        panel.setGeometry(
            0, screen->geometry().height() - scenario->panel, screen->geometry().width(), scenario->panel);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QVERIFY(setPanelStrut(&panel, scenario->panel));
        QTRY_COMPARE(screen->availableGeometry().height(), screen->geometry().height() - scenario->panel);
    }
    const QRect available = screen->availableGeometry();

    GuiFixture gui(new ThemePlatform(false));
    QVERIFY(gui.start());
    QVERIFY(gui.showAndLogin());
    AppFrame* window = gui.window();
    // Framed by the window manager, and fitted again where the frame made it too big.
    QTRY_VERIFY(window->frameGeometry() != window->geometry());
    QTRY_VERIFY2(available.contains(window->frameGeometry()),
                 qPrintable(QStringLiteral("frame %1,%2 %3x%4 beyond %5x%6")
                                .arg(window->frameGeometry().x())
                                .arg(window->frameGeometry().y())
                                .arg(window->frameGeometry().width())
                                .arg(window->frameGeometry().height())
                                .arg(available.width())
                                .arg(available.height())));
    // Larger fonts may make the window's least height a little more than the usual one.
    if (scenario->fontsOnly)
        QVERIFY(window->height() >= 720);
    else if (!scenario->windowSize.isEmpty())
        QCOMPARE(window->size(), scenario->windowSize);
    else
        QVERIFY(window->height() < 720);

    QList<LayoutFinding> findings;
    const QString where = QStringLiteral("%1, %2, %3x%4").arg(QLatin1String(scenario->name));
    auto check = [&](const QString& view) {
        QCoreApplication::processEvents();
        QTRY_VERIFY(animationsDone(window));
        findings += checkLayout(window, where.arg(view).arg(window->width()).arg(window->height()));
    };
    QTRY_COMPARE(window->menuBar()->title(), ptxSecond(kPtxOverview, true).arg(QStringLiteral("Jonas Keller")));
    check(QStringLiteral("home"));
    window->menuBar()->openDrawer();
    QTRY_VERIFY(window->menuBar()->isDrawerOpen());
    RiDrawer* drawer = window->menuBar()->drawer();
    QVERIFY(QTest::qWaitForWindowExposed(drawer));
    for (const LayoutFinding& finding : checkLayout(window, where.arg(QStringLiteral("drawer")).arg(0).arg(0)))
        if (finding.names.contains(drawer->objectName()))
            findings += finding;
    // Icons at the screen's resolution, not enlarged from their logical size.
    const QList<QLabel*> labels = drawer->findChildren<QLabel*>();
    int icons = 0;
    for (QLabel* label : labels) {
        const QPixmap pixmap = label->pixmap(Qt::ReturnByValue);
        if (pixmap.isNull())
            continue;
        ++icons;
        QCOMPARE(pixmap.devicePixelRatio(), scenario->ratio);
        QVERIFY(label->height() >= qRound(pixmap.height() / pixmap.devicePixelRatio()));
    }
    QVERIFY(icons >= 9);
    window->menuBar()->closeDrawer();

    for (int index = PAGE_PROFILE; index <= PAGE_BARCODE; ++index) {
        window->switchToPage(index, QString());
        check(QStringLiteral("page %1").arg(index));
    }
    findings.erase(std::remove_if(findings.begin(), findings.end(), isKnown), findings.end());
    QVERIFY2(findings.isEmpty(), qPrintable(joinFindings(findings)));
    gui.stop();
}

namespace rt750scalerun {
RT750_TEST_MAIN(TestWindowScale)
}

// The first run starts a display for each screen and this program again on it.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(kCaseVariable)) {
        useExactScaleFactors();
        return rt750scalerun::main(argc, argv);
    }
    int failed = 0;
    for (const Scenario& scenario : kScenarios) {
        XvfbRerun rerun;
        rerun.display.screen = scenario.screen;
        rerun.display.windowManager = true;
        rerun.display.xftDpi = scenario.xftDpi;
        rerun.childVariable = "RT750_SCALE_CHILD";
        rerun.environment << QStringLiteral("%1=%2").arg(QLatin1String(kCaseVariable), QLatin1String(scenario.name));
        // The desktop's own setting only, none of the caller's.
        rerun.environment << QStringLiteral("QT_SCALE_FACTOR=%1")
                                 .arg(QLatin1String(scenario.scaleFactor ? scenario.scaleFactor : "1"));
        rerun.environment << QStringLiteral("XDG_CURRENT_DESKTOP=GNOME");
        if (scenario.fontsOnly)
            rerun.environment << QStringLiteral("QT_ENABLE_HIGHDPI_SCALING=0");
        std::printf("Screen: %s\n", scenario.name);
        std::fflush(stdout);
        if (rerunUnderXvfb(argc, argv, rerun) != 0)
            ++failed;
    }
    return failed;
}

#include "tst_window_scale.moc"
