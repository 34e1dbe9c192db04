// Cost of the offline queue: one `book` while not logged in (the booking is queued and
// made durable before the call returns) with 10, 1 000 and 10 000 bookings waiting, next
// to the floor, one fsync of a small file, measured alternately in the same run so both
// see the same disk; then `resendAll` of 250, 500 and 1 000 bookings against the reference
// server in this process, to show whether it grows linearly.
//
//   bench_queue [--count N] [--folder PATH]
//
// --folder puts the temporary home (and so the journal and the settings store) on the
// file system to be measured; default: the system's temporary folder. The settings
// store's copy follows a run of changes once; its write is shown on its own line.

#include "core/textcatalog.h"
#include "data/deviceidentity.h"
#include "data/queuejournal.h"
#include "data/settingskeys.h"
#include "data/settingspersistence.h"
#include "server/buchung.h"
#include "server/sercom.h"
#include "server/wire/booking.h"

#include "benchsupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QVector>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Anna Brenner of the built-in scenario.
const QString kCard = QStringLiteral("0123456789abcdef");

struct Options
{
    int count = 200;
    QString folder;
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
        } else {
            std::fprintf(stderr, "usage: bench_queue [--count N] [--folder PATH]\n");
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

    registerPersistenceTypes();
    QApplication app(argc, argv);
    bench::setApplicationIdentity();
    loadCatalogs();
    loadSettings();

    if (const int failed = measureBooking(options, home.path()))
        return failed;
    return measureResendAll(home.path());
}
