// Start of the real program to its painted, logged-in home screen (the reference server runs),
// and its peak memory, each against an empty Qt Widgets program opening a 480 x 720
// window (bench_startup_floor), measured in turns in one run on an X server of its own.
//
//     bench_startup [--runs N] [--pictures DIR] [--wrap COMMAND] [--idle SECONDS]
#include "benchsupport.h"
#include "support/xvfbdisplay.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>
#include <QThread>

#include <csignal>
#include <memory>
#include <unistd.h>

// Last: Xlib's macros (None, Bool, Status) would clash with Qt's headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Holds its text in a buffer that is flushed when the stream is destroyed, after main returns, so
// the messages may only appear at the end of the program.
QTextStream out(stdout);

struct Sample
{
    double ms = -1;
    double mappedMs = -1;
    qint64 peakKb = -1;
};

// The screen's own view of a top-level window: no window manager runs, so what
// XGetImage returns is what the user would see.
class XScreenView
{
public:
    explicit XScreenView(const QString& display) { m_display = XOpenDisplay(display.toLocal8Bit().constData()); }
    ~XScreenView()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool isOpen() const { return m_display != nullptr; }

    // The viewable top-level window with this title, 0 for none.
    Window find(const QString& title) const
    {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count))
            return 0;
        for (unsigned i = 0; i < count && !found; ++i) {
            char* name = nullptr;
            XWindowAttributes attributes;
            if (XFetchName(m_display, children[i], &name) && name) {
                if (title == QString::fromUtf8(name) && XGetWindowAttributes(m_display, children[i], &attributes)
                    && attributes.map_state == IsViewable)
                    found = children[i];
                XFree(name);
            }
        }
        if (children)
            XFree(children);
        return found;
    }

    // The window's pixels, empty when it went away.
    QVector<quint32> pixels(Window window, QSize* size) const
    {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(m_display, window, &attributes))
            return {};
        XImage* image = XGetImage(
            m_display, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes, ZPixmap);
        if (!image)
            return {};
        QVector<quint32> result;
        result.reserve(attributes.width * attributes.height);
        for (int y = 0; y < attributes.height; ++y)
            for (int x = 0; x < attributes.width; ++x)
                result << quint32(XGetPixel(image, x, y));
        XDestroyImage(image);
        if (size)
            *size = QSize(attributes.width, attributes.height);
        return result;
    }

private:
    Display* m_display = nullptr;
};

// Without this, a window that vanished mid-query ends the benchmark.
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

// Share of pixels that are the same, 0 when the sizes differ.
double likeness(const QVector<quint32>& a, const QVector<quint32>& b)
{
    if (a.isEmpty() || a.size() != b.size())
        return 0;
    int same = 0;
    for (int i = 0; i < a.size(); ++i)
        same += a.at(i) == b.at(i);
    return double(same) / a.size();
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

void stop(QProcess& process)
{
    ::kill(pid_t(process.processId()), SIGTERM);
    if (!process.waitForFinished(10000))
        process.kill();
}

// The fields after "name:" in /proc/<pid>/status, or of one of its threads.
qint64 statusField(const QString& path, const QByteArray& name)
{
    QFile status(path);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().toLongLong();
    return -1;
}

// The main thread's context switches (each a wake-up after a sleep or a preemption) and
// the whole process's CPU time in clock ticks.
struct Rest
{
    qint64 switches = 0;
    qint64 allSwitches = 0;
    qint64 ticks = 0;
};

Rest restNow(qint64 pid)
{
    Rest rest;
    const QString main = QStringLiteral("/proc/%1/task/%1/status").arg(pid);
    rest.switches = statusField(main, "voluntary_ctxt_switches") + statusField(main, "nonvoluntary_ctxt_switches");
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString path = tasks.filePath(tid) + QStringLiteral("/status");
        rest.allSwitches
            += statusField(path, "voluntary_ctxt_switches") + statusField(path, "nonvoluntary_ctxt_switches");
    }
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            rest.ticks = fields.at(11).toLongLong() + fields.at(12).toLongLong(); // utime, stime
    }
    return rest;
}

// A started program left alone for seconds after it settled: its wake-ups a second and
// its share of one core.
void measureRest(const XScreenView& screen,
                 const QString& program,
                 const QStringList& args,
                 const QString& title,
                 const QProcessEnvironment& env,
                 int seconds)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    if (!process.waitForStarted(10000))
        return;
    QDeadlineTimer deadline(30000);
    while (!screen.find(title) && !deadline.hasExpired())
        QThread::msleep(5);
    QThread::sleep(5);
    const qint64 pid = process.processId();
    const Rest before = restNow(pid);
    QElapsedTimer clock;
    clock.start();
    QThread::sleep(unsigned(seconds));
    const Rest after = restNow(pid);
    const double s = clock.nsecsElapsed() / 1e9;
    out << QStringLiteral("  at rest %1 s  %2: main thread %3 wake-ups/s, all threads %4/s, CPU %5 % of a core\n")
               .arg(s, 0, 'f', 1)
               .arg(title)
               .arg((after.switches - before.switches) / s, 0, 'f', 2)
               .arg((after.allSwitches - before.allSwitches) / s, 0, 'f', 2)
               .arg(100.0 * (after.ticks - before.ticks) / double(sysconf(_SC_CLK_TCK)) / s, 0, 'f', 2);
    out.flush();
    stop(process);
}

// The settled picture of the window: two seconds after it was first viewable, when the
// login, the lists and any animation are done.
QVector<quint32> settledPicture(const XScreenView& screen,
                                const QString& program,
                                const QStringList& args,
                                const QString& title,
                                const QProcessEnvironment& env,
                                QSize* size)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    QVector<quint32> picture;
    if (!process.waitForStarted(10000))
        return picture;
    QDeadlineTimer deadline(30000);
    while (!screen.find(title) && !deadline.hasExpired())
        QThread::msleep(5);
    QThread::msleep(2000);
    if (const Window window = screen.find(title))
        picture = screen.pixels(window, size);
    stop(process);
    return picture;
}

// From the process start until the window shows its settled picture (at least 99 % of
// its pixels), polled every 2 ms; the peak memory then.
Sample measure(const XScreenView& screen,
               const QString& program,
               const QStringList& args,
               const QString& title,
               const QVector<quint32>& settled,
               const QProcessEnvironment& env)
{
    Sample sample;
    QProcess process;
    process.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    process.start(program, args);
    if (!process.waitForStarted(10000))
        return sample;
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        const Window window = screen.find(title);
        if (window && sample.mappedMs < 0)
            sample.mappedMs = clock.nsecsElapsed() / 1e6;
        if (window && likeness(screen.pixels(window, nullptr), settled) >= 0.99) {
            sample.ms = clock.nsecsElapsed() / 1e6;
            sample.peakKb = peakKb(process.processId());
            break;
        }
        QThread::usleep(2000);
    }
    stop(process);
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
    const QString conf = home.configPath() + QStringLiteral("/risw/RT750.conf");
    QDir().mkpath(home.configPath() + QStringLiteral("/risw"));
    {
        QFile file(conf);
        file.open(QIODevice::WriteOnly);
        file.write("[General]\nrt750_device_id=899edc5f821145a9\n");
    }
    QProcess server;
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
        auto stored = [&] {
            QFile file(conf);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains("rt750_tevak_list");
        };
        while (!stored() && !deadline.hasExpired())
            QThread::msleep(50);
        ::kill(pid_t(online.processId()), SIGTERM);
        online.waitForFinished(10000);
        if (!stored()) {
            out << "the online run stored no button lists\n";
            return 1;
        }
    }
    // The measured runs log in to the same server, as a user's start does.
    auto screen = std::make_unique<XScreenView>(x.display());
    if (!screen->isOpen()) {
        out << "cannot open " << x.display() << '\n';
        return 1;
    }
    XSetErrorHandler(ignoreXError);
    const QString title = QStringLiteral("TEV Online");
    QSize size;
    const QVector<quint32> programPicture = settledPicture(*screen, program, {}, title, env, &size);
    if (programPicture.isEmpty()) {
        out << "the program's window did not appear\n";
        return 1;
    }
    // The empty window gets the program's size.
    const QStringList floorArgs{QString::number(size.width()), QString::number(size.height())};
    const QString floorTitle = QStringLiteral("bench_startup_floor");
    const QVector<quint32> floorPicture = settledPicture(*screen, floor, floorArgs, floorTitle, env, nullptr);
    // --pictures DIR: both settled pictures as PNG, to see what was waited for.
    const int picturesAt = args.indexOf(QStringLiteral("--pictures"));
    if (picturesAt > 0 && picturesAt + 1 < args.size())
        for (const auto& [name, picture] : {std::make_pair(QStringLiteral("program"), &programPicture),
                                            std::make_pair(QStringLiteral("floor"), &floorPicture)}) {
            QImage image(size, QImage::Format_RGB32);
            for (int i = 0; i < picture->size() && i < size.width() * size.height(); ++i)
                image.setPixel(i % size.width(), i / size.width(), picture->at(i));
            image.save(args.at(picturesAt + 1) + QLatin1Char('/') + name + QStringLiteral(".png"));
        }

    QVector<double> programMs, floorMs, programKb, floorKb, programMapped, floorMapped;
    for (int run = 0; run < runs; ++run) {
        const Sample f = measure(*screen, floor, floorArgs, floorTitle, floorPicture, env);
        const Sample p = measure(*screen, program, {}, title, programPicture, env);
        if (f.ms < 0 || p.ms < 0) {
            out << "a window did not show its settled picture\n";
            return 1;
        }
        floorMs << f.ms;
        floorMapped << f.mappedMs;
        programMapped << p.mappedMs;
        programMs << p.ms;
        floorKb << f.peakKb;
        programKb << p.peakKb;
    }
    // --wrap "perf record -g -o FILE": one more start of the program under that command,
    // ended at its first paint, to see where the time goes.
    const int wrapAt = args.indexOf(QStringLiteral("--wrap"));
    if (wrapAt > 0 && wrapAt + 1 < args.size()) {
        QStringList wrap = args.at(wrapAt + 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString wrapper = wrap.takeFirst();
        measure(*screen, wrapper, wrap << program, title, programPicture, env);
    }
    // --idle SECONDS: each program logged in and left alone that long after it settled.
    const int idle
        = args.contains(QStringLiteral("--idle")) ? bench::intOption(args, QStringLiteral("--idle"), 120) : 0;
    if (idle > 0) {
        measureRest(*screen, program, {}, title, env, idle);
        measureRest(*screen, floor, floorArgs, floorTitle, env, idle);
    }
    server.terminate();
    server.waitForFinished(10000);
    screen.reset();
    x.stop();

    const double pm = bench::medianOf(programMs), fm = bench::medianOf(floorMs), pk = bench::medianOf(programKb),
                 fk = bench::medianOf(floorKb);
    out << QStringLiteral("runs %1 (medians), %2 x %3, start to the painted, logged-in home screen\n")
               .arg(runs)
               .arg(size.width())
               .arg(size.height());
    out << QStringLiteral("  time    program %1 ms   floor %2 ms   ratio %3   goal <= 1.5\n")
               .arg(pm, 0, 'f', 1)
               .arg(fm, 0, 'f', 1)
               .arg(pm / fm, 0, 'f', 2);
    out << QStringLiteral("  mapped  program %1 ms   floor %2 ms   (the window viewable, before its first paint)\n")
               .arg(bench::medianOf(programMapped), 0, 'f', 1)
               .arg(bench::medianOf(floorMapped), 0, 'f', 1);
    out << QStringLiteral("  memory  program %1 kB   floor %2 kB   ratio %3   goal <= 1.3\n")
               .arg(pk, 0, 'f', 0)
               .arg(fk, 0, 'f', 0)
               .arg(pk / fk, 0, 'f', 2);
    return 0;
}
