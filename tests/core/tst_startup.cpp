/*
 * Starts the built program as a child process on a prepared home folder, ends it with SIGTERM, and
 * checks its exit code, protocol log, settings store and file modes. The runs go through
 * runUntilTerminated(), which polls the log to learn how far the program has come; a test can name
 * a further condition that must hold before the signal is sent. Each test uses a folder of its own
 * under the shared test home, because logs and stores stay there after a run and would mix with
 * those of another test.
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
#include <sys/stat.h>

// Runs the real program in a home of its own and ends it the way a desktop session does.
class TestStartup : public QObject
{
    Q_OBJECT

private:
    // Without RT750_BUILD_DIR this becomes /src/rt750; initTestCase() checks that the file exists
    // before a test tries to start it.
    QString program() const { return qEnvironmentVariable("RT750_BUILD_DIR") + QStringLiteral("/src/rt750"); }

    // Joins the log files in name order, so with names like bsc20200101_0000.txt older text comes
    // before newer. A missing folder or an unreadable file adds nothing, which lets callers poll
    // this before the program has written its first line.
    QString logText(const QString& home) const
    {
        QString text;
        for (const QString& name : QDir(home + QStringLiteral("/RT750/prt")).entryList(QDir::Files, QDir::Name)) {
            QFile file(home + QStringLiteral("/RT750/prt/") + name);
            if (file.open(QIODevice::ReadOnly))
                text += QString::fromLocal8Bit(file.readAll());
        }
        return text;
    }

    // HOME and XDG_CONFIG_HOME are both replaced, because an inherited XDG_CONFIG_HOME would lead
    // the settings out of the test's folder. The offscreen platform lets the program run without a
    // display.
    QProcessEnvironment environment(const QString& home) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }

    // Starts the program, waits for its start line (and for ready() when given), sends
    // SIGTERM and waits for the end.
    int runUntilTerminated(const QString& home, const std::function<bool()>& ready = {})
    {
        // Failures of the run itself are negative, so they cannot be taken for an exit code of 0
        // or 1: -1 not started, -3 no start line, -4 ready() not met, -2 still running 20 seconds
        // after SIGTERM. On -3 and -4 the QProcess destructor kills the child.
        QDir().mkpath(home + QStringLiteral("/.config"));
        QProcess process;
        process.setProcessEnvironment(environment(home));
        process.start(program(), QStringList());
        if (!process.waitForStarted(10000))
            return -1;
        // One deadline covers both waits: if the start line takes 4 seconds, ready() has 16 left.
        // In a home that already holds the log of an earlier run the start line is found at once,
        // so there ready() has to tell the runs apart.
        QDeadlineTimer started(20000);
        if (!QTest::qWaitFor([&] { return logText(home).contains(QStringLiteral("Start RT750")); },
                             int(started.remainingTime())))
            return -3;
        if (ready && !QTest::qWaitFor(ready, int(started.remainingTime())))
            return -4;
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        m_terminateClock.start();
        if (!process.waitForFinished(20000)) {
            process.kill();
            return -2;
        }
        return process.exitCode();
    }

    // Restarted by each run right after its SIGTERM and never stopped, so reading it directly
    // after runUntilTerminated() gives the time the program took to end.
    QElapsedTimer m_terminateClock;

    // Creates the missing folders, replaces an existing file and returns the path, or a null
    // string on failure. Empty content counts as written, since zero bytes were asked for and zero
    // were written.
    static QString writeFile(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return QString();
        return path;
    }

    // Uses lstat, so a link reports its own mode and not that of its target. The mask keeps the
    // setuid, setgid and sticky bits too, so a comparison with 0700 also fails when one of those
    // is set. A path that cannot be examined gives -1, which equals no mode.
    static int modeOf(const QString& path)
    {
        struct stat info;
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
    }

private slots:
    // A skip here skips every test of the class.
    void initTestCase()
    {
        if (!QFile::exists(program()))
            QSKIP("the program is not built");
    }

    void firstStartStoresZeroIdentityAndEndsWithStopLine()
    {
        const QString home = rt750test::home().path() + QStringLiteral("/first");
        QCOMPARE(runUntilTerminated(home), 0);

        // Dropping the empty parts matters for last(): the line break that ends the log would
        // otherwise leave an empty string there.
        const QStringList lines = logText(home).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY(!lines.isEmpty());
        QVERIFY2(lines.first().startsWith(QStringLiteral("I ")), qPrintable(lines.first()));
        QVERIFY(lines.first().endsWith(QStringLiteral(" Start RT750 V1.2.0 Git:2022-09-22 15:54:54 +0200")));
        QVERIFY2(lines.last().startsWith(QStringLiteral("I ")), qPrintable(lines.last()));
        QVERIFY(lines.last().endsWith(QStringLiteral(" Stop RT750")));

        // The home started out without a store, so both keys read here were written by this run.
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
            // The store holds nothing but the identity, so the settings record found later must
            // come from the run. The inner block closes the file, and so flushes it, before the
            // program starts.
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

    void dataIsTheUsersAloneWhateverTheUmask()
    {
        // An installation of an earlier version, made under a permissive umask.
        const mode_t umaskBefore = ::umask(022);
        const QString home = rt750test::home().path() + QStringLiteral("/private");
        const QString conf = writeFile(home + QStringLiteral("/.config/risw/RT750.conf"),
                                       "[General]\nrt750_device_id=0123456789abcdef\n");
        const QString oldLog = writeFile(home + QStringLiteral("/RT750/prt/bsc20200101_0000.txt"), "I old\n");
        const QString queue = writeFile(home + QStringLiteral("/RT750/queue.dat"), QByteArray());
        // Gives others the right to list and enter the folders whatever mode they were created
        // with, so a mode of 0700 afterwards is the program's doing.
        for (const QString& folder : {home + QStringLiteral("/RT750"),
                                      home + QStringLiteral("/RT750/prt"),
                                      home + QStringLiteral("/.config/risw")})
            QFile::setPermissions(folder, QFile::permissions(folder) | QFile::ReadOther | QFile::ExeOther);
        QVERIFY(!conf.isEmpty() && !oldLog.isEmpty() && !queue.isEmpty());
        // Confirms the starting point: a file created with 0666 under umask 022 gets 0644. The
        // child processes inherit this umask as well.
        QCOMPARE(modeOf(conf), 0644);

        // Both results are kept and compared after the umask is restored, because a failing
        // QCOMPARE returns from the function at once. The second run needs its own condition: the
        // first run's start line is still in the log, and without the count of 2 the signal could
        // go out before the second run had logged its start.
        const int first = runUntilTerminated(home);
        const int second
            = runUntilTerminated(home, [&] { return logText(home).count(QStringLiteral(" Start RT750 ")) == 2; });
        ::umask(umaskBefore);
        QCOMPARE(first, 0);
        QCOMPARE(second, 0);
        for (const QString& folder : {home + QStringLiteral("/RT750"),
                                      home + QStringLiteral("/RT750/prt"),
                                      home + QStringLiteral("/.config/risw")})
            QCOMPARE(modeOf(folder), 0700);
        // Covers the old log file written above as well as the logs of the two runs.
        for (const QString& file : QDir(home + QStringLiteral("/RT750/prt")).entryList(QDir::Files))
            QCOMPARE(modeOf(home + QStringLiteral("/RT750/prt/") + file), 0600);
        QCOMPARE(modeOf(conf), 0600);
        QCOMPARE(modeOf(queue), 0600);
        // Said once, by the start that narrowed them.
        QCOMPARE(logText(home).count(QStringLiteral("Zugriff auf den Benutzer beschränkt")), 1);
    }

    void freshHomeGetsPrivateFolders()
    {
        // The umask belongs to the whole test process, so it is put back before the first check
        // that could leave the function.
        const mode_t umaskBefore = ::umask(022);
        const QString home = rt750test::home().path() + QStringLiteral("/fresh");
        const int code = runUntilTerminated(home);
        ::umask(umaskBefore);
        QCOMPARE(code, 0);
        QCOMPARE(modeOf(home + QStringLiteral("/RT750")), 0700);
        QCOMPARE(modeOf(home + QStringLiteral("/RT750/prt")), 0700);
        QCOMPARE(modeOf(home + QStringLiteral("/.config/risw")), 0700);
        QCOMPARE(modeOf(home + QStringLiteral("/.config/risw/RT750.conf")), 0600);
        // A fresh installation is not a damaged one.
        QVERIFY(QDir(home + QStringLiteral("/.config/risw")).entryList({QStringLiteral("*.damaged-*")}).isEmpty());
        QVERIFY(!logText(home).contains(QStringLiteral("beschädigt")));
    }

    void damagedStoreIsKeptAndReported_data()
    {
        QTest::addColumn<QByteArray>("store");
        QTest::newRow("empty, as a full disk leaves it") << QByteArray();
        QTest::newRow("junk") << QByteArray("\x7f\x45\x4c\x46\x02\x01 not a store at all\n\x01\x02");
    }

    // The log message serves as the ready condition, so SIGTERM is sent only once the program has
    // reported the damage. It must then still end normally with 0, leaving exactly one copy with
    // the original bytes and a log line giving that copy's full path.
    void damagedStoreIsKeptAndReported()
    {
        QFETCH(QByteArray, store);
        // The rows differ in length, so the size gives each row a home of its own, and a copy left
        // by one row cannot be counted in the other.
        const QString home = rt750test::home().path() + QStringLiteral("/damaged-") + QString::number(store.size());
        const QString conf = writeFile(home + QStringLiteral("/.config/risw/RT750.conf"), store);
        QVERIFY(!conf.isEmpty() || store.isEmpty());
        if (store.isEmpty())
            QVERIFY(!writeFile(home + QStringLiteral("/.config/risw/RT750.conf"), "").isNull());
        const QString message = QStringLiteral("Nicht gelesen: Serverprofile, Geräte-ID, Offline-Buchungen, "
                                               "Programmeinstellungen");
        QCOMPARE(runUntilTerminated(home, [&] { return logText(home).contains(message); }), 0);

        const QStringList copies
            = QDir(home + QStringLiteral("/.config/risw")).entryList({QStringLiteral("RT750.conf.damaged-*")});
        QCOMPARE(copies.size(), 1);
        QFile copy(home + QStringLiteral("/.config/risw/") + copies.first());
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), store);
        QVERIFY2(logText(home).contains(QStringLiteral("Die gespeicherten Einstellungen waren beschädigt. Das "
                                                       "Original liegt in %1.")
                                            .arg(copy.fileName())),
                 qPrintable(logText(home)));
    }

    // The expected exit code is 1, which no failure of runUntilTerminated() returns, so it must
    // come from the program. The link's target has to keep its content byte for byte.
    void storeThroughALinkIsRefused()
    {
        const QString home = rt750test::home().path() + QStringLiteral("/linked");
        const QString target = writeFile(rt750test::home().path() + QStringLiteral("/elsewhere.conf"),
                                         "[General]\nrt750_device_id=0123456789abcdef\n");
        QVERIFY(QDir().mkpath(home + QStringLiteral("/.config/risw")));
        QVERIFY(QFile::link(target, home + QStringLiteral("/.config/risw/RT750.conf")));
        // Said in the log and in a dialog, which the termination signal closes.
        QCOMPARE(
            runUntilTerminated(home, [&] { return logText(home).contains(QStringLiteral("symbolische Verknüpfung")); }),
            1);
        QFile written(target);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), QByteArray("[General]\nrt750_device_id=0123456789abcdef\n"));
    }

    void terminationDuringALoginWaitEndsPromptly()
    {
        // A server that takes the connection and never says a word.
        QTcpServer silent;
        // Listening is enough for the system to complete the connection; as nothing is ever sent,
        // the login keeps waiting for a reply.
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
        // The seeding tool gets the same environment as the program, so both work on the same
        // home. It has to finish before the run starts, because the program needs the profile that
        // points to the silent server's port.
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
        const int code = runUntilTerminated(home, [&] {
            // The clock starts at the first pending connection and not again, so the condition
            // holds once 500 ms have passed since then. The server notices the connection only
            // while the event loop runs, which qWaitFor() sees to between its polls.
            if (!connected.isValid() && silent.hasPendingConnections())
                connected.start();
            return connected.isValid() && connected.elapsed() > 500;
        });
        QCOMPARE(code, 0);
        // The reply in flight gets five seconds, then the normal shutdown.
        QVERIFY2(m_terminateClock.elapsed() < 8000, "the program went on waiting after SIGTERM");
        QVERIFY(logText(home).trimmed().endsWith(QStringLiteral(" Stop RT750")));
    }
};

RT750_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
