/*
 * Starts the built program as a child process in a home folder of its own, ends it with SIGTERM
 * and judges the run by what it leaves on disk: the protocol log and the INI settings file.
 * runUntilTerminated drives a run and reports its own failures as negative codes. logText is both
 * its sign that the program is up and the evidence checked afterwards. The tests use separate
 * subfolders, because logText accepts exactly one log file per home.
 */
#include "support/testhome.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>

#include <csignal>
#include <functional>

// Runs the real program in a home of its own and ends it the way a desktop session does.
class TestStartup : public QObject
{
    Q_OBJECT

private:
    QString program() const { return qEnvironmentVariable("RT750_BUILD_DIR") + QStringLiteral("/src/rt750"); }

    // Gives an empty string while the log folder is missing or empty, so polling it just sees no
    // start line yet. Two log files in one home give an empty string as well.
    QString logText(const QString& home) const
    {
        const QStringList logs = QDir(home + QStringLiteral("/RT750/prt")).entryList(QDir::Files);
        if (logs.size() != 1)
            return QString();
        QFile file(home + QStringLiteral("/RT750/prt/") + logs.first());
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
    }

    QProcessEnvironment environment(const QString& home) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        // QSettings prefers XDG_CONFIG_HOME to HOME on Unix, so an inherited value would lead the
        // program to the user's real settings.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }

    // Starts the program, waits for its start line (and for ready() when given), sends
    // SIGTERM and waits for the end.
    int runUntilTerminated(const QString& home, const std::function<bool()>& ready = {})
    {
        QDir().mkpath(home + QStringLiteral("/.config"));
        QProcess process;
        process.setProcessEnvironment(environment(home));
        process.start(program(), QStringList());
        // The negative codes cannot clash with an exit code, which is 0 to 255 on Unix: -1 not
        // started, -3 no start line, -4 ready() stayed false, -2 killed after ignoring SIGTERM for
        // 20 s.
        if (!process.waitForStarted(10000))
            return -1;
        // One deadline covers both waits: a start line after 3 s leaves ready() 17 s.
        QDeadlineTimer started(20000);
        while (!logText(home).contains(QStringLiteral("Start RT750")) && !started.hasExpired())
            QTest::qWait(20);
        if (started.hasExpired())
            return -3;
        // qWait keeps the event loop running, without which a QTcpServer in the test would not
        // notice a connection.
        while (ready && !ready() && !started.hasExpired())
            QTest::qWait(20);
        if (started.hasExpired())
            return -4;
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        m_terminateClock.start();
        if (!process.waitForFinished(20000)) {
            process.kill();
            return -2;
        }
        return process.exitCode();
    }

    // Runs from the latest SIGTERM on, so it measures the shutdown alone; valid only once a run
    // has got that far.
    QElapsedTimer m_terminateClock;

private slots:
    void initTestCase()
    {
        if (!QFile::exists(program()))
            QSKIP("the program is not built");
    }

    void firstStartStoresZeroIdentityAndEndsWithStopLine()
    {
        const QString home = rt750test::home().path() + QStringLiteral("/first");
        QCOMPARE(runUntilTerminated(home), 0);

        // Without SkipEmptyParts the final line break would make last() an empty string.
        const QStringList lines = logText(home).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY(!lines.isEmpty());
        QVERIFY2(lines.first().startsWith(QStringLiteral("I ")), qPrintable(lines.first()));
        QVERIFY(lines.first().endsWith(QStringLiteral(" Start RT750 V1.2.0 Git:2022-09-22 15:54:54 +0200")));
        QVERIFY2(lines.last().startsWith(QStringLiteral("I ")), qPrintable(lines.last()));
        QVERIFY(lines.last().endsWith(QStringLiteral(" Stop RT750")));

        QSettings stored(home + QStringLiteral("/.config/risw/RT750.conf"), QSettings::IniFormat);
        QCOMPARE(stored.value(QStringLiteral("rt750_device_id")).toString(), QStringLiteral("0000000000000000"));
        QVERIFY(stored.contains(QStringLiteral("rt750_settings")));
    }

    void storedIdentityAndSettingsSurviveTheNextRun()
    {
        const QString home = rt750test::home().path() + QStringLiteral("/second");
        const QString conf = home + QStringLiteral("/.config/risw/RT750.conf");
        QDir().mkpath(home + QStringLiteral("/.config/risw"));
        {
            // The block closes the file, and so flushes it, before the program starts.
            QFile file(conf);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[General]\nrt750_device_id=0123456789abcdef\n");
        }
        QCOMPARE(runUntilTerminated(home), 0);
        QSettings stored(conf, QSettings::IniFormat);
        QCOMPARE(stored.value(QStringLiteral("rt750_device_id")).toString(), QStringLiteral("0123456789abcdef"));
        QVERIFY(stored.contains(QStringLiteral("rt750_settings")));
        QVERIFY(logText(home).trimmed().endsWith(QStringLiteral(" Stop RT750")));
    }

    void terminationDuringALoginWaitEndsPromptly()
    {
        // A server that takes the connection and never says a word.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        const QString home = rt750test::home().path() + QStringLiteral("/silent");
        const QString conf = home + QStringLiteral("/.config/risw/RT750.conf");
        QDir().mkpath(home + QStringLiteral("/.config/risw"));
        {
            QFile file(conf);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[General]\nrt750_device_id=0123456789abcdef\n");
        }
        QProcess seed;
        seed.setProcessEnvironment(environment(home));
        seed.start(qEnvironmentVariable("RT750_BUILD_DIR") + QStringLiteral("/tools/rt750-seed-demo"),
                   {QStringLiteral("--host"),
                    QStringLiteral("127.0.0.1"),
                    QStringLiteral("--port"),
                    QString::number(silent.serverPort())});
        QVERIFY(seed.waitForFinished(20000));
        QCOMPARE(seed.exitCode(), 0);

        // SIGTERM half a second into the login's wait of (by default) ten seconds.
        QElapsedTimer connected;
        // The connection is never taken from the server, so it stays open and pending. Seen at
        // 1200 ms, it makes the condition true shortly after 1700 ms.
        const int code = runUntilTerminated(home, [&] {
            if (!connected.isValid() && silent.hasPendingConnections())
                connected.start();
            return connected.isValid() && connected.elapsed() > 500;
        });
        QCOMPARE(code, 0);
        // About 9.5 s of the ten-second wait are left at SIGTERM, so a program that sits it out
        // misses this limit clearly.
        QVERIFY2(m_terminateClock.elapsed() < 5000, "the program went on waiting after SIGTERM");
        QVERIFY(logText(home).trimmed().endsWith(QStringLiteral(" Stop RT750")));
    }
};

RT750_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
