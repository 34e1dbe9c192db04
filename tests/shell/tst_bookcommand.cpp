// `rt750 --book <button>`: the real program in a home with the demo profile for the
// in-process reference server, on the offscreen platform. A later start hands the booking
// to the running program and ends with its outcome; when none runs it starts one, which
// books after its login.
#include "platform/singleinstance.h"
#include "support/programrun.h"
#include "support/refserverfixture.h"
#include "support/testhome.h"

#include "data/queuejournal.h"
#include "data/settingspersistence.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>

#include <csignal>

using namespace rt750test;

class TestBookCommand : public QObject
{
    Q_OBJECT

private:
    QString buildDir() const { return qEnvironmentVariable("RT750_BUILD_DIR"); }
    QString program() const { return buildDir() + QStringLiteral("/src/rt750"); }
    QString lockFile() const { return m_home + QStringLiteral("/RT750/rt750.lock"); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home + QStringLiteral("/runtime"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }

    // The later start: its exit code (-1 when it did not end in time) and its line.
    int book(const QString& button, QString* line)
    {
        QProcess later;
        later.setProcessEnvironment(environment());
        later.start(program(), {QStringLiteral("--book"), button});
        if (!later.waitForFinished(60000)) {
            later.kill();
            later.waitForFinished(5000);
            return -1;
        }
        *line = QString::fromLocal8Bit(later.readAllStandardOutput());
        return later.exitStatus() == QProcess::NormalExit ? later.exitCode() : -1;
    }

    QString bookedCodes(int from) const
    {
        QString codes;
        const QList<refserver::StoredBooking> bookings = m_server.bookings();
        for (int i = from; i < bookings.size(); ++i)
            codes += QLatin1Char(bookings.at(i).code);
        return codes;
    }

    // The running program, however it was started: ended by its lock's process number.
    bool endRunningProgram()
    {
        QFile lock(lockFile());
        if (!lock.open(QIODevice::ReadOnly))
            return false;
        const qint64 pid = lock.readLine().trimmed().toLongLong();
        lock.close();
        if (pid <= 0 || ::kill(pid_t(pid), SIGTERM) != 0)
            return false;
        return waitUntil([&] { return !QFile::exists(lockFile()); }, 20000);
    }

    bool startRunning(QProcess& running, int* starts)
    {
        *starts = protocolLogText(m_home).count(QStringLiteral(" Start RT750 "));
        running.setProcessEnvironment(environment());
        running.start(program(), QStringList());
        return running.waitForStarted(10000)
            && waitUntil([&] { return protocolLogText(m_home).count(QStringLiteral(" Start RT750 ")) == *starts + 1; },
                         20000);
    }

    RefServerFixture m_server;
    QString m_home;

private slots:
    void initTestCase()
    {
        for (const char* built : {"/src/rt750", "/tools/rt750-seed-demo"}) {
            if (!QFile::exists(buildDir() + QString::fromLatin1(built)))
                QSKIP(qPrintable(QStringLiteral("%1 is not built").arg(QString::fromLatin1(built))));
        }
        registerPersistenceTypes();
        QVERIFY(m_server.start());
        m_home = home().path() + QStringLiteral("/user");
        QVERIFY(QDir().mkpath(m_home + QStringLiteral("/.config/risw")));
        QVERIFY(QDir().mkpath(m_home + QStringLiteral("/runtime")));
        QVERIFY(QFile::setPermissions(m_home + QStringLiteral("/runtime"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        {
            QFile conf(m_home + QStringLiteral("/.config/risw/RT750.conf"));
            QVERIFY(conf.open(QIODevice::WriteOnly));
            conf.write("[General]\nrt750_device_id=0123456789abcdef\n");
        }
        QProcess seed;
        seed.setProcessEnvironment(environment());
        seed.start(buildDir() + QStringLiteral("/tools/rt750-seed-demo"),
                   {QStringLiteral("--host"),
                    QStringLiteral("127.0.0.1"),
                    QStringLiteral("--port"),
                    QString::number(m_server.port())});
        QVERIFY(seed.waitForFinished(20000));
        QCOMPARE(seed.exitCode(), 0);
    }

    // A case that failed half-way leaves no program behind for the next one (or for later
    // runs of the suite).
    void cleanup()
    {
        if (QFile::exists(lockFile()))
            endRunningProgram();
    }

    // None runs: the start books once through the program it started, after its login.
    void withoutARunningProgramOneIsStartedAndBooks()
    {
        QVERIFY(!QFile::exists(lockFile()));
        const int before = m_server.bookings().size();
        QString line;
        const int code = book(QStringLiteral("come"), &line);
        QVERIFY2(code == 0, qPrintable(QStringLiteral("%1: %2\n%3").arg(code).arg(line, protocolLogText(m_home))));
        QCOMPARE(bookedCodes(before), QStringLiteral("B"));
        QVERIFY2(line.startsWith(QStringLiteral("Kommen: ")), qPrintable(line));
        QVERIFY2(protocolLogText(m_home).contains(QStringLiteral("ein zweiter Start bucht")),
                 qPrintable(protocolLogText(m_home)));
        QVERIFY(endRunningProgram());
        QCOMPARE(bookedCodes(before), QStringLiteral("B"));
    }

    void runningProgramBooksOnce_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("booked");
        QTest::newRow("come") << "come" << 0 << "B";
        QTest::newRow("go") << "go" << 0 << "E";
        QTest::newRow("a caption") << "Gehen" << 0 << "E";
        QTest::newRow("no such button") << "Mittag" << 2 << "";
        QTest::newRow("not printable") << "Kom\tmen" << 2 << "";
        QTest::newRow("nothing named") << "" << 2 << "";
    }

    void runningProgramBooksOnce()
    {
        QFETCH(QString, button);
        QFETCH(int, exitCode);
        QFETCH(QString, booked);
        int starts = 0;
        QProcess running;
        QVERIFY(startRunning(running, &starts));

        const int before = m_server.bookings().size();
        QString line;
        const int code = book(button, &line);
        QVERIFY2(code == exitCode,
                 qPrintable(QStringLiteral("%1: %2\n%3").arg(code).arg(line, protocolLogText(m_home))));
        QCOMPARE(bookedCodes(before), booked);
        QVERIFY2(!line.trimmed().isEmpty() && line.count(QLatin1Char('\n')) == 1, qPrintable(line));
        // Through the running program: no second one started, and it runs on.
        QCOMPARE(protocolLogText(m_home).count(QStringLiteral(" Start RT750 ")), starts + 1);
        QCOMPARE(running.state(), QProcess::Running);

        ::kill(pid_t(running.processId()), SIGTERM);
        QVERIFY(running.waitForFinished(20000));
        QCOMPARE(bookedCodes(before), booked);
    }

    // The server takes the booking and does not answer it: the running program keeps it
    // in its queue, as a click's would be, and the later start says so.
    void unansweredBookingIsQueued()
    {
        int starts = 0;
        QProcess running;
        QVERIFY(startRunning(running, &starts));
        // Logged in with the server's buttons: a booking of the logged-in program, not one
        // that waited for the login.
        QString line;
        QCOMPARE(book(QStringLiteral("come"), &line), 0);
        refserver::Faults stalled;
        stalled.delayMs = 600000;
        stalled.targets = QStringList{QStringLiteral("z004")};
        m_server.setFaults(stalled);
        const int code = book(QStringLiteral("go"), &line);
        m_server.setFaults(refserver::Faults());
        QVERIFY2(code == 1, qPrintable(QStringLiteral("%1: %2\n%3").arg(code).arg(line, protocolLogText(m_home))));
        QVERIFY2(line.startsWith(QStringLiteral("Gehen: ")), qPrintable(line));
        ::kill(pid_t(running.processId()), SIGTERM);
        QVERIFY(running.waitForFinished(20000));
        QList<BuchungEntry> queue;
        qint64 serial = 0;
        QString error;
        QCOMPARE(QueueJournal(m_home + QStringLiteral("/RT750/queue.dat")).read(&queue, &serial, &error),
                 QueueJournal::ReadResult::Ok);
        QCOMPARE(queue.size(), 1);
        QCOMPARE(queue.first().parameters, QStringLiteral("E"));
    }
};

RT750_TEST_MAIN(TestBookCommand)
#include "tst_bookcommand.moc"
