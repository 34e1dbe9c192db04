// Cost of the offline queue: one `book` while not logged in (the booking is queued and
// made durable before the call returns) with 10, 1 000 and 10 000 bookings waiting, next
// to the floor, one fsync of a small file, measured alternately in the same run so both
// see the same disk; then `resendAll` of 250, 500 and 1 000 bookings against the reference
// server in this process, to show whether it grows linearly. Last, the program's own path,
// each length in a process of its own: start of the real window with 10, 10 000 and
// 100 000 bookings waiting, offline bookings (each with its "saved offline" box) and the
// main thread's CPU they cost with what follows them, the offline bookings page shown,
// the resident memory, and the close with its settings store's copy.
//
//   bench_queue [--count N] [--folder PATH] [--program-only] [--program LENGTH]
//
// --folder puts the temporary home (and so the journal and the settings store) on the
// file system to be measured; default: the system's temporary folder. The settings
// store's copy follows a run of changes once; its write is shown on its own line.

#include "core/textcatalog.h"
#include "data/deviceidentity.h"
#include "data/profile.h"
#include "data/profiledata.h"
#include "data/queuejournal.h"
#include "data/settingskeys.h"
#include "data/settingspersistence.h"
#include "platform/ridesktopplatform.h"
#include "server/buchung.h"
#include "server/sercom.h"
#include "server/wire/booking.h"
#include "shell/appframe.h"
#include "shell/application.h"
#include "ui/actionid.h"

#include "benchsupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTimer>
#include <QVector>
#include <QWindow>

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

namespace {

// Anna Brenner of the built-in scenario.
const QString kCard = QStringLiteral("0123456789abcdef");

struct Options
{
    int count = 200;
    QString folder;
    bool programOnly = false;
    int programLength = -1; // one length of the program case, in this process
};

void printStats(const char* label, const bench::Stats& s)
{
    std::printf(
        "%-36s median %9.1f us   p90 %9.1f us   mean %9.1f us   max %9.1f us\n", label, s.median, s.p90, s.mean, s.max);
}

// The floor: 300 bytes written to a small file and synced, as one journal record is.
class FsyncFloor
{
public:
    explicit FsyncFloor(const QString& path)
        : m_path(QFile::encodeName(path))
    { }
    ~FsyncFloor() { ::unlink(m_path.constData()); }

    double once()
    {
        const QByteArray bytes(300, 'f');
        QElapsedTimer timer;
        timer.start();
        const int fd = ::open(m_path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            if (::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size())
                ::fsync(fd);
            ::close(fd);
        }
        return double(timer.nsecsElapsed()) / 1000.0;
    }

private:
    QByteArray m_path;
};

BuchungEntry sampleEntry(int i)
{
    QByteArray request = wire::buildBookingHead(QLatin1Char(i % 2 ? 'E' : 'B'), QDateTime::currentDateTime());
    wire::completeBookingRequest(request, QByteArray());
    wire::setOfflineMark(request);
    return {request, QStringLiteral("B")};
}

// A queue of the given length, written as the journal a run of bookings leaves behind.
bool prepareQueue(int length)
{
    QSettings().remove(SettingsKeys::bookingQueue);
    QSettings().remove(SettingsKeys::bookingQueueSerial);
    QList<BuchungEntry> queue;
    queue.reserve(length);
    for (int i = 0; i < length; ++i)
        queue.append(sampleEntry(i));
    QueueJournal journal;
    QString error;
    if (!journal.rewrite(1, queue, &error)) {
        std::fprintf(stderr, "journal not written: %s\n", qPrintable(error));
        return false;
    }
    return true;
}

int measureBooking(const Options& options, const QString& home)
{
    FsyncFloor floor(home + QStringLiteral("/floor.dat"));
    std::printf("book while not logged in, queue made durable, %d bookings per length\n", options.count);
    bool withinGoal = true;
    for (const int length : {10, 1000, 10000}) {
        if (!prepareQueue(length))
            return 1;
        Sercom sercom;
        Buchung buchung(nullptr, &sercom);
        if (buchung.queueCount() != length) {
            std::fprintf(stderr, "queue of %d loaded as %d\n", length, buchung.queueCount());
            return 1;
        }
        QVector<double> book;
        QVector<double> sync;
        QString text;
        for (int i = 0; i < options.count; ++i) {
            sync.append(floor.once());
            QElapsedTimer timer;
            timer.start();
            buchung.book(QStringLiteral("B"), text);
            book.append(double(timer.nsecsElapsed()) / 1000.0);
        }
        QElapsedTimer timer;
        timer.start();
        buchung.saveQueue();
        const double store = double(timer.nsecsElapsed()) / 1000.0;

        const bench::Stats b = bench::summarize(book);
        const bench::Stats f = bench::summarize(sync);
        char label[64];
        std::snprintf(label, sizeof label, "book, %d waiting", length);
        printStats(label, b);
        printStats("  fsync of a small file", f);
        std::printf(
            "  ratio of the medians %.2f (goal at most 3), of the means %.2f\n", b.median / f.median, b.mean / f.mean);
        std::printf("  settings store's copy written once after the run: %.1f us\n", store);
        withinGoal = withinGoal && b.median <= 3 * f.median;
    }
    std::printf("verdict: %s\n\n", withinGoal ? "within the goal" : "over the goal");
    return 0;
}

int measureResendAll(const QString& home)
{
    Q_UNUSED(home)
    bench::InProcessServer server;
    if (!server.start())
        return 1;
    storeDeviceId(kCard);
    std::printf("resendAll against the reference server in this process\n");
    double first = 0;
    for (const int length : {250, 500, 1000}) {
        if (!prepareQueue(length))
            return 1;
        Sercom sercom;
        Buchung buchung(nullptr, &sercom);
        if (!bench::login(sercom, server.port())) {
            std::fprintf(stderr, "login at the reference server failed\n");
            return 1;
        }
        QString error;
        QElapsedTimer timer;
        timer.start();
        const int result = buchung.resendAll(error);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (result != 0 || buchung.queueCount() != 0) {
            std::fprintf(stderr, "resendAll gave %d, %d left: %s\n", result, buchung.queueCount(), qPrintable(error));
            return 1;
        }
        const double perBooking = ms * 1000.0 / length;
        if (first == 0)
            first = perBooking;
        std::printf("resendAll of %5d   %9.1f ms   %7.1f us per booking   (%.2f x the first per booking)\n",
                    length,
                    ms,
                    perBooking,
                    perBooking / first);
    }
    return 0;
}

// The program's own platform without what would leave the machine: no network time, no
// update check. Its message boxes are the real modal ones.
class BenchPlatform : public RiDesktopPlatform
{
public:
    QDateTime networkTime() override { return QDateTime(); }
    void checkForUpdate() override { }
};

double threadCpuMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// Bytes the allocator has handed out and not got back.
double heapInUseMb()
{
    return double(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

// Closes the next modal box once it is up, as the user's Ok would.
void closeNextModalBox()
{
    QTimer::singleShot(0, [] {
        if (QWidget* box = QApplication::activeModalWidget())
            box->close();
        else
            closeNextModalBox();
    });
}

// The event loop for ms, asleep when it has nothing to do.
void runEventsFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// One length in this process: the queue as a run of the program leaves it (journal and
// the settings store's copy), then the real window against a server that does not answer.
int measureProgram(int length, int count)
{
    if (!prepareQueue(length))
        return 1;
    {
        Buchung copy(nullptr, nullptr); // its end writes the settings store's copy
    }
    {
        ProfileData profiles(nullptr);
        auto* profile = new Profile();
        profile->kind = 'e';
        profile->name = QStringLiteral("Bench");
        profile->host = QStringLiteral("127.0.0.1");
        profile->port = 1; // nobody listens: the program runs offline
        profiles.append(profile);
        profiles.setCurrentIndex(0);
    }
    storeDeviceId(kCard);
    loadSettings();
    const double rssBefore = residentMb();

    QElapsedTimer clock;
    clock.start();
    auto objects = std::make_unique<RtApplication>(new BenchPlatform());
    objects->window()->show();
    while (!objects->window()->windowHandle() || !objects->window()->windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::processEvents();
    const double startMs = double(clock.nsecsElapsed()) / 1e6;
    if (objects->buchung()->queueCount() != length) {
        std::fprintf(stderr, "queue of %d loaded as %d\n", length, objects->buchung()->queueCount());
        return 1;
    }
    const double rssStarted = residentMb();

    // Each booking with its box and what follows it in the event loop, the settings
    // store's copy included when it is due within the run.
    QVector<double> book;
    const double cpuBefore = threadCpuMs();
    for (int i = 0; i < count; ++i) {
        const double before = threadCpuMs();
        closeNextModalBox();
        QString text;
        objects->buchung()->book(QStringLiteral("B"), text);
        book.append(threadCpuMs() - before);
        runEventsFor(20);
    }
    runEventsFor(2500);
    const double cpuPerBooking = (threadCpuMs() - cpuBefore) / count;

    const double pageCpu = threadCpuMs();
    clock.restart();
    objects->window()->switchToPage(PAGE_BUCHUNG_OFFLINE, QString());
    QCoreApplication::processEvents();
    const double pageMs = double(clock.nsecsElapsed()) / 1e6;
    const double pageCpuMs = threadCpuMs() - pageCpu;
    const double rssPage = residentMb();
    const double heapPage = heapInUseMb();

    clock.restart();
    objects->shutdown();
    objects.reset();
    const double closeMs = double(clock.nsecsElapsed()) / 1e6;

    const bench::Stats b = bench::summarize(book);
    std::printf("program, %6d waiting: start %8.1f ms   book (median) %8.2f ms CPU   per booking with what "
                "follows %8.2f ms CPU\n",
                length,
                startMs,
                b.median,
                cpuPerBooking);
    std::printf("                         page shown %8.1f ms (%.1f ms CPU)   close %8.1f ms   RSS %7.1f MB "
                "started, %7.1f MB with the page (%+.1f MB in this run)\n",
                pageMs,
                pageCpuMs,
                closeMs,
                rssStarted,
                rssPage,
                rssPage - rssBefore);
    std::printf("heap in use with the page: %.3f MB\n", heapPage);
    std::fflush(stdout);
    return 0;
}

// Each length in a fresh process: start, memory and close are the program's own.
int measurePrograms(const Options& options)
{
    std::printf("the program: real window, offline, %d bookings per length\n", qMin(options.count, 20));
    std::fflush(stdout);
    QVector<QPair<int, double>> heaps;
    for (const int length : {10, 10000, 100000}) {
        QStringList args{QStringLiteral("--program"),
                         QString::number(length),
                         QStringLiteral("--count"),
                         QString::number(qMin(options.count, 20))};
        if (!options.folder.isEmpty())
            args << QStringLiteral("--folder") << options.folder;
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), args);
        if (!child.waitForFinished(600000) || child.exitCode() != 0) {
            std::fprintf(stderr, "program case with %d waiting failed\n", length);
            return 1;
        }
        const QByteArray output = child.readAllStandardOutput();
        std::fwrite(output.constData(), 1, size_t(output.size()), stdout);
        const QByteArray heapLine("heap in use with the page: ");
        const int at = output.indexOf(heapLine);
        if (at >= 0)
            heaps.append({length, output.mid(at + heapLine.size()).split(' ').value(0).toDouble()});
    }
    // What each further waiting booking adds to the heap, against the shortest queue.
    if (heaps.size() > 1) {
        for (int i = 1; i < heaps.size(); ++i)
            std::printf("heap per waiting booking, %d against %d waiting: %.2f KB (goal at most 1)\n",
                        heaps.at(i).first,
                        heaps.at(0).first,
                        (heaps.at(i).second - heaps.at(0).second) * 1024.0 / (heaps.at(i).first - heaps.at(0).first));
    }
    return 0;
}

bool parseOptions(const QStringList& args, Options* options)
{
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args.at(i);
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--count") && hasValue) {
            bool ok = false;
            options->count = args.at(++i).toInt(&ok);
            if (!ok || options->count < 1)
                return false;
        } else if (a == QLatin1String("--folder") && hasValue) {
            options->folder = args.at(++i);
        } else if (a == QLatin1String("--program-only")) {
            options->programOnly = true;
        } else if (a == QLatin1String("--program") && hasValue) {
            bool ok = false;
            options->programLength = args.at(++i).toInt(&ok);
            if (!ok || options->programLength < 0)
                return false;
        } else {
            std::fprintf(stderr,
                         "usage: bench_queue [--count N] [--folder PATH] [--program-only] [--program LENGTH]\n");
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    {
        QStringList args;
        for (int i = 0; i < argc; ++i)
            args.append(QString::fromLocal8Bit(argv[i]));
        if (!parseOptions(args, &options))
            return 2;
    }
    // A home of its own before the application object: QSettings reads HOME once.
    bench::BenchHome home(options.folder);
    if (!home.isValid())
        return 1;

    QApplication app(argc, argv);
    prepareStart(CatalogEdition::German);
    loadSettings();

    if (options.programLength >= 0) {
        return measureProgram(options.programLength, options.count);
    }
    if (!options.programOnly) {
        if (const int failed = measureBooking(options, home.path()))
            return failed;
        if (const int failed = measureResendAll(home.path()))
            return failed;
        std::printf("\n");
    }
    return measurePrograms(options);
}
