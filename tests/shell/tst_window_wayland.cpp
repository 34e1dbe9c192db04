// The main window as a Wayland client: there the compositor, not the program, places
// top-level windows, and global positions mean nothing. The drawer and the busy veil must
// stay over the window without the program placing anything. The test starts weston's
// headless compositor itself and runs its cases in a child process as its client.
#include "shell/appframe.h"
#include "shell/homescreenapps.h"
#include "shell/homescreenpage.h"
#include "shell/menubar.h"
#include "support/guifixture.h"
#include "support/testhome.h"
#include "support/westondisplay.h"
#include "widgets/ribusyindicator.h"
#include "widgets/ridrawer.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QWindow>

using namespace rt750test;

namespace {

const char* const kChildVariable = "RT750_WAYLAND_CHILD";

// The windows the compositor is asked to show: only the main window, whatever is open.
QList<QWindow*> visibleWindows()
{
    QList<QWindow*> windows;
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
        if (w->isVisible())
            windows.append(w);
    }
    return windows;
}

// Whether a click at pos (window coordinates) reaches w or something inside it.
bool reaches(QWidget* window, const QPoint& pos, const QWidget* w)
{
    QWidget* hit = window->childAt(pos);
    return hit && (hit == w || w->isAncestorOf(hit));
}

} // namespace

class TestWindowWayland : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void drawerOverTheLeftEdgeClosesOnOutsideClicks_data();
    void drawerOverTheLeftEdgeClosesOnOutsideClicks();
    void busyVeilCoversTheWindow();

private:
    GuiFixture m_gui;
};

void TestWindowWayland::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
}

void TestWindowWayland::init()
{
    QVERIFY(m_gui.start());
    QVERIFY(m_gui.showAndLogin());
    // The exchanges after the login veil the window for a moment; the cases begin once the
    // server's buttons are there and the veil is gone.
    AppFrame* window = m_gui.window();
    QTRY_VERIFY_WITH_TIMEOUT(!window->homePage()->apps()->findChildren<QPushButton*>().isEmpty(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!window->busyIndicator()->isVisible(), 20000);
}

void TestWindowWayland::cleanup()
{
    m_gui.stop();
}

void TestWindowWayland::drawerOverTheLeftEdgeClosesOnOutsideClicks_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("on the top bar right of the drawer") << "bar";
    QTest::newRow("on the page right of the drawer") << "page";
}

void TestWindowWayland::drawerOverTheLeftEdgeClosesOnOutsideClicks()
{
    QFETCH(QString, where);
    AppFrame* window = m_gui.window();
    MenuBar* bar = window->menuBar();
    RiDrawer* drawer = bar->drawer();
    QWindow* surface = window->windowHandle();
    auto* menuButton = bar->findChild<QPushButton*>(QStringLiteral("AbstractTopBar_menuButton"));
    QVERIFY(menuButton);

    // Clicked as the compositor delivers it: at a place in the window's surface.
    QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, menuButton->mapTo(window, menuButton->rect().center()));
    QTRY_VERIFY(bar->isDrawerOpen());
    QCOMPARE(visibleWindows(), QList<QWindow*>{surface});
    QCOMPARE(drawer->window(), window);
    QCOMPARE(drawer->geometry(), QRect(0, 0, qMin(int(0.75 * window->width()), 320), window->height()));
    // The window's left part is the drawer's: nothing of the page below takes a click there.
    QVERIFY(reaches(window, QPoint(10, window->height() / 2), drawer));
    QVERIFY(reaches(window, QPoint(drawer->width() - 2, window->height() - 5), drawer));

    const QPoint outside = where == QLatin1String("bar")
        ? QPoint(drawer->width() + 20, bar->mapTo(window, bar->rect().center()).y())
        : QPoint(drawer->width() + 20, window->height() / 2);
    QVERIFY(!reaches(window, outside, drawer));
    QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, outside);
    QTRY_VERIFY(!bar->isDrawerOpen());
    QVERIFY(!drawer->isVisible());
}

void TestWindowWayland::busyVeilCoversTheWindow()
{
    AppFrame* window = m_gui.window();
    RiBusyIndicator* busy = window->busyIndicator();
    window->showBusy();
    QTRY_VERIFY(busy->isVisible());
    QCOMPARE(visibleWindows(), QList<QWindow*>{window->windowHandle()});
    QCOMPARE(busy->window(), window);
    QCOMPARE(busy->geometry(), window->rect());
    for (const QPoint& p : {QPoint(1, 1), window->rect().center(), QPoint(window->width() - 2, window->height() - 2)})
        QVERIFY(reaches(window, p, busy));
    window->hideBusy();
    QTRY_VERIFY(!busy->isVisible());
}

namespace rt750waylandrun {
RT750_TEST_MAIN(TestWindowWayland)
}

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet(kChildVariable))
        return rt750test::rerunUnderWeston(argc, argv, kChildVariable);
    return rt750waylandrun::main(argc, argv);
}

#include "tst_window_wayland.moc"
