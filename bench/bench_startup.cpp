// Start of the real program to its painted home screen with the stored button lists,
// and its peak memory, each against an empty Qt Widgets program opening a 480 x 720
// window (bench_startup_floor), measured in turns in one run on an X server of its own.
//
//     bench_startup [--runs N]
#include "benchsupport.h"
#include "support/xvfbdisplay.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>
#include <QThread>

#include <csignal>

namespace {

// Holds its text in a buffer that is flushed when the stream is destroyed, after main returns, so
// the messages may only appear at the end of the program.
QTextStream out(stdout);

struct Sample
{
    // Negative means not measured; main takes a negative time as a failed start.
    double ms = -1;
    qint64 peakKb = -1;
};

// The window with this name is mapped and viewable: the first paint follows at once.
bool windowViewable(const QProcessEnvironment& env, const QString& title)
{
    QProcess probe;
    probe.setProcessEnvironment(env);
    // xwininfo looks for exactly this title and prints the map state only for a window it finds,
    // so a window that is not there yet simply gives false.
    probe.start(QStringLiteral("xwininfo"), {QStringLiteral("-name"), title});
    probe.waitForFinished(5000);
    return probe.readAllStandardOutput().contains("IsViewable");
}

qint64 peakKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // A line such as "VmHWM:   51200 kB" loses its six-character label, is trimmed to "51200 kB"
    // and gives 51200. The kernel keeps this as the highest resident size so far, so one reading
    // at the end is enough.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

Sample measure(const QString& program, const QString& title, const QProcessEnvironment& env)
{
    Sample sample;
    QProcess process;
    process.setProcessEnvironment(env);
    QElapsedTimer clock;
    // Started before the process, so that creating it and loading its libraries count as part of
    // the start.
    clock.start();
    process.start(program, QStringList());
    if (!process.waitForStarted(10000))
        return sample;
    QDeadlineTimer deadline(30000);
    // No sleep is needed: each probe waits for its own xwininfo process, which paces the loop. The
    // measured time is therefore only as fine as the length of one probe.
    while (!windowViewable(env, title) && !deadline.hasExpired())
        ;
    if (!deadline.hasExpired()) {
        sample.ms = clock.nsecsElapsed() / 1e6;
        // Read before the signal below, because the entry under /proc goes away with the process.
        sample.peakKb = peakKb(process.processId());
    }
    ::kill(pid_t(process.processId()), SIGTERM);
    if (!process.waitForFinished(10000))
        process.kill();
    return sample;
}

} // namespace

int main(int argc, char** argv)
{
    // A home with the demo profile, the demo employee's identity and the button lists
    // that one online run stored; the measured runs find the server gone and show those.
    bench::BenchHome home;
    if (!home.isValid())
        return 1;
    QCoreApplication app(argc, argv);
    int runs = 7;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i)
        if (args.at(i) == QLatin1String("--runs"))
            runs = qMax(1, args.at(i + 1).toInt());

    const QString build = QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/..")).absolutePath();
    const QString program = build + QStringLiteral("/src/rt750");
    const QString floor = QCoreApplication::applicationDirPath() + QStringLiteral("/bench_startup_floor");
    const QString refserver = build + QStringLiteral("/refserver/rt750-refserver");
    const QString seed = build + QStringLiteral("/tools/rt750-seed-demo");
    // Checked before anything is started, so an incomplete build ends here with the name of the
    // file.
    for (const QString& file : {program, floor, refserver, seed})
        if (!QFile::exists(file)) {
            out << "missing " << file << " (build rt750, rt750-refserver, rt750-seed-demo)\n";
            return 1;
        }

    rt750test::XvfbDisplay x;
    if (!x.start()) {
        out << x.error() << '\n';
        return 1;
    }
    const QProcessEnvironment env = x.environment();
    // The path where QSettings keeps the native format for organization risw and application RT750
    // below XDG_CONFIG_HOME. The folder is made first because opening a file does not create it.
    const QString conf = home.configPath() + QStringLiteral("/risw/RT750.conf");
    QDir().mkpath(home.configPath() + QStringLiteral("/risw"));
    {
        QFile file(conf);
        file.open(QIODevice::WriteOnly);
        file.write("[General]\nrt750_device_id=899edc5f821145a9\n");
    }
    QProcess server;
    // Port 0 lets the system choose a free port. The loop gathers output until the server names
    // its address, and the text after the last colon is the port: an ending of ":40123" gives
    // 40123.
    server.start(refserver, {QStringLiteral("--port"), QStringLiteral("0")});
    QString line;
    while (!line.contains(QLatin1String("listening on")) && server.waitForReadyRead(10000))
        line += QString::fromLatin1(server.readAllStandardOutput());
    const QString port = line.section(QLatin1Char(':'), -1).trimmed();
    QProcess seeding;
    seeding.setProcessEnvironment(env);
    seeding.start(seed, {QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"), port});
    seeding.waitForFinished(10000);
    {
        QProcess online;
        online.setProcessEnvironment(env);
        online.start(program, QStringList());
        QDeadlineTimer deadline(30000);
        // Opens the file anew on each call, so it sees what the other process has written since.
        auto stored = [&] {
            QFile file(conf);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains("rt750_tevak_list");
        };
        while (!stored() && !deadline.hasExpired())
            QThread::msleep(50);
        ::kill(pid_t(online.processId()), SIGTERM);
        online.waitForFinished(10000);
        // Asked again once the program has ended, because the measured runs depend on the file it
        // leaves behind.
        if (!stored()) {
            out << "the online run stored no button lists\n";
            return 1;
        }
    }
    server.terminate();
    server.waitForFinished(10000);

    QVector<double> programMs, floorMs, programKb, floorKb;
    for (int run = 0; run < runs; ++run) {
        const Sample f = measure(floor, QStringLiteral("bench_startup_floor"), env);
        const Sample p = measure(program, QStringLiteral("TEV Online"), env);
        // One missing window ends the whole run, so a -1 never enters the times.
        if (f.ms < 0 || p.ms < 0) {
            out << "a window did not appear\n";
            return 1;
        }
        floorMs << f.ms;
        programMs << p.ms;
        floorKb << f.peakKb;
        programKb << p.peakKb;
    }
    x.stop();

    // With the default of seven runs this is the fourth smallest value, so a single slow start
    // does not move the result.
    const double pm = bench::medianOf(programMs), fm = bench::medianOf(floorMs), pk = bench::medianOf(programKb),
                 fk = bench::medianOf(floorKb);
    out << QStringLiteral("runs %1 (medians), window painted\n").arg(runs);
    out << QStringLiteral("  time    program %1 ms   floor %2 ms   ratio %3   goal <= 1.5\n")
               .arg(pm, 0, 'f', 1)
               .arg(fm, 0, 'f', 1)
               .arg(pm / fm, 0, 'f', 2);
    out << QStringLiteral("  memory  program %1 kB   floor %2 kB   ratio %3   goal <= 1.5\n")
               .arg(pk, 0, 'f', 0)
               .arg(fk, 0, 'f', 0)
               .arg(pk / fk, 0, 'f', 2);
    // The goals are only printed beside the ratios: a ratio of 2.0 still returns 0.
    return 0;
}
