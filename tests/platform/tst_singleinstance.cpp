// One program per user: the real program started twice in one home, and the running
// program's socket against requests that are not a later start's.
#include "platform/singleinstance.h"
#include "support/programrun.h"
#include "support/testhome.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>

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

    // Every start gets the same home and runtime folder; that is what makes the starts meet as one
    // user's. The offscreen platform lets the program run without a display.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), userHome());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), userHome() + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }

    QString logText() const { return protocolLogText(userHome()); }

    // startLines is the number of start lines in the log over all runs so far, not for this
    // process: 1 for the first program and 2 for the one that takes over, as the log is continued.
    // The test for equality fails if an extra start got as far as the log. Returning true thus
    // means the program has reached its log, not merely that a process exists.
    bool startProgram(QProcess& process, int startLines)
    {
        process.setProcessEnvironment(environment());
        process.start(program(), QStringList());
        return process.waitForStarted(10000)
            && waitUntil([&] { return logText().count(QStringLiteral(" Start RT750 ")) == startLines; }, 20000);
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
            // The inner block closes the file, and so flushes it, before the first program reads
            // it.
            QFile file(conf);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[General]\nrt750_device_id=0123456789abcdef\n");
        }

        QProcess first;
        QVERIFY(startProgram(first, 1));
        // Taken once the first program is up, so its own changes during the start are in the
        // snapshot and later differences point to the second start.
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
        // The first program may log the request after the second has already ended, so this one is
        // waited for. The start count below can then be compared directly.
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
        // kill() gives the program no chance to tidy up, and waiting makes sure it is gone before
        // the next start looks at what it left.
        QVERIFY(first.waitForFinished(5000));
        // The lock file must still be there. Without it the third start would be an ordinary first
        // one and would not show a takeover.
        QVERIFY(!QDir(m_runtime).entryList({QStringLiteral("rt750-*.lock")}, QDir::Files).isEmpty());
        QProcess third;
        QVERIFY2(startProgram(third, 2), qPrintable(logText()));
        ::kill(pid_t(third.processId()), SIGTERM);
        // SIGTERM has to lead to an orderly end: exit code 0, the stop line as the last one in the
        // log, and no lock file left.
        QVERIFY(third.waitForFinished(10000));
        QCOMPARE(third.exitCode(), 0);
        QVERIFY2(logText().trimmed().endsWith(QStringLiteral(" Stop RT750")), qPrintable(logText()));
        // The lock went with the program.
        QVERIFY(QDir(m_runtime).entryList({QStringLiteral("rt750-*.lock")}, QDir::Files).isEmpty());
    }

    void runningProgramAnswersOnlyTheActivationRequest_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<bool>("answered");
        QTest::newRow("activation") << SingleInstance::activateRequest() << true;
        // The same bytes as the row before. The test tells the two apart by the end of the tag, so
        // renaming this row would switch off the split sending.
        QTest::newRow("activation in pieces") << SingleInstance::activateRequest() << true;
        QTest::newRow("other line") << QByteArray("quit\n") << false;
        QTest::newRow("overlong without line end") << QByteArray(200, 'a') << false;
        QTest::newRow("activation after other bytes") << QByteArray("xx") + SingleInstance::activateRequest() << false;
    }

    void runningProgramAnswersOnlyTheActivationRequest()
    {
        QFETCH(QByteArray, request);
        QFETCH(bool, answered);
        // Here the instance lives in the test process itself, so the runtime folder goes into this
        // process's environment, and before claim().
        qputenv("XDG_RUNTIME_DIR", m_runtime.toLocal8Bit());
        SingleInstance instance;
        QCOMPARE(instance.claim(), SingleInstance::Claim::First);
        QVERIFY2(instance.problem().isEmpty(), qPrintable(instance.problem()));
        // The window starts both minimized and not shown, so an activation has to change two
        // things, and a refused request must leave both as they were.
        QWidget window;
        window.setWindowState(Qt::WindowMinimized);
        instance.setWindow(&window);
        QSignalSpy asked(&instance, &SingleInstance::activationRequested);

        QLocalSocket peer;
        peer.connectToServer(SingleInstance::baseName() + QStringLiteral(".socket"));
        QVERIFY(peer.waitForConnected(2000));
        if (QByteArray(QTest::currentDataTag()).endsWith("pieces")) {
            // Sends three bytes as a write of their own. Together with mid(3) below, the peer
            // sends the request exactly once.
            peer.write(request.left(3));
            QVERIFY(peer.waitForBytesWritten(1000));
            // Half a request gets no answer, and the rest completes it.
            QVERIFY(!peer.waitForReadyRead(100));
            peer.write(request.mid(3));
        } else {
            peer.write(request);
        }
        QByteArray reply;
        // Every round first adds what has arrived and then looks for a full line or a closed
        // connection. An answered row ends by the line; a row without an answer needs the program
        // to hang up within the 3 seconds. The wait also runs the event loop, which the instance
        // in this same thread needs to answer.
        QTRY_VERIFY_WITH_TIMEOUT(
            (reply += peer.readAll(), reply.contains('\n') || peer.state() == QLocalSocket::UnconnectedState), 3000);
        QCOMPARE(reply == SingleInstance::activatedReply(), answered);
        // One request gives one signal, also when it came in two pieces.
        QCOMPARE(asked.count(), answered ? 1 : 0);
        QCOMPARE(window.isMinimized(), !answered);
        QCOMPARE(window.isVisible(), answered);
    }
};

RT750_TEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
