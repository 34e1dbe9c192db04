#include "platform/gldriver.h"
#include "support/testhome.h"
#include "support/xvfbdisplay.h"

#include <QApplication>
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
    skipGlDriverOnX11();
    QApplication app(argc, argv);
    settleGlDriverChoice();
    QWidget window;
    window.resize(200, 100);
    window.show();
    const bool exposed = QTest::qWaitForWindowExposed(&window);
    QOpenGLContext context;
    const bool gl = context.create();
    QProcess shell;
    shell.start(QStringLiteral("sh"),
                {QStringLiteral("-c"), QStringLiteral("printf %s \"${QT_XCB_GL_INTEGRATION-unset}\"")});
    shell.waitForFinished(10000);
    std::printf("exposed=%d gl=%d started=%s\n", int(exposed), int(gl), shell.readAllStandardOutput().constData());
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
        QTest::newRow("X11, nothing chosen") << "xcb" << QString() << "exposed=1 gl=0 started=unset";
        // A user's choice is the user's, for the program and what it starts.
        QTest::newRow("X11, the user chose GLX") << "xcb"
                                                 << "xcb_glx"
                                                 << "exposed=1 gl=1 started=xcb_glx";
        QTest::newRow("X11, the user chose none") << "xcb"
                                                  << "none"
                                                  << "exposed=1 gl=0 started=none";
        // Other platforms read no such setting; it must not stay behind either.
        QTest::newRow("offscreen") << "offscreen" << QString() << "started=unset";
    }
    void choiceHoldsForTheRunOnly()
    {
        QFETCH(QString, platform);
        QFETCH(QString, userChoice);
        QFETCH(QString, expected);

        QProcessEnvironment environment = m_x.environment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        environment.remove(QStringLiteral("QT_XCB_GL_INTEGRATION"));
        if (!userChoice.isEmpty())
            environment.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), userChoice);
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kChildArgument)});
        QVERIFY(child.waitForFinished(30000));
        const QString out = QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed();
        QVERIFY2(platform == QLatin1String("xcb") ? out == expected : out.endsWith(expected), qPrintable(out));
    }

private:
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
