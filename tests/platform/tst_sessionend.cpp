// The delay inhibitor against a stand-in for logind on a private bus: it is taken at
// start, held until the state is saved before sleep or shutdown, and taken again after.
#include "platform/sessionend.h"
#include "support/testhome.h"

#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>

#include <fcntl.h>
#include <unistd.h>

using namespace rt750test;

namespace {

const char kLogindName[] = "org.freedesktop.login1";
const char kLogindPath[] = "/org/freedesktop/login1";
const char kManager[] = "org.freedesktop.login1.Manager";

// What logind does for a delay inhibitor: hands out one end of a pipe and waits until
// every copy of it is closed.
class LogindStandIn : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    ~LogindStandIn() override { closeAll(); }

    // One entry per Inhibit() call, with its four arguments joined by '|'. The tests read both how
    // often the client asked, from the size, and what it asked for, from the text.
    QStringList requests;

    // True once the client closed the last inhibitor it was given.
    bool released()
    {
        // Before the first Inhibit() there is no pipe. Answering false keeps a wait for the
        // release from passing when nothing was ever handed out.
        if (m_readEnd < 0)
            return false;
        char byte = 0;
        // Nothing is written to the pipe. While a copy of the write end is open, the non-blocking
        // read fails with -1, and once the last copy is closed it returns 0 for end of file. So 0
        // means released, and asking does not use anything up.
        return ::read(m_readEnd, &byte, 1) == 0;
    }

public slots:
    // This slot's name, argument order and return type are the D-Bus method the client calls,
    // since serve() exports all slots under the interface named in Q_CLASSINFO. Renaming it or
    // changing its arguments changes the bus interface.
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode)
    {
        requests.append(QStringList{what, who, why, mode}.join(QLatin1Char('|')));
        // Drops the read end of an earlier request, so released() speaks of the latest inhibitor
        // alone.
        closeAll();
        int ends[2] = {-1, -1};
        // O_NONBLOCK lets released() poll without hanging while the inhibitor is held. O_CLOEXEC
        // keeps the ends out of started programs, whose inherited copies of the write end would
        // hold the pipe open.
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
            return QDBusUnixFileDescriptor();
        m_readEnd = ends[0];
        // QDBusUnixFileDescriptor duplicates the descriptor it is given. The original must
        // therefore be closed here, or this process would keep a write end of its own and
        // released() could not become true.
        const QDBusUnixFileDescriptor handed(ends[1]);
        ::close(ends[1]);
        return handed;
    }

private:
    // Resetting to -1 makes a second call harmless. Without it the destructor could close a number
    // that has since been given to another file.
    void closeAll()
    {
        if (m_readEnd >= 0)
            ::close(m_readEnd);
        m_readEnd = -1;
    }

    // Read end of the current pipe, owned by this object; -1 when there is none.
    int m_readEnd = -1;
};

} // namespace

class TestSessionEnd : public QObject
{
    Q_OBJECT

private:
    QDBusConnection connect(const QString& name) { return QDBusConnection::connectToBus(m_address, name); }

    // The flag has logind's meaning: true before sleep or shutdown, false afterwards or when it
    // was called off. A failing QVERIFY here leaves this helper, not the calling test, which is
    // still marked as failed.
    void sendSignal(const QDBusConnection& from, const QString& name, bool starting)
    {
        QDBusMessage signal
            = QDBusMessage::createSignal(QString::fromLatin1(kLogindPath), QString::fromLatin1(kManager), name);
        signal << starting;
        QVERIFY(from.send(signal));
    }

    // The stand-in owns logind's name on its own connection to the private bus.
    bool serve(QDBusConnection& bus, LogindStandIn* logind)
    {
        // The object goes on the connection before the name is claimed, so a client that finds the
        // name also finds the object behind it.
        return bus.isConnected()
            && bus.registerObject(QString::fromLatin1(kLogindPath), logind, QDBusConnection::ExportAllSlots)
            && bus.registerService(QString::fromLatin1(kLogindName));
    }

    QProcess m_bus;
    QString m_address;

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            QSKIP("dbus-daemon is not installed");
        // With --nofork the daemon stays the child that m_bus controls, so cleanupTestCase() can
        // end it. --print-address makes it write its address to standard output, where it is read
        // below.
        m_bus.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--session"),
                     QStringLiteral("--nofork"),
                     QStringLiteral("--nopidfile"),
                     QStringLiteral("--address=unix:path=") + home().path() + QStringLiteral("/bus"),
                     QStringLiteral("--print-address")});
        QVERIFY(m_bus.waitForStarted(5000));
        // A started process need not be listening yet, so the printed address is the sign to wait
        // for. canReadLine() asks for a whole line, which rules out half an address.
        QTRY_VERIFY_WITH_TIMEOUT(m_bus.canReadLine(), 5000);
        m_address = QString::fromLocal8Bit(m_bus.readLine()).trimmed();
        QVERIFY(!m_address.isEmpty());
    }

    void cleanupTestCase()
    {
        m_bus.terminate();
        m_bus.waitForFinished(5000);
    }

    void inhibitorIsReleasedOnceTheStateIsSaved_data()
    {
        QTest::addColumn<QString>("signal");
        QTest::newRow("shutdown") << QStringLiteral("PrepareForShutdown");
        QTest::newRow("sleep") << QStringLiteral("PrepareForSleep");
    }

    void inhibitorIsReleasedOnceTheStateIsSaved()
    {
        QFETCH(QString, signal);
        QDBusConnection logindBus = connect(QStringLiteral("logind-") + signal);
        LogindStandIn logind;
        QVERIFY(serve(logindBus, &logind));

        QList<SessionEnd::Moment> saves;
        // Set inside the save callback, because only there can the order be seen: the pipe must
        // still be open while the state is being saved. A check after the release could not tell
        // which came first.
        bool heldWhileSaving = false;
        // Created with new so that the test can delete it halfway and see that its end also gives
        // the inhibitor back.
        auto* end = new SessionEnd([&](SessionEnd::Moment moment) {
            saves.append(moment);
            heldWhileSaving = !logind.released();
        });
        end->watchLogind(connect(QStringLiteral("client-") + signal));
        QTRY_VERIFY(end->holdsInhibitor());
        QCOMPARE(
            logind.requests,
            QStringList{QStringLiteral("sleep:shutdown|TEV Online|Offline-Buchungen und Einstellungen sichern|delay")});
        QVERIFY(!logind.released());

        // The same signal from anyone but logind changes nothing.
        QDBusConnection other = connect(QStringLiteral("other-") + signal);
        // The foreign signal gets no wait of its own. The comparison of saves further down allows
        // one entry for both signals together.
        sendSignal(other, signal, true);
        sendSignal(logindBus, signal, true);
        QTRY_VERIFY(logind.released());
        QCOMPARE(saves, QList<SessionEnd::Moment>{SessionEnd::Moment::SleepOrShutdown});
        QVERIFY(heldWhileSaving);
        QVERIFY(!end->holdsInhibitor());

        // Awake again, or the shutdown was called off: the next one is delayed as well.
        sendSignal(logindBus, signal, false);
        // The second request opens a new pipe, so released() is false again from here on. The
        // request is recorded before its reply reaches the client, hence the separate wait for
        // holdsInhibitor().
        QTRY_COMPARE(logind.requests.size(), 2);
        QTRY_VERIFY(end->holdsInhibitor());
        QCOMPARE(saves.size(), 1);

        delete end;
        QTRY_VERIFY(logind.released());
        // The next row claims the same name on a new connection, and that fails while this one
        // still owns it.
        logindBus.unregisterService(QString::fromLatin1(kLogindName));
        QDBusConnection::disconnectFromBus(logindBus.name());
        QDBusConnection::disconnectFromBus(other.name());
        QDBusConnection::disconnectFromBus(QStringLiteral("client-") + signal);
    }

    // The real program on a system bus where the stand-in is logind: the settings of a
    // first run reach the store before the shutdown goes on, not only at the program's end.
    void programSavesBeforeTheShutdownGoesOn()
    {
        const QString program = qEnvironmentVariable("RT750_BUILD_DIR") + QStringLiteral("/src/rt750");
        if (!QFile::exists(program))
            QSKIP("the program is not built");
        QDBusConnection logindBus = connect(QStringLiteral("logind-program"));
        LogindStandIn logind;
        QVERIFY(serve(logindBus, &logind));

        // A home of its own without a settings file, so the program makes a real first run and the
        // store starts out empty.
        const QString user = home().path() + QStringLiteral("/user");
        const QString conf = user + QStringLiteral("/.config/risw/RT750.conf");
        QVERIFY(QDir().mkpath(user + QStringLiteral("/.config")));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), user);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), user + QStringLiteral("/.config"));
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_address);
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(program, QStringList());
        QVERIFY(process.waitForStarted(10000));
        // The Inhibit() call shows that the program is far enough along to hear the signal. A
        // signal sent earlier could be lost.
        QTRY_COMPARE_WITH_TIMEOUT(logind.requests.size(), 1, 20000);
        // The key must be missing now, or finding it after the signal would prove nothing.
        QVERIFY(!QSettings(conf, QSettings::IniFormat).contains(QStringLiteral("rt750_settings")));

        sendSignal(logindBus, QStringLiteral("PrepareForShutdown"), true);
        QTRY_VERIFY_WITH_TIMEOUT(logind.released(), 10000);
        QVERIFY(QSettings(conf, QSettings::IniFormat).contains(QStringLiteral("rt750_settings")));
        // The program is still running, so the settings cannot have been written by its normal
        // end.
        QCOMPARE(process.state(), QProcess::Running);

        process.terminate();
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitCode(), 0);
        logindBus.unregisterService(QString::fromLatin1(kLogindName));
        QDBusConnection::disconnectFromBus(logindBus.name());
    }

    void withoutLogindNothingHappens_data()
    {
        QTest::addColumn<bool>("busThere");
        QTest::newRow("bus without logind") << true;
        QTest::newRow("no bus") << false;
    }

    void withoutLogindNothingHappens()
    {
        QFETCH(bool, busThere);
        int saves = 0;
        SessionEnd end([&](SessionEnd::Moment) { ++saves; });
        QSignalSpy unavailable(&end, &SessionEnd::inhibitorUnavailable);
        // No connection called "none" was ever made, so this object stands for a bus that is not
        // connected.
        end.watchLogind(busThere ? connect(QStringLiteral("lonely")) : QDBusConnection(QStringLiteral("none")));
        // The signal may already have come during watchLogind(), where wait() would miss it and
        // run into its timeout. The count is therefore looked at first.
        QVERIFY(unavailable.count() == 1 || unavailable.wait(5000));
        QVERIFY(!end.holdsInhibitor());
        QCOMPARE(saves, 0);
        if (busThere)
            QDBusConnection::disconnectFromBus(QStringLiteral("lonely"));
    }
};

RT750_TEST_MAIN(TestSessionEnd)
#include "tst_sessionend.moc"
