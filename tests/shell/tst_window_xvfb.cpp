// The main window under a real X server with a window manager: what activation and
// placement do there cannot be seen on the offscreen platform. The test starts Xvfb and
// openbox itself and runs its cases in a child process on that display.
#include "shell/appframe.h"
#include "shell/homescreenapps.h"
#include "shell/homescreenpage.h"
#include "support/guifixture.h"
#include "support/testhome.h"
#include "support/xvfbdisplay.h"
#include "widgets/ribusyindicator.h"

#include <QPushButton>
#include <QWindow>

using namespace rt750test;

namespace {

const char* const kChildVariable = "RT750_XVFB_CHILD";

class ActivationCounter : public QObject
{
public:
    int deactivations = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::WindowDeactivate)
            ++deactivations;
        return false;
    }
};

} // namespace

class TestWindowXvfb : public QObject
{
    Q_OBJECT

private slots:
    void busyIndicatorLeavesTheWindowActive();
};

void TestWindowXvfb::busyIndicatorLeavesTheWindowActive()
{
    GuiFixture gui;
    QVERIFY(gui.start());
    QVERIFY(gui.showAndLogin());
    AppFrame* window = gui.window();
    // The exchanges that follow the login show and hide the indicator themselves; the
    // rounds below start once the server's buttons have arrived and it is hidden.
    QTRY_VERIFY(!window->homePage()->apps()->findChildren<QPushButton*>().isEmpty());
    QTRY_VERIFY(!window->busyIndicator()->isVisible());
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window, 20000));

    ActivationCounter counter;
    window->installEventFilter(&counter);
    RiBusyIndicator* busy = window->busyIndicator();
    for (int round = 0; round < 3; ++round) {
        window->showBusy();
        QVERIFY(QTest::qWaitForWindowExposed(busy, 20000));
        QCOMPARE(busy->geometry(), QRect(QPoint(0, 0), window->size()));
        // A full round trip through the X server and the window manager: whatever it
        // does about the new window has happened when the next expose of ours arrives.
        busy->update();
        QVERIFY(QTest::qWaitForWindowExposed(window, 20000));
        QCoreApplication::processEvents();
        window->hideBusy();
        QTRY_VERIFY(!busy->isVisible());
    }
    QTRY_VERIFY(window->isActiveWindow());
    QCOMPARE(counter.deactivations, 0);
    QVERIFY(QGuiApplication::focusWindow() == window->windowHandle());
    window->removeEventFilter(&counter);
}

namespace {

// Openbox on the display: activation needs a window manager.
XvfbRerun withWindowManager()
{
    XvfbRerun rerun;
    rerun.display.windowManager = true;
    rerun.childVariable = kChildVariable;
    return rerun;
}

} // namespace

RT750_XVFB_TEST_MAIN(TestWindowXvfb, withWindowManager())

#include "tst_window_xvfb.moc"
