#include "platform/gldriver.h"
#include "support/testhome.h"
#include "support/westondisplay.h"
#include "support/xvfbdisplay.h"

#include <QApplication>
#include <QFile>
#include <QOpenGLContext>
#include <QProcess>
#include <QWidget>
#include <QtTest>

#include <cstdio>
#include <cstring>

namespace {

const char kChildArgument[] = "--gl-child";

// The program's start in small: the choice before and after the application object, a
// painted window, then what this process and a program it starts see.
int childRun(int argc, char** argv)
{
    skipGlDriver();
    QApplication app(argc, argv);
    settleGlDriverChoice();
    QWidget window;
    window.resize(200, 100);
    window.show();
    const bool exposed = QTest::qWaitForWindowExposed(&window);
    // Only where the choice applies: elsewhere the probe itself would load a driver.
    const bool probe = QGuiApplication::platformName() == QLatin1String("xcb")
        || QGuiApplication::platformName() == QLatin1String("wayland");
    QOpenGLContext context;
    const bool gl = probe && context.create();
    // A GL driver in the process: Mesa's GLX or EGL front and its renderer.
    QFile maps(QStringLiteral("/proc/self/maps"));
    const QByteArray mapped = maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
    const bool driver = mapped.contains("_dri.so") || mapped.contains("libEGL_mesa") || mapped.contains("libGLX_mesa");
    QProcess shell;
    shell.start(
        QStringLiteral("sh"),
        {QStringLiteral("-c"),
         QStringLiteral(
             "printf %s,%s \"${QT_XCB_GL_INTEGRATION-unset}\" \"${QT_WAYLAND_CLIENT_BUFFER_INTEGRATION-unset}\"")});
    shell.waitForFinished(10000);
    std::printf("exposed=%d gl=%d driver=%d started=%s\n",
                int(exposed),
                int(gl),
                int(driver),
                shell.readAllStandardOutput().constData());
    return 0;
}

} // namespace

class TestGlDriver : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!m_x.start()) {
            if (!m_x.missing().isEmpty())
                QSKIP(qPrintable(m_x.error()));
            QFAIL(qPrintable(m_x.error()));
        }
    }

    void choiceHoldsForTheRunOnly_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("userChoice"); // empty: not set
        QTest::addColumn<QString>("expected");

        // No driver for the program, yet the GL of a program it starts is untouched.
        QTest::newRow("X11, nothing chosen") << "xcb" << QString() << "exposed=1 gl=0 driver=0 started=unset,unset";
        // A user's choice is the user's, for the program and what it starts.
        QTest::newRow("X11, the user chose GLX") << "xcb"
                                                 << "xcb_glx"
                                                 << "exposed=1 gl=1 driver=1 started=xcb_glx,unset";
        QTest::newRow("X11, the user chose none") << "xcb"
                                                  << "none"
                                                  << "exposed=1 gl=0 driver=0 started=none,unset";
        // Other platforms read no such setting; it must not stay behind either.
        QTest::newRow("offscreen") << "offscreen" << QString() << "started=unset,unset";
    }
    void choiceHoldsForTheRunOnly()
    {
        QFETCH(QString, platform);
        QFETCH(QString, userChoice);
        QFETCH(QString, expected);

        QProcessEnvironment environment = m_x.environment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        QString out, err;
        QVERIFY(runChild(environment, QStringLiteral("QT_XCB_GL_INTEGRATION"), userChoice, out, err));
        QVERIFY2(platform == QLatin1String("xcb") ? out == expected : out.endsWith(expected), qPrintable(out));
    }

    // Wayland: no EGL driver for the program, nothing said about it, and a program it
    // starts finds the variable as the user left it.
    void waylandLoadsNoDriver_data()
    {
        QTest::addColumn<QString>("userChoice");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nothing chosen") << QString() << "driver=0 started=unset,unset";
        QTest::newRow("the user chose EGL") << "wayland-egl"
                                            << "driver=1 started=unset,wayland-egl";
    }
    void waylandLoadsNoDriver()
    {
        QFETCH(QString, userChoice);
        QFETCH(QString, expected);
        rt750test::WestonDisplay weston;
        if (!weston.start()) {
            if (!weston.missing().isEmpty())
                QSKIP(qPrintable(weston.missing()));
            QFAIL(qPrintable(weston.error()));
        }
        QString out, err;
        QVERIFY(runChild(
            weston.environment(), QStringLiteral("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION"), userChoice, out, err));
        QVERIFY2(out.startsWith(QLatin1String("exposed=1")) && out.endsWith(expected), qPrintable(out));
        QVERIFY2(!err.contains(QLatin1String("client buffer integration")), qPrintable(err));
    }

private:
    // The child under environment with the user's choice (empty: none) in variable.
    static bool runChild(
        QProcessEnvironment environment, const QString& variable, const QString& userChoice, QString& out, QString& err)
    {
        // Only the choice of this row, whatever the test run itself was given.
        environment.remove(QStringLiteral("QT_XCB_GL_INTEGRATION"));
        environment.remove(QStringLiteral("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION"));
        if (!userChoice.isEmpty())
            environment.insert(variable, userChoice);
        // Mesa's driver, unloaded at exit, leaves a buffer behind that a leak check under a
        // sanitizer cannot name; the rows that load it are about the environment.
        if (!userChoice.isEmpty() && userChoice != QLatin1String("none")
            && environment.contains(QStringLiteral("ASAN_OPTIONS")))
            environment.insert(QStringLiteral("ASAN_OPTIONS"),
                               environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kChildArgument)});
        if (!child.waitForFinished(30000))
            return false;
        out = QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed();
        err = QString::fromLocal8Bit(child.readAllStandardError());
        return true;
    }

    rt750test::XvfbDisplay m_x;
};

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], kChildArgument) == 0)
        return childRun(argc, argv);
    rt750test::home();
    QCoreApplication app(argc, argv);
    TestGlDriver test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_gldriver.moc"
