// One program per home: the real program started twice in one home, whatever runtime
// folders the starts are given, locks it cannot make or that name a process not its own,
// and the running program's socket against requests that are not a later start's.
#include "platform/singleinstance.h"
#include "support/programrun.h"
#include "support/testhome.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSysInfo>

#include <csignal>

using namespace rt750test;

namespace {

// A file that cannot be opened gives the same empty result as an empty one. The store compared
// with it is written with content beforehand, so its loss would show as a difference.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private:
    QString program() const { return qEnvironmentVariable("RT750_BUILD_DIR") + QStringLiteral("/src/rt750"); }
    QString userHome() const { return home().path() + QStringLiteral("/user"); }

    QProcessEnvironment environment(const QString& runtime = QString()) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), userHome());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), userHome() + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.isEmpty() ? m_runtime : runtime);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }

    QString logText() const { return protocolLogText(userHome()); }
    QString lockFile() const { return userHome() + QStringLiteral("/RT750/rt750.lock"); }

    bool startProgram(QProcess& process, int startLines, const QString& runtime = QString())
    {
        process.setProcessEnvironment(environment(runtime));
        process.start(program(), QStringList());
        return process.waitForStarted(10000)
            && waitUntil([&] { return logText().count(QStringLiteral(" Start RT750 ")) == startLines; }, 20000);
    }

    // A runtime folder for one start: private, or one that cannot be made even by root
    // (its parent is a regular file).
    QString runtimeFolder(const QString& kind)
    {
        if (kind == QLatin1String("shared"))
            return m_runtime;
        const QString path = home().path() + QStringLiteral("/runtime-") + kind;
        if (kind == QLatin1String("unwritable")) {
            QFile blocker(path);
            if (!blocker.exists() && blocker.open(QIODevice::WriteOnly))
                blocker.close();
            return path + QStringLiteral("/runtime");
        }
        QDir().mkpath(path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // A start that must be refused: it says why on standard error and in a dialog (which a
    // termination signal closes) and ends with a non-zero code without having started.
    QString expectRefusedStart(const QProcessEnvironment& env, int* exitCode)
    {
        QProcess refused;
        refused.setProcessEnvironment(env);
        refused.start(program(), QStringList());
        QByteArray err;
        if (!refused.waitForStarted(10000)
            || !waitUntil([&] { return (err += refused.readAllStandardError()).contains('\n'); }, 20000)) {
            refused.kill();
            refused.waitForFinished(5000);
            *exitCode = -1;
            return QString::fromLocal8Bit(err);
        }
        // The reason is out and the dialog waits for the user; a termination signal closes it.
        ::kill(pid_t(refused.processId()), SIGTERM);
        if (!refused.waitForFinished(10000)) {
            refused.kill();
            refused.waitForFinished(5000);
            *exitCode = -2;
        } else {
            *exitCode = refused.exitStatus() == QProcess::NormalExit ? refused.exitCode() : -3;
        }
        return QString::fromLocal8Bit(err + refused.readAllStandardError());
    }

    // Holds the lock files. The started programs and the instance made inside this test process
    // both use it, so a program still running would get in the way of the later test.
    QString m_runtime;

private slots:
    void initTestCase()
    {
        m_runtime = home().path() + QStringLiteral("/runtime");
        QVERIFY(QDir().mkpath(m_runtime));
        // The XDG base directory rules ask for a runtime folder that its owner alone can enter.
        QVERIFY(QFile::setPermissions(m_runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(QDir().mkpath(userHome() + QStringLiteral("/.config/risw")));
    }

    void secondStartBringsTheFirstForwardAndAKilledOneIsTakenOver()
    {
        if (!QFile::exists(program()))
            QSKIP("the program is not built");
        const QString conf = userHome() + QStringLiteral("/.config/risw/RT750.conf");
        {
            QFile file(conf);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[General]\nrt750_device_id=0123456789abcdef\n");
        }

        QProcess first;
        QVERIFY(startProgram(first, 1));
        const QByteArray storeBefore = fileBytes(conf);
        const QString queueFile = userHome() + QStringLiteral("/RT750/queue.dat");
        const bool queueBefore = QFile::exists(queueFile);

        // The second start asks the first and ends, before it opened a log or the store.
        QProcess second;
        second.setProcessEnvironment(environment());
        second.start(program(), QStringList());
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY2(
            waitUntil([&] { return logText().contains(QStringLiteral("Einzelstart: ein zweiter Start holt")); }, 5000),
            qPrintable(logText()));
        QCOMPARE(first.state(), QProcess::Running);
        QCOMPARE(logText().count(QStringLiteral(" Start RT750 ")), 1);
        QCOMPARE(fileBytes(conf), storeBefore);
        QCOMPARE(QFile::exists(queueFile), queueBefore);

        // A program killed outright leaves its lock and socket behind; the next start
        // takes them over and runs to a normal end.
        first.kill();
        QVERIFY(first.waitForFinished(5000));
        QVERIFY(QFile::exists(lockFile()));
        QProcess third;
        QVERIFY2(startProgram(third, 2), qPrintable(logText()));
        ::kill(pid_t(third.processId()), SIGTERM);
        QVERIFY(third.waitForFinished(10000));
        QCOMPARE(third.exitCode(), 0);
        QVERIFY2(logText().trimmed().endsWith(QStringLiteral(" Stop RT750")), qPrintable(logText()));
        // The lock went with the program.
        QVERIFY(!QFile::exists(lockFile()));
    }

    void twoStartsOnOneHomeNeverBothRun_data()
    {
        QTest::addColumn<QString>("firstRuntime");
        QTest::addColumn<QString>("secondRuntime");
        QTest::newRow("one runtime folder") << "shared"
                                            << "shared";
        QTest::newRow("runtime folders of two sessions") << "shared"
                                                         << "other";
        QTest::newRow("second start's runtime folder cannot be made") << "shared"
                                                                      << "unwritable";
        QTest::newRow("first start's runtime folder cannot be made") << "unwritable"
                                                                     << "shared";
        QTest::newRow("neither can be made") << "unwritable"
                                             << "unwritable";
    }

    void twoStartsOnOneHomeNeverBothRun()
    {
        QFETCH(QString, firstRuntime);
        QFETCH(QString, secondRuntime);
        if (!QFile::exists(program()))
            QSKIP("the program is not built");
        const QString activation = QStringLiteral("Einzelstart: ein zweiter Start holt");
        const int startsBefore = logText().count(QStringLiteral(" Start RT750 "));
        const int activationsBefore = logText().count(activation);
        QProcess first;
        QVERIFY2(startProgram(first, startsBefore + 1, runtimeFolder(firstRuntime)), qPrintable(logText()));

        // The second start reaches the first through the home and brings it forward.
        QProcess second;
        second.setProcessEnvironment(environment(runtimeFolder(secondRuntime)));
        second.start(program(), QStringList());
        QVERIFY(second.waitForFinished(15000));
        QCOMPARE(second.exitCode(), 0);
        QVERIFY2(waitUntil([&] { return logText().count(activation) == activationsBefore + 1; }, 5000),
                 qPrintable(logText()));
        QCOMPARE(logText().count(QStringLiteral(" Start RT750 ")), startsBefore + 1);
        QCOMPARE(first.state(), QProcess::Running);

        ::kill(pid_t(first.processId()), SIGTERM);
        QVERIFY(first.waitForFinished(10000));
        QCOMPARE(first.exitCode(), 0);
    }

    void startWithoutALockIsRefused()
    {
        if (!QFile::exists(program()))
            QSKIP("the program is not built");
        // A home whose RT750 folder cannot be made, not even by root: a file is in its place.
        const QString blockedHome = home().path() + QStringLiteral("/blocked");
        QVERIFY(QDir().mkpath(blockedHome + QStringLiteral("/.config")));
        QFile blocker(blockedHome + QStringLiteral("/RT750"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("HOME"), blockedHome);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), blockedHome + QStringLiteral("/.config"));

        int code = 0;
        const QString err = expectRefusedStart(env, &code);
        QCOMPARE(code, 1);
        QVERIFY2(err.contains(QStringLiteral("RT750 startet nicht")), qPrintable(err));
        // Nothing was opened for writing: no store, and no log anywhere.
        QVERIFY(!QFile::exists(blockedHome + QStringLiteral("/.config/risw/RT750.conf")));
        QVERIFY(QFileInfo(blockedHome + QStringLiteral("/RT750")).isFile());
    }

    void lockOfAnotherMachineIsRefused()
    {
        if (!QFile::exists(program()))
            QSKIP("the program is not built");
        QVERIFY(QDir().mkpath(userHome() + QStringLiteral("/RT750")));
        {
            QFile lock(lockFile());
            QVERIFY(lock.open(QIODevice::WriteOnly));
            lock.write("4242\nrt750\nanother-machine.invalid\n");
        }
        const int startsBefore = logText().count(QStringLiteral(" Start RT750 "));
        int code = 0;
        const QString err = expectRefusedStart(environment(), &code);
        QCOMPARE(code, 1);
        QVERIFY2(err.contains(QStringLiteral("another-machine.invalid")), qPrintable(err));
        QCOMPARE(logText().count(QStringLiteral(" Start RT750 ")), startsBefore);
        QVERIFY(QFile::remove(lockFile()));
    }

    void lockNamingALiveProcessNotOursIsTakenOver()
    {
        if (!QFile::exists(program()))
            QSKIP("the program is not built");
        const QString sleepProgram = QStandardPaths::findExecutable(QStringLiteral("sleep"));
        if (sleepProgram.isEmpty())
            QSKIP("no sleep program");
        // The number the lock names now belongs to a process of the same name that is not
        // the program and holds no lock: what a reused process number looks like.
        const QString impostor = home().path() + QStringLiteral("/impostor/rt750");
        QVERIFY(QDir().mkpath(QFileInfo(impostor).path()));
        QFile::remove(impostor);
        QVERIFY(QFile::copy(sleepProgram, impostor));
        QVERIFY(QFile::setPermissions(impostor, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QProcess live;
        live.start(impostor, {QStringLiteral("600")});
        QVERIFY(live.waitForStarted(5000));
        QVERIFY(QDir().mkpath(userHome() + QStringLiteral("/RT750")));
        {
            QFile lock(lockFile());
            QVERIFY(lock.open(QIODevice::WriteOnly));
            lock.write(QByteArray::number(live.processId()) + "\nrt750\n" + QSysInfo::machineHostName().toUtf8()
                       + "\n");
        }

        const int startsBefore = logText().count(QStringLiteral(" Start RT750 "));
        QProcess program;
        const bool started = startProgram(program, startsBefore + 1);
        live.kill();
        live.waitForFinished(5000);
        QVERIFY2(started, qPrintable(QString::fromLocal8Bit(program.readAllStandardError()) + logText()));
        ::kill(pid_t(program.processId()), SIGTERM);
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitCode(), 0);
        QVERIFY(!QFile::exists(lockFile()));
    }

    void runningProgramAnswersOnlyTheActivationRequest_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<bool>("answered");
        QTest::newRow("activation") << SingleInstance::activateRequest() << true;
        QTest::newRow("activation in pieces") << SingleInstance::activateRequest() << true;
        QTest::newRow("other line") << QByteArray("quit\n") << false;
        QTest::newRow("overlong without line end") << QByteArray(600, 'a') << false;
        QTest::newRow("activation after other bytes") << QByteArray("xx") + SingleInstance::activateRequest() << false;
        QTest::newRow("with an X11 startup id")
            << SingleInstance::activateRequest("x11 launcher-1234-host-rt750-0_TIME98765") << true;
        QTest::newRow("with a Wayland activation token")
            << SingleInstance::activateRequest("wayland 7f3e-41b0_x") << true;
        QTest::newRow("with an id of no known kind") << QByteArray("activate mir 17\n") << false;
        QTest::newRow("with a blank in the id") << QByteArray("activate x11 a b\n") << false;
        QTest::newRow("with an empty id") << QByteArray("activate x11 \n") << false;
        QTest::newRow("booking with a control character") << QByteArray("book Ko\x01mmen\n") << false;
        QTest::newRow("booking of a name too long for a button")
            << SingleInstance::bookRequest(QString(SingleInstance::kButtonNameLimit + 1, QLatin1Char('a'))) << false;
        QTest::newRow("with an id too long for a launcher's")
            << SingleInstance::activateRequest("x11 " + QByteArray(450, 'a')) << false;
    }

    void runningProgramAnswersOnlyTheActivationRequest()
    {
        QFETCH(QByteArray, request);
        QFETCH(bool, answered);
        qputenv("XDG_RUNTIME_DIR", m_runtime.toLocal8Bit());
        SingleInstance instance;
        QCOMPARE(instance.claim(), SingleInstance::Claim::First);
        QVERIFY2(instance.problem().isEmpty(), qPrintable(instance.problem()));
        QWidget window;
        window.setWindowState(Qt::WindowMinimized);
        instance.setWindow(&window);
        QSignalSpy asked(&instance, &SingleInstance::activationRequested);

        QByteArray reply;
        ask(request, QByteArray(QTest::currentDataTag()).endsWith("pieces"), &reply);
        QCOMPARE(reply == SingleInstance::activatedReply(), answered);
        QCOMPARE(asked.count(), answered ? 1 : 0);
        QCOMPARE(window.isMinimized(), !answered);
        QCOMPARE(window.isVisible(), answered);
    }

    // The identity dialog of a first start, minimised on its own while the window is not:
    // a second start brings it forward too.
    void minimisedDialogComesForward()
    {
        qputenv("XDG_RUNTIME_DIR", m_runtime.toLocal8Bit());
        SingleInstance instance;
        QCOMPARE(instance.claim(), SingleInstance::Claim::First);
        QWidget window;
        window.show();
        instance.setWindow(&window);
        QDialog dialog(&window);
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.show();
        dialog.setWindowState(Qt::WindowMinimized);
        QCOMPARE(QApplication::activeModalWidget(), &dialog);

        QByteArray reply;
        ask(SingleInstance::activateRequest(), false, &reply);
        QCOMPARE(reply, SingleInstance::activatedReply());
        QVERIFY(!dialog.isMinimized());
        QVERIFY(dialog.isVisible());
    }

private:
    // Sends request to the running program (in two pieces if asked) and reads its answer
    // until a line or the end of the connection.
    void ask(const QByteArray& request, bool inPieces, QByteArray* reply)
    {
        QLocalSocket peer;
        QVERIFY(!SingleInstance::socketPaths().isEmpty());
        peer.connectToServer(SingleInstance::socketPaths().first());
        QVERIFY(peer.waitForConnected(2000));
        if (inPieces) {
            peer.write(request.left(3));
            QVERIFY(peer.waitForBytesWritten(1000));
            // Half a request gets no answer, and the rest completes it.
            QVERIFY(!peer.waitForReadyRead(100));
            peer.write(request.mid(3));
        } else {
            peer.write(request);
        }
        QTRY_VERIFY_WITH_TIMEOUT(
            (*reply += peer.readAll(), reply->contains('\n') || peer.state() == QLocalSocket::UnconnectedState), 3000);
    }
};

RT750_TEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
