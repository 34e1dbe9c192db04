#include "support/testhome.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>

#include <csignal>

// Runs the real program in a home of its own and ends it the way a desktop session does.
class TestStartup : public QObject
{
    Q_OBJECT

private:
    QString program() const { return qEnvironmentVariable("RT750_BUILD_DIR") + QStringLiteral("/src/rt750"); }

    QString logText(const QString& home) const
    {
        const QStringList logs = QDir(home + QStringLiteral("/RT750/prt")).entryList(QDir::Files);
        if (logs.size() != 1)
            return QString();
        QFile file(home + QStringLiteral("/RT750/prt/") + logs.first());
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
    }

    // Starts the program, waits for its start line, sends SIGTERM and waits for the end.
    int runUntilTerminated(const QString& home)
    {
        QDir().mkpath(home + QStringLiteral("/.config"));
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.start(program(), QStringList());
        if (!process.waitForStarted(10000))
            return -1;
        QDeadlineTimer started(20000);
        while (!logText(home).contains(QStringLiteral("Start RT750")) && !started.hasExpired())
            QTest::qWait(20);
        if (started.hasExpired())
            return -3;
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        if (!process.waitForFinished(20000)) {
            process.kill();
            return -2;
        }
        return process.exitCode();
    }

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
};

RT750_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
