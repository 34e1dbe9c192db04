// How the real program ends when its session does: SIGTERM or a closed window while a
// booking exchange is slow or hangs, and the X server going away under it. Each run gets an X server with a window
// manager of its own, a home with a profile for the in-process reference server and one
// booking waiting in the queue; the program offers to send it after the login, and the
// test answers with the keyboard.
#include "support/programrun.h"
#include "support/refserverfixture.h"
#include "support/testhome.h"
#include "support/xvfbdisplay.h"

#include "data/queuejournal.h"
#include "data/settingspersistence.h"
#include "server/wire/booking.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>

#include <csignal>
#include <memory>

using namespace rt750test;

namespace {

// One user of the program: a home, and the program on an X server of its own.
struct Run
{
    QString home;
    XvfbDisplay display;
    QProcess program;
    BuchungEntry waiting;

    QString conf() const { return home + QStringLiteral("/.config/risw/RT750.conf"); }
    QString queueFile() const { return home + QStringLiteral("/RT750/queue.dat"); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = display.environment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
        // A run that ends without its teardown leaks by design; leaks are other tests' matter.
        for (const QString& name : {QStringLiteral("ASAN_OPTIONS"), QStringLiteral("LSAN_OPTIONS")}) {
            const QString given = env.value(name);
            env.insert(name,
                       given + (given.isEmpty() ? QString() : QStringLiteral(":")) + QStringLiteral("detect_leaks=0"));
        }
        return env;
    }

    QString tool(const QString& name, const QStringList& arguments) const
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(name, arguments);
        if (!process.waitForFinished(5000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return QString();
        return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    }

    QString windowProperties(const QString& window) const
    {
        return tool(QStringLiteral("xprop"),
                    {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_WINDOW_TYPE"), QStringLiteral("WM_HINTS")});
    }

    // The program's mapped window of that type that takes the keyboard (the busy indicator
    // and the drawer do not); empty when there is none.
    QString window(const char* type) const
    {
        const QString ids = tool(QStringLiteral("xdotool"),
                                 {QStringLiteral("search"),
                                  QStringLiteral("--onlyvisible"),
                                  QStringLiteral("--pid"),
                                  QString::number(program.processId())});
        for (const QString& id : ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QString props = windowProperties(id);
            if (props.contains(QLatin1String(type)) && !props.contains(QLatin1String("input or input focus: False")))
                return id;
        }
        return QString();
    }

    QString logText() const { return protocolLogText(home); }

    QList<BuchungEntry> queue() const
    {
        QList<BuchungEntry> entries;
        qint64 serial = 0;
        QString error;
        if (QueueJournal(queueFile()).read(&entries, &serial, &error) != QueueJournal::ReadResult::Ok)
            return {BuchungEntry{QByteArrayLiteral("unreadable"), error}};
        return entries;
    }
};

} // namespace

class TestSessionExit : public QObject
{
    Q_OBJECT

private:
    QString buildDir() const { return qEnvironmentVariable("RT750_BUILD_DIR"); }

    // A home with the demo card's identity, a profile for the server and "Gehen" of an
    // hour ago waiting in the queue; its display up with a window manager.
    bool prepare(Run& run, const QString& name)
    {
        run.home = home().path() + QLatin1Char('/') + name;
        if (!QDir().mkpath(run.home + QStringLiteral("/.config/risw")) || !QDir().mkpath(run.home + "/runtime")
            || !QFile::setPermissions(run.home + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
            qWarning("no home");
            return false;
        }
        {
            QFile file(run.conf());
            if (!file.open(QIODevice::WriteOnly) || file.write("[General]\nrt750_device_id=0123456789abcdef\n") < 0)
                return false;
        }
        XvfbDisplay::Options options;
        options.windowManager = true;
        if (!run.display.start(options)) {
            qWarning("%s", qPrintable(run.display.error()));
            return false;
        }
        QProcess seed;
        seed.setProcessEnvironment(run.environment());
        seed.start(buildDir() + QStringLiteral("/tools/rt750-seed-demo"),
                   {QStringLiteral("--host"),
                    QStringLiteral("127.0.0.1"),
                    QStringLiteral("--port"),
                    QString::number(m_server.port())});
        if (!seed.waitForFinished(20000) || seed.exitCode() != 0) {
            qWarning("the demo profile was not seeded");
            return false;
        }
        QByteArray request = wire::buildBookingHead(QLatin1Char('E'), QDateTime::currentDateTime().addSecs(-3600));
        wire::completeBookingRequest(request, QByteArray());
        wire::setOfflineMark(request);
        run.waiting = {request, QStringLiteral("E")};
        QString error;
        if (!QueueJournal(run.queueFile()).rewrite(1, {run.waiting}, &error)) {
            qWarning("%s", qPrintable(error));
            return false;
        }
        return true;
    }

    // Starts the program and says "Ok" to its offer to send the waiting booking.
    bool startAndSendQueue(Run& run)
    {
        run.program.setProcessEnvironment(run.environment());
        run.program.setProcessChannelMode(QProcess::ForwardedChannels);
        run.program.start(buildDir() + QStringLiteral("/src/rt750"), QStringList());
        if (!run.program.waitForStarted(10000))
            return false;
        QString question;
        if (!waitUntil([&] { return !(question = run.window("_NET_WM_WINDOW_TYPE_DIALOG")).isEmpty(); }, 30000)) {
            qWarning("no offer to send the queue:\n%s", qPrintable(run.logText()));
            return false;
        }
        run.tool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), question});
        run.tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), "Return"});
        return true;
    }

    RefServerFixture m_server;

private slots:
    void initTestCase()
    {
        for (const char* program : {"Xvfb", "openbox", "xdotool", "xprop"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QString::fromLatin1(program))));
        }
        for (const char* built : {"/src/rt750", "/tools/rt750-seed-demo"}) {
            if (!QFile::exists(buildDir() + QString::fromLatin1(built)))
                QSKIP(qPrintable(QStringLiteral("%1 is not built").arg(QString::fromLatin1(built))));
        }
        registerPersistenceTypes();
        QVERIFY(m_server.start());
    }

    void terminationDuringAStalledDeliveryEndsPromptlyAndKeepsTheQueue()
    {
        // The server takes the booking and never answers it.
        refserver::Faults stalled;
        stalled.delayMs = 600000;
        stalled.targets = QStringList{QStringLiteral("z004")};
        m_server.setFaults(stalled);
        Run run;
        QVERIFY(prepare(run, QStringLiteral("stalled")));
        QVERIFY(startAndSendQueue(run));
        QVERIFY2(waitUntil([&] { return m_server.bookings().size() == 1; }, 15000), "the booking did not arrive");

        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(run.program.processId()), SIGTERM);
        QVERIFY2(run.program.waitForFinished(15000), "the program did not end");
        // Five seconds for the reply, then the normal shutdown.
        QVERIFY2(clock.elapsed() < 8000, qPrintable(QStringLiteral("ended after %1 ms").arg(clock.elapsed())));
        QCOMPARE(run.program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.program.exitCode(), 0);

        // Not answered is not delivered: the booking waits as it did.
        const QList<BuchungEntry> queue = run.queue();
        QCOMPARE(queue.size(), 1);
        QCOMPARE(queue.first().request, run.waiting.request);
        QCOMPARE(queue.first().parameters, run.waiting.parameters);
        const QStringList lines = run.logText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY(!lines.isEmpty());
        QVERIFY2(lines.last().startsWith(QStringLiteral("I ")) && lines.last().endsWith(QStringLiteral(" Stop RT750")),
                 qPrintable(run.logText()));
        m_server.setFaults(refserver::Faults());
    }

    void cleanExitDuringASlowBookingBooksItOnce_data()
    {
        QTest::addColumn<bool>("closeWindow");
        QTest::newRow("termination signal") << false;
        QTest::newRow("window closed") << true;
    }

    // The server has the booking and answers it late, within the reply time-out: the
    // program ends only once it knows the outcome, so the booking is either acknowledged
    // and off the queue, or still queued and not on the server — never both.
    void cleanExitDuringASlowBookingBooksItOnce()
    {
        QFETCH(bool, closeWindow);
        refserver::Faults slow;
        slow.delayMs = 2000;
        slow.targets = QStringList{QStringLiteral("z004")};
        m_server.setFaults(slow);
        const int before = m_server.bookings().size();
        Run run;
        QVERIFY(prepare(run, QStringLiteral("slow-%1").arg(closeWindow)));
        QVERIFY(startAndSendQueue(run));
        QVERIFY2(waitUntil([&] { return m_server.bookings().size() == before + 1; }, 15000),
                 "the booking did not arrive");

        if (closeWindow) {
            QString main;
            QVERIFY(waitUntil([&] { return !(main = run.window("_NET_WM_WINDOW_TYPE_NORMAL")).isEmpty(); }, 10000));
            run.tool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), main});
            run.tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), "alt+F4"});
        } else {
            ::kill(pid_t(run.program.processId()), SIGTERM);
        }
        QVERIFY2(run.program.waitForFinished(15000), "the program did not end");
        QCOMPARE(run.program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.program.exitCode(), 0);
        m_server.setFaults(refserver::Faults());

        const int onServer = m_server.bookings().size() - before;
        const int queued = run.queue().size();
        QVERIFY2(
            onServer + queued == 1,
            qPrintable(QStringLiteral("%1 on the server, %2 queued\n%3").arg(onServer).arg(queued).arg(run.logText())));
        QCOMPARE(queued, 0);
    }

    void lostDisplayLeavesQueueAndSettingsOnDisk()
    {
        const int before = m_server.bookings().size();
        Run run;
        QVERIFY(prepare(run, QStringLiteral("display")));
        {
            // The settings record reaches the store at the end of a run; this run's must
            // get there although its end is abrupt.
            QSettings store(run.conf(), QSettings::IniFormat);
            store.remove(QStringLiteral("rt750_settings"));
        }
        QVERIFY(!QSettings(run.conf(), QSettings::IniFormat).contains(QStringLiteral("rt750_settings")));
        QVERIFY(startAndSendQueue(run));
        QVERIFY2(waitUntil([&] { return m_server.bookings().size() == before + 1; }, 15000),
                 "the waiting booking was not delivered");
        QVERIFY2(waitUntil([&] { return run.queue().isEmpty(); }, 15000), "the delivered booking stayed queued");

        // A second start brings the minimised window back and ends.
        QString main;
        QVERIFY(waitUntil([&] { return !(main = run.window("_NET_WM_WINDOW_TYPE_NORMAL")).isEmpty(); }, 10000));
        run.tool(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), QStringLiteral("--sync"), main});
        QVERIFY(waitUntil([&] { return run.window("_NET_WM_WINDOW_TYPE_NORMAL").isEmpty(); }, 15000));
        QProcess second;
        second.setProcessEnvironment(run.environment());
        second.start(buildDir() + QStringLiteral("/src/rt750"), QStringList());
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 0);
        QVERIFY2(waitUntil(
                     [&] {
                         return run.window("_NET_WM_WINDOW_TYPE_NORMAL") == main
                             && run.tool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}) == main;
                     },
                     5000),
                 "the window did not come forward");

        // Qt's X11 plugin ends the process when its connection breaks.
        run.display.stop();
        QVERIFY2(run.program.waitForFinished(10000), "the program outlived its display");
        QSettings store(run.conf(), QSettings::IniFormat);
        QVERIFY2(store.contains(QStringLiteral("rt750_settings")), qPrintable(run.logText()));
        QVERIFY(store.contains(QStringLiteral("ProfileDataPersistence")));
        QVERIFY(run.queue().isEmpty());
        QVERIFY2(run.logText().contains(QStringLiteral("Programmende ohne Herunterfahren")), qPrintable(run.logText()));
    }
};

RT750_TEST_MAIN(TestSessionExit)
#include "tst_sessionexit.moc"
