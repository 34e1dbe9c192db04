// The main window under a real X server with a window manager: what activation and
// placement do there cannot be seen on the offscreen platform. The test starts Xvfb and
// openbox itself and runs its cases in a child process on that display.
#include "platform/singleinstance.h"
#include "shell/appframe.h"
#include "shell/homescreenapps.h"
#include "shell/homescreenpage.h"
#include "support/guifixture.h"
#include "support/testhome.h"
#include "support/xvfbdisplay.h"
#include "widgets/ribusyindicator.h"

#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWindow>

// Last: its macros (None, Bool, Status) would clash with Qt's names.
#include <X11/Xlib.h>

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

// Listens on the root window for the startup-notification protocol's messages, as a
// desktop's launcher does: each message comes in pieces of 20 bytes, the first of type
// _NET_STARTUP_INFO_BEGIN, up to its closing zero byte.
class StartupListener
{
public:
    StartupListener()
        : m_display(XOpenDisplay(nullptr))
    {
        if (!m_display)
            return;
        XSelectInput(m_display, DefaultRootWindow(m_display), PropertyChangeMask);
        m_begin = XInternAtom(m_display, "_NET_STARTUP_INFO_BEGIN", False);
        m_more = XInternAtom(m_display, "_NET_STARTUP_INFO", False);
        XSync(m_display, False);
    }
    ~StartupListener()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    StartupListener(const StartupListener&) = delete;
    StartupListener& operator=(const StartupListener&) = delete;

    bool isListening() const { return m_display != nullptr; }

    // The messages complete so far.
    QList<QByteArray> messages()
    {
        while (m_display && XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type != ClientMessage || event.xclient.format != 8)
                continue;
            if (event.xclient.message_type == m_begin)
                m_partial.clear();
            else if (event.xclient.message_type != m_more)
                continue;
            const QByteArray piece(event.xclient.data.b, 20);
            const int end = piece.indexOf('\0');
            m_partial += end < 0 ? piece : piece.left(end);
            if (end >= 0)
                m_messages.append(m_partial);
        }
        return m_messages;
    }

private:
    Display* m_display;
    Atom m_begin = 0;
    Atom m_more = 0;
    QByteArray m_partial;
    QList<QByteArray> m_messages;
};

} // namespace

class TestWindowXvfb : public QObject
{
    Q_OBJECT

private slots:
    void busyIndicatorLeavesTheWindowActive();
    void secondStartFromALauncherEndsItsFeedback();
};

// A launcher starts the program a second time, its startup id in DESKTOP_STARTUP_ID: the
// start hands the id to the running program, which ends the launcher's busy feedback
// (rather than leaving it to the desktop's time-out) and comes forward.
void TestWindowXvfb::secondStartFromALauncherEndsItsFeedback()
{
    StartupListener listener;
    QVERIFY(listener.isListening());
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());

    SingleInstance first;
    QCOMPARE(first.claim(), SingleInstance::Claim::First);
    QWidget window;
    window.resize(300, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    first.setWindow(&window);
    QSignalSpy asked(&first, &SingleInstance::activationRequested);

    const QByteArray id = "launcher-" + QByteArray::number(QCoreApplication::applicationPid()) + "-rt750-0_TIME4242";
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DESKTOP_STARTUP_ID"), QString::fromLatin1(id));
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(qEnvironmentVariable("RT750_BUILD_DIR") + QStringLiteral("/src/rt750"), QStringList());
    QVERIFY(second.waitForStarted(10000));
    // Our event loop answers the second start meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 20000);
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(asked.count(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(listener.messages().contains("remove: ID=" + id), 10000);
}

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
