// Exchange time of one status-record request through Sercom against the reference
// server on loopback, next to the floor: the same request and reply byte counts
// ping-ponged over a plain loopback TCP connection.
//
//   bench_exchange [--count N] [--warmup N] [--turn N] [--runs N] [--history N] [--pause-us N]
//                  [--no-receiver] [--process] [--server-binary PATH]
//
// Two floors: a blocking raw-socket client (the kernel's loopback round trip, the one
// the goal is judged by) and a QTcpSocket client waiting in a nested event loop as
// Sercom does; both talk to one blocking echo thread that answers in a single write.
// Each series prints median, p90 and p99, and the CPU time of each side per round trip
// tells which side the time goes to. Where the scheduler puts the threads decides much
// of the ratio, so every series runs with client and server pinned to one CPU and to
// two, with and without a pause between round trips, several times; the verdict comes
// from the medians of those runs. The card has a booking history. Runs in a temporary
// home, so no settings or log of the user are touched.

#include "core/textcatalog.h"
#include "data/deviceidentity.h"
#include "data/settingskeys.h"
#include "server/sercom.h"
#include "server/wire/cipher.h"
#include "server/wire/frame.h"
#include "server/wire/records.h"

#include "benchsupport.h"
#include "refserver.h"
#include "refservice.h"
#include "refstore.h"
#include "scenario.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QThread>
#include <QVector>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

// Anna Brenner of the built-in scenario.
const QString kCard = QStringLiteral("0123456789abcdef");
// Each reply is checked against this name in runExchanges(), so an exchange that brings back
// another record ends the benchmark instead of being timed as a good one.
const QString kEmployeeName = QStringLiteral("Anna Brenner");

// The defaults stand for whatever the command line leaves out. With 500 exchanges in turns of 50,
// a run has ten turns for each series, and five runs give 2500 timed exchanges per placement.
struct Options
{
    int count = 500;
    int warmup = 50;
    int turn = 50;
    int runs = 5;
    // Bookings written for the card before the server opens the database; 0 is accepted and writes
    // none.
    int history = 20000;
    // Used by the paused placements alone; the back-to-back ones pass 0 instead.
    int pauseUs = 1000;
    bool process = false;
    bool receiver = true;
    // Empty means ServerProcess::defaultBinary(); it is read only when process is set.
    QString serverBinary;
    // Names of the placements to run; empty: the four pinned ones.
    QStringList placements;
};

// The words --placement accepts, equal to the keys of the placements in run(). The order counts:
// run() takes the first four as the default choice, so the pinned ones have to stay in front.
const QStringList kPlacementNames{QStringLiteral("one"),
                                  QStringLiteral("one-paused"),
                                  QStringLiteral("two"),
                                  QStringLiteral("two-paused"),
                                  QStringLiteral("free"),
                                  QStringLiteral("free-paused")};

// An option that needs a value matches only when another argument follows, so a trailing "--count"
// falls through to the last branch and is refused like an unknown word. The first bad argument
// prints the usage and stops; what was parsed before it stays in options. Of a repeated number the
// last one wins.
bool parseOptions(const QStringList& args, Options* options)
{
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args.at(i);
        const bool hasValue = i + 1 < args.size();
        bool ok = true;
        if (a == QLatin1String("--count") && hasValue) {
            options->count = args.at(++i).toInt(&ok);
            ok = ok && options->count > 0;
        } else if (a == QLatin1String("--warmup") && hasValue) {
            options->warmup = args.at(++i).toInt(&ok);
            ok = ok && options->warmup >= 0;
        } else if (a == QLatin1String("--turn") && hasValue) {
            options->turn = args.at(++i).toInt(&ok);
            ok = ok && options->turn > 0;
        } else if (a == QLatin1String("--runs") && hasValue) {
            options->runs = args.at(++i).toInt(&ok);
            ok = ok && options->runs > 0;
        } else if (a == QLatin1String("--history") && hasValue) {
            options->history = args.at(++i).toInt(&ok);
            ok = ok && options->history >= 0;
        } else if (a == QLatin1String("--pause-us") && hasValue) {
            options->pauseUs = args.at(++i).toInt(&ok);
            ok = ok && options->pauseUs > 0;
        } else if (a == QLatin1String("--no-receiver")) {
            options->receiver = false;
        } else if (a == QLatin1String("--process")) {
            options->process = true;
        } else if (a == QLatin1String("--placement") && hasValue) {
            for (const QString& name : args.at(++i).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                // ok is carried through the loop, so one unknown name refuses the whole list even
                // if valid names follow: "one,other,two" fails.
                ok = ok && kPlacementNames.contains(name);
                options->placements.append(name);
            }
        } else if (a == QLatin1String("--no-pin")) {
            // Replaces the names collected so far, while a --placement that comes later adds to
            // these two.
            options->placements = QStringList{QStringLiteral("free"), QStringLiteral("free-paused")};
        } else if (a == QLatin1String("--server-binary") && hasValue) {
            options->serverBinary = args.at(++i);
            // Naming a server program only makes sense with a separate process, so this switches
            // that mode on without --process.
            options->process = true;
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr,
                         "usage: bench_exchange [--count N] [--warmup N] [--turn N] [--runs N] [--history N] "
                         "[--pause-us N] [--no-receiver] [--process] [--server-binary PATH]\n"
                         "       [--placement one,one-paused,two,two-paused,free,free-paused] [--no-pin]\n");
            return false;
        }
    }
    return true;
}

using bench::Stats;

// Microseconds from nanoseconds.
Stats summarize(const QVector<qint64>& ns)
{
    // The division is done in floating point, so 1500 ns become 1.5 us and short steps such as
    // packing keep their fraction.
    QVector<double> us;
    us.reserve(ns.size());
    for (qint64 v : ns)
        us.append(v / 1000.0);
    return bench::summarize(us);
}

// The name column is 34 characters wide here and in printSplit(), which keeps both tables of a
// placement aligned.
void printStats(const char* name, const Stats& s)
{
    std::printf("%-34s median %8.1f us   p90 %8.1f us   p99 %8.1f us   (min %.1f, max %.1f)\n",
                name,
                s.median,
                s.p90,
                s.p99,
                s.min,
                s.max);
}

// Takes the application events the connection posts, as the main window would.
class EventSink : public QObject
{
public:
    // Events from QEvent::User upwards are reported as handled and dropped; the built-in types
    // keep QObject's treatment, which deferred deletion and timers depend on.
    bool event(QEvent* event) override
    {
        if (event->type() >= QEvent::User)
            return true;
        return QObject::event(event);
    }
};

// CPU time of one thread or process, so that the time of an exchange can be split into
// the work of each side and the time nobody works (waking a thread, the loopback).
class CpuClock
{
public:
    // The call returns an error number instead of setting errno, so 0 is the only success. The
    // clock belongs to a living thread: it has to be read while that thread still runs.
    static CpuClock ofThread(pthread_t thread)
    {
        CpuClock c;
        c.m_valid = ::pthread_getcpuclockid(thread, &c.m_id) == 0;
        return c;
    }
    // QProcess reports 0 for a process that is not running, and clock_getcpuclockid() takes 0 for
    // the calling process. Without the check the benchmark's own CPU time would be booked as the
    // server's.
    static CpuClock ofProcess(qint64 pid)
    {
        CpuClock c;
        c.m_valid = pid > 0 && ::clock_getcpuclockid(pid_t(pid), &c.m_id) == 0;
        return c;
    }
    bool isValid() const { return m_valid; }
    // An invalid or unreadable clock gives 0, so callers that subtract two readings of an invalid
    // clock get 0 as well. The seconds are widened before the multiplication: 2 s and 5 ns give
    // 2000000005, which does not fit into 32 bits.
    qint64 nsecs() const
    {
        timespec t{};
        if (!m_valid || ::clock_gettime(m_id, &t) != 0)
            return 0;
        return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
    }

private:
    // Just a start value; nsecs() does not read the clock until one of the factory functions has
    // set m_valid.
    clockid_t m_id = CLOCK_THREAD_CPUTIME_ID;
    bool m_valid = false;
};

// ---- Placement ----

pid_t currentThreadId()
{
    // The affinity calls want the kernel's thread id, which is not the pthread_t that the CPU
    // clocks are made from.
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

// The CPUs this process may run on.
std::vector<int> allowedCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    // The empty list is the error value; run() gives up on it before any placement is tried.
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return cpus;
    // The numbers come out ascending and may have gaps: started under a mask of CPUs 2 and 5, the
    // list is {2, 5} and its front is 2, not 0.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set))
            cpus.push_back(cpu);
    }
    return cpus;
}

// Replaces the thread's whole mask, so passing the full list of allowed CPUs undoes an earlier
// pin. The kernel takes a tid of 0 for the calling thread, so an id that is not known yet would
// move the caller instead.
bool pinThread(pid_t tid, const std::vector<int>& cpus)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : cpus)
        CPU_SET(cpu, &set);
    return ::sched_setaffinity(tid, sizeof set, &set) == 0;
}

// Every thread of another process.
bool pinProcess(qint64 pid, const std::vector<int>& cpus)
{
    // Each directory under task is named after one thread id. The list is a snapshot; a thread
    // started later inherits the mask of the thread that creates it.
    const QStringList tasks
        = QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // A process that has ended lists no threads, and that has to count as a failure rather than as
    // nothing to do.
    bool ok = !tasks.isEmpty();
    // pinThread() stands before "&& ok" so that one failure does not keep the remaining threads
    // from being pinned.
    for (const QString& task : tasks)
        ok = pinThread(static_cast<pid_t>(task.toLongLong()), cpus) && ok;
    return ok;
}

// A pause between round trips lets the threads go to sleep, as a user's requests do.
void pause(int pauseUs)
{
    if (pauseUs > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(pauseUs));
}

// One series of round trips: the wall time of each, and the CPU time both sides spent.
struct Series
{
    Series(CpuClock client, CpuClock server)
        : clientClock(client)
        , serverClock(server)
    { }

    // Reads both clocks around a whole batch and adds the differences, so the cost of reading them
    // is spread over the batch. The callable appends its own wall times to wall; the CPU sums are
    // later divided by the size of wall, so both must cover the same round trips. A failed batch
    // is still added.
    template <typename F>
    bool measure(F&& f)
    {
        const qint64 c = clientClock.nsecs();
        const qint64 s = serverClock.nsecs();
        const bool ok = f();
        clientCpu += clientClock.nsecs() - c;
        serverCpu += serverClock.nsecs() - s;
        return ok;
    }

    // The last column is what remains of the wall time after both sides' CPU time. A wall mean of
    // 30 us with 12 us client and 10 us server leaves 8 us in which neither worked. It turns
    // negative when both work at the same moment, or when CPU time falls outside the timed span,
    // as the cost of the pauses does.
    void printSplit(const char* name) const
    {
        if (wall.isEmpty())
            return;
        qint64 total = 0;
        for (qint64 ns : wall)
            total += ns;
        const double n = wall.size();
        const double w = total / n / 1000.0;
        const double c = clientCpu / n / 1000.0;
        const double s = serverCpuUs();
        std::printf("%-34s %10.1f %12.1f %12.1f %16.1f\n", name, w, c, s, w - c - s);
    }

    // Means per round trip, in microseconds.
    double clientCpuUs() const { return wall.isEmpty() ? 0.0 : clientCpu / double(wall.size()) / 1000.0; }
    // An invalid server clock is reported as 0 rather than as a figure, and an empty series avoids
    // the division by zero.
    double serverCpuUs() const
    {
        return wall.isEmpty() || !serverClock.isValid() ? 0.0 : serverCpu / double(wall.size()) / 1000.0;
    }

    QVector<qint64> wall;
    CpuClock clientClock;
    CpuClock serverClock;
    qint64 clientCpu = 0;
    qint64 serverCpu = 0;
};

using bench::InProcessServer;

// pthread_self() names the thread it runs on, so it has to be called on the server's thread. The
// lambda writes into a local variable by reference, which relies on onServerThread() returning
// only after the lambda has run.
CpuClock cpuClockOf(const InProcessServer& server)
{
    pthread_t thread{};
    server.onServerThread([&thread] { thread = ::pthread_self(); });
    return CpuClock::ofThread(thread);
}

// Fetched like the clock above, but as the kernel id that pinThread() needs.
pid_t threadIdOf(const InProcessServer& server)
{
    pid_t tid = 0;
    server.onServerThread([&tid] { tid = currentThreadId(); });
    return tid;
}

// The built rt750-refserver program.
class ServerProcess
{
public:
    // Asks the server to end, waits up to five seconds, and kills it only if it has not gone by
    // then. The early returns in run() rely on this to leave no server behind.
    ~ServerProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }

    // Resolved from the benchmark's own directory and not from the current one: a benchmark in
    // build/bench looks for build/refserver/rt750-refserver.
    static QString defaultBinary()
    {
        return QDir::cleanPath(QCoreApplication::applicationDirPath()
                               + QStringLiteral("/../refserver/rt750-refserver"));
    }

    // The server is given port 0, and the port it really listens on is taken from the first line
    // it prints, so runs do not collide on a fixed number. True is returned only once that line
    // has been read, so a client may connect right after.
    bool start(const QString& binary, const QString& databasePath)
    {
        if (!QFileInfo(binary).isExecutable()) {
            std::fprintf(stderr, "no reference server program at %s\n", qPrintable(binary));
            return false;
        }
        m_process.setProgram(binary);
        m_process.setArguments({QStringLiteral("--port"),
                                QStringLiteral("0"),
                                QStringLiteral("--quiet"),
                                QStringLiteral("--key-suffix"),
                                QString::fromLatin1(cipherKeySuffix()),
                                QStringLiteral("--db"),
                                databasePath});
        // The server's error output goes straight to the terminal, while its standard output stays
        // readable here for the line with the port.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted(10000))
            return false;
        QElapsedTimer timer;
        timer.start();
        // Waits in steps of 100 ms for a complete line, as a first read may deliver only part of
        // one. The loop also ends when the server exits or ten seconds pass; the line is then
        // empty or incomplete and normally fails the pattern below.
        while (!m_process.canReadLine() && m_process.state() == QProcess::Running && timer.elapsed() < 10000)
            m_process.waitForReadyRead(100);
        const QString line = QString::fromLocal8Bit(m_process.readLine()).trimmed();
        // The first group is greedy, so the split is at the last colon: an address that contains
        // colons itself still gives the digits after the final one as the port.
        static const QRegularExpression pattern(QStringLiteral("^listening on (.+):(\\d+)$"));
        const QRegularExpressionMatch match = pattern.match(line);
        if (!match.hasMatch()) {
            std::fprintf(stderr, "reference server said: %s\n", qPrintable(line));
            return false;
        }
        m_port = quint16(match.captured(2).toUInt());
        return m_port != 0;
    }

    quint16 port() const { return m_port; }
    CpuClock cpuClock() const { return CpuClock::ofProcess(m_process.processId()); }
    qint64 processId() const { return m_process.processId(); }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

// ---- The floor ----

void setNoDelay(int fd)
{
    // Without this option Nagle's algorithm may hold back a small write until earlier data is
    // acknowledged, and the floor would measure that wait.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// TCP keeps no message borders, so a reply of 300 bytes may arrive as 200 and 100; the loop
// collects until size is reached. A signal only repeats the call. A closed connection (0) or any
// other error gives false, even when part of the data is already in the buffer.
bool readExactly(int fd, char* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::recv(fd, data + done, size - done, 0);
        if (n > 0)
            done += size_t(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return false;
    }
    return true;
}

// send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a closed
// connection into an error return; otherwise SIGPIPE would end the whole benchmark.
bool writeAll(int fd, const char* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::send(fd, data + done, size - done, MSG_NOSIGNAL);
        if (n > 0)
            done += size_t(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return false;
    }
    return true;
}

// One blocking thread that answers every request of requestSize bytes with replySize
// bytes in a single write, on each connection it accepts, one connection at a time.
class EchoServer
{
public:
    // The sizes are fixed for the life of the server, and its client has to use the same two: with
    // a shorter request or a longer expected reply, both sides would wait for each other.
    EchoServer(int requestSize, int replySize)
        : m_requestSize(requestSize)
        , m_replySize(replySize)
    { }

    // shutdown() makes the blocked accept() return, which ends the thread; only after the join is
    // the descriptor closed, so the thread never uses a number that has been handed out again. A
    // thread still serving a connection is not woken by this, so the client has to be closed
    // before its server is destroyed.
    ~EchoServer()
    {
        if (m_listenFd >= 0)
            ::shutdown(m_listenFd, SHUT_RDWR);
        // Not joinable when start() failed or was never called.
        if (m_thread.joinable())
            m_thread.join();
        if (m_listenFd >= 0)
            ::close(m_listenFd);
    }

    // The kernel picks the port and getsockname() reads it back. The socket is listening before
    // the thread starts, so a client may connect at once: the connection waits in the backlog
    // until accept() takes it. After a failure the destructor closes the socket.
    bool start()
    {
        m_listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (m_listenFd < 0)
            return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof address;
        if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(m_listenFd, 4) != 0
            || ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return false;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { run(); });
        return true;
    }

    quint16 port() const { return m_port; }
    // Needs a successful start(), as there is no thread to take the clock from before.
    CpuClock cpuClock() { return CpuClock::ofThread(m_thread.native_handle()); }
    // Stays 0 until the thread has entered run(), and pinThread() would take that 0 for the
    // calling thread.
    pid_t threadId() const { return m_tid; }

private:
    void run()
    {
        m_tid = currentThreadId();
        std::vector<char> request(static_cast<size_t>(m_requestSize));
        // The clients check only the length of the reply, so its content does not matter.
        std::vector<char> reply(size_t(m_replySize), '\x5a');
        for (;;) {
            // Fails once the destructor has shut the listening socket down, which is the thread's
            // way out.
            const int fd = ::accept(m_listenFd, nullptr, nullptr);
            if (fd < 0)
                return;
            setNoDelay(fd);
            // One round trip per turn. It ends when the client closes its socket, and the thread
            // then waits for the next connection.
            while (readExactly(fd, request.data(), request.size()) && writeAll(fd, reply.data(), reply.size())) { }
            ::close(fd);
        }
    }

    int m_requestSize;
    int m_replySize;
    int m_listenFd = -1;
    quint16 m_port = 0;
    // Written by the echo thread and read by the thread that does the pinning.
    std::atomic<pid_t> m_tid{0};
    std::thread m_thread;
};

// The caller owns the descriptor it gets; -1 means failure, with nothing left open.
int connectLoopback(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    setNoDelay(fd);
    return fd;
}

// Blocking client on a raw socket: what the kernel's loopback round trip costs.
class RawFloorClient
{
public:
    // Both buffers are allocated here once, so no allocation falls into the timed part of run().
    RawFloorClient(int requestSize, int replySize)
        : m_request(static_cast<size_t>(requestSize), '\x11')
        , m_reply(static_cast<size_t>(replySize))
    { }
    ~RawFloorClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool connectTo(quint16 port)
    {
        m_fd = connectLoopback(port);
        return m_fd >= 0;
    }

    // The pause lies before the timer starts, so only the round trip itself is timed. A null times
    // is for the warm-up, which discards its figures. The first failure ends the run, and times
    // taken before it stay in the list.
    bool run(int count, QVector<qint64>* times, int pauseUs = 0)
    {
        QElapsedTimer timer;
        for (int i = 0; i < count; ++i) {
            pause(pauseUs);
            timer.start();
            if (!writeAll(m_fd, m_request.data(), m_request.size())
                || !readExactly(m_fd, m_reply.data(), m_reply.size()))
                return false;
            const qint64 ns = timer.nsecsElapsed();
            if (times)
                times->append(ns);
        }
        return true;
    }

private:
    std::vector<char> m_request;
    std::vector<char> m_reply;
    int m_fd = -1;
};

// QTcpSocket client that waits in a nested event loop for readyRead, as Sercom does:
// the cost of Qt's socket and event dispatch without the protocol's own work.
class QtFloorClient
{
public:
    QtFloorClient(int requestSize, int replySize)
        : m_request(requestSize, '\x11')
        , m_replySize(replySize)
    {
        // readyRead may come several times for one reply, so the pieces are gathered and the loop
        // is left only when all bytes are there.
        QObject::connect(&m_socket, &QTcpSocket::readyRead, &m_loop, [this] {
            m_reply.append(m_socket.readAll());
            if (m_reply.size() >= m_replySize)
                m_loop.quit();
        });
        // A lost connection also leaves the loop; otherwise run() would wait forever for the rest
        // of a reply. The length check after the loop then reports the failure.
        QObject::connect(&m_socket, &QTcpSocket::disconnected, &m_loop, &QEventLoop::quit);
    }

    bool connectTo(quint16 port)
    {
        m_socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        return m_socket.waitForConnected(5000);
    }

    bool run(int count, QVector<qint64>* times, int pauseUs = 0)
    {
        QElapsedTimer timer;
        for (int i = 0; i < count; ++i) {
            pause(pauseUs);
            m_reply.clear();
            timer.start();
            m_socket.write(m_request);
            // Hands the data to the kernel at once. Without it the write would wait until the
            // event loop finds the socket writable, adding a step to each round trip.
            m_socket.flush();
            m_loop.exec();
            const qint64 ns = timer.nsecsElapsed();
            // Catches a short reply after a disconnect as well as surplus bytes, which would
            // otherwise shift into the next round trip.
            if (m_reply.size() != m_replySize)
                return false;
            if (times)
                times->append(ns);
        }
        return true;
    }

private:
    QTcpSocket m_socket;
    // Declared after the socket and so destroyed before it: as the context of both connections it
    // takes them along, and a signal from the socket's destructor cannot reach the lambda or the
    // buffer, which are gone by then.
    QEventLoop m_loop;
    QByteArray m_request;
    QByteArray m_reply;
    int m_replySize;
};

// ---- Where the time goes ----

struct Breakdown
{
    Stats server; // the reference server's work on one request: decode, handle, pack the reply
    Stats pack; // the client's packing of the request payload
    Stats unpack; // the client's unpacking of the reply body
};

// f runs warmup + count times, and only the last count are kept: with 50 and 500 there are 550
// calls, of which those numbered 50 to 549 count. Side effects of f happen in the warm-up too.
template <typename F>
Stats timeRepeated(int warmup, int count, F&& f)
{
    QVector<qint64> times;
    times.reserve(count);
    QElapsedTimer timer;
    for (int i = 0; i < warmup + count; ++i) {
        timer.start();
        f();
        const qint64 ns = timer.nsecsElapsed();
        if (i >= warmup)
            times.append(ns);
    }
    return summarize(times);
}

// The same work as one exchange has, without sockets and event loops: the server's
// side as its connection runs it, and the client's packing on both ends.
bool measureBreakdown(const QByteArray& deviceId, int warmup, int count, Breakdown* result)
{
    const refserver::Scenario scenario = refserver::builtInScenario();
    refserver::RefStore store;
    QString error;
    if (!store.open(QString(), &error)) {
        std::fprintf(stderr, "breakdown store: %s\n", qPrintable(error));
        return false;
    }
    refserver::RefService service(scenario, store, cipherKeySuffix(), [](const QString&) {});
    refserver::Session session;
    const refserver::Faults faults;
    const QByteArray userField = wire::connectionUserField(deviceId);
    QByteArray plain;
    // The login runs once and untimed, as it does in a real connection; the session it fills
    // carries the login state and the cipher that the timed requests use.
    service.handle(session, wire::loginHeader(userField), QByteArray(), faults, &plain);
    if (!session.loggedIn)
        return false;

    wire::PayloadCipher cipher;
    // Built from the same user field and suffix that the service gets, so that both ends work with
    // the same key.
    cipher.setKey(wire::buildKeyMaterial(userField, cipherKeySuffix()));
    const QByteArray payload = wire::recordRequestPayload(wire::statusRecordRequest(deviceId));
    // Packing works in place. The copy leaves payload plain, and the timed packing further down
    // starts from it each time.
    QByteArray packed = payload;
    if (wire::packPayload(cipher, packed) != 0)
        return false;
    wire::RequestHeader header = wire::packedHeader(wire::kFamilyDmsd, userField, kStatusRecordSize);
    // The length in the header is that of the packed bytes, so it can be set only after packing.
    header.payloadLength = packed.size();
    const QByteArray frame = wire::buildRequestFrame(header, packed);

    // Keeps the reply of the last pass, whose body the unpacking is measured with later.
    QByteArray replyFrame;
    bool ok = true;
    result->server = timeRepeated(warmup, count, [&] {
        wire::RequestHeader h;
        wire::decodeRequestHeader(frame, &h);
        const refserver::Reply reply = service.handle(session, h, frame.mid(wire::kRequestHeaderSize), faults, &plain);
        QByteArray body = reply.body;
        // ok stays false after the first failure while the timing loop runs on; the result is
        // checked once, after the loop, so that a failed pass cannot end up in the printed
        // figures.
        ok = ok && reply.status == 0 && wire::packReply(session.cipher, body) == 0;
        replyFrame = wire::buildReplyFrame(reply.status, body);
    });
    if (!ok)
        return false;

    result->pack = timeRepeated(warmup, count, [&] {
        // The copy is part of the timed work because each pass needs a plain payload to pack in
        // place.
        QByteArray p = payload;
        ok = ok && wire::packPayload(cipher, p) == 0;
    });
    const QByteArray body = replyFrame.mid(wire::kReplyHeaderSize);
    result->unpack = timeRepeated(warmup, count, [&] {
        // Unpacking also works in place, in a buffer of the full record size with the packed body
        // at its front. The buffer is made anew for each pass, since the previous one has
        // overwritten its packed bytes.
        QByteArray b(kStatusRecordSize, '\0');
        std::memcpy(b.data(), body.constData(), size_t(body.size()));
        wire::ReplyInfo info;
        info.bodyLength = body.size();
        ok = ok && wire::unpackReply(cipher, b, info, kStatusRecordSize) == 0;
    });
    return ok;
}

// ---- The exchange ----

// The frame sizes of one status-record exchange: one exchange through Sercom's own
// sendAndWait gives the packed reply body length, and packing the same payload with
// the login's key gives the request's.
bool measureFrameSizes(Sercom& sercom, int* requestSize, int* replySize)
{
    // Needs a logged-in connection, as the user field and so the key come from it. The two results
    // are written only on success.
    const wire::RecordRequest request = wire::statusRecordRequest(sercom.deviceIdentity());
    QByteArray payload = wire::recordRequestPayload(request);
    wire::PayloadCipher cipher;
    if (!cipher.setKey(wire::buildKeyMaterial(sercom.connectionUserField(), cipherKeySuffix())))
        return false;
    QByteArray packed = payload;
    if (wire::packPayload(cipher, packed) != 0)
        return false;

    const wire::RequestHeader header
        = wire::packedHeader(wire::kFamilyDmsd, sercom.connectionUserField(), kStatusRecordSize);
    // sendAndWait() is given the plain payload, not the packed copy, which serves for its length
    // alone.
    QByteArray buffer(kStatusRecordSize, '\0');
    wire::ReplyInfo info;
    // A reply with an error status or without a body says nothing about the size of a normal one,
    // so it counts as a failure.
    if (!sercom.sendAndWait(header, payload, &buffer, info, Sercom::serverTimeoutMs(), false) || info.status != 0
        || info.bodyLength <= 0)
        return false;
    *requestSize = wire::kRequestHeaderSize + packed.size();
    *replySize = wire::kReplyHeaderSize + info.bodyLength;
    return true;
}

bool runExchanges(Sercom& sercom, int count, QVector<qint64>* times, int pauseUs = 0)
{
    // Built once outside the timer: the request is the same for all exchanges, and only
    // exchangeRecord() is to be timed.
    const wire::RecordRequest request = wire::statusRecordRequest(sercom.deviceIdentity());
    QElapsedTimer timer;
    for (int i = 0; i < count; ++i) {
        pause(pauseUs);
        // A fresh buffer for each exchange, so that the name check cannot pass on data left over
        // from the one before.
        QByteArray record(kStatusRecordSize, '\0');
        QString text;
        timer.start();
        const int result = sercom.exchangeRecord(request, record, text);
        const qint64 ns = timer.nsecsElapsed();
        // Checked after the time has been taken, so the comparison costs the figure nothing.
        if (result != 0 || wire::statusEmployeeName(record) != kEmployeeName) {
            std::fprintf(stderr, "exchange failed: result %d, %s\n", result, qPrintable(text));
            return false;
        }
        if (times)
            times->append(ns);
    }
    return true;
}

// A booking history for the card: one booking a working day, alternating coming and
// going, ending before today, in one transaction.
bool fillHistory(const QString& path, int count)
{
    // Opened and closed again at once: the insert below relies on this having created the bookings
    // table.
    refserver::RefStore store;
    QString error;
    if (!store.open(path, &error)) {
        std::fprintf(stderr, "history: %s\n", qPrintable(error));
        return false;
    }
    store.close();
    bool ok = false;
    {
        // The connection and the query live in a block of their own, because removeDatabase() must
        // not be called while objects still use the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-history"));
        db.setDatabaseName(path);
        // One transaction for all rows; with a commit per insert, SQLite would sync to disk for
        // each of them, which takes very long at 20000 rows.
        if (db.open() && db.transaction()) {
            QSqlQuery q(db);
            q.prepare(
                QStringLiteral("INSERT INTO bookings (card, code, booking_time, offline_mark, arrival, parameters)"
                               " VALUES (?, ?, ?, '0', ?, '')"));
            // The bookings lie an hour apart and end one hour before 08:00 yesterday. With a count
            // of 24 the first is at 08:00 the day before yesterday and the last at 07:00
            // yesterday, clock changes aside. The long long factor keeps the product from
            // overflowing at large counts.
            const QDateTime start = QDateTime(QDate::currentDate().addDays(-1), QTime(8, 0)).addSecs(-count * 3600LL);
            ok = true;
            for (int i = 0; i < count && ok; ++i) {
                const QDateTime at = start.addSecs(i * 3600LL);
                // The values are bound by position, in the order of the question marks: card,
                // code, booking time, arrival.
                q.addBindValue(kCard);
                q.addBindValue(i % 2 == 0 ? QStringLiteral("B") : QStringLiteral("E"));
                q.addBindValue(at.toString(QStringLiteral("yyyyMMddHHmmss")));
                q.addBindValue(at.toString(Qt::ISODateWithMs));
                ok = q.exec();
            }
            // The commit stands first so that the transaction is closed even after a failed
            // insert; ok then still makes the result false.
            ok = db.commit() && ok;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-history"));
    if (!ok)
        std::fprintf(stderr, "history: the bookings were not written\n");
    return ok;
}

// One way of placing the threads and pacing the round trips.
struct Placement
{
    // Compared with the names from --placement, whereas name is only printed.
    const char* key;
    const char* name;
    // Read only together with pinned; the unpinned placements leave it false.
    bool twoCpus;
    bool paused;
    // false: the threads keep the CPUs the benchmark was started with (taskset, cgroup).
    bool pinned;
};

// What one configuration gave over its runs.
struct ConfigResult
{
    // One entry per run in each list, and the same index means the same run: ratio holds the
    // exchange median divided by the raw median of that run.
    QVector<double> exchange;
    QVector<double> raw;
    QVector<double> qt;
    QVector<double> ratio;
};

// The order of the setup matters: the history is written before a server opens the database, the
// frame sizes need the login, and the floors need the frame sizes. Locals are destroyed in
// reverse, so clients go before the servers they talk to.
int run(const Options& options)
{
    if (!loadCatalogs()) {
        std::fprintf(stderr, "text catalog not loaded\n");
        return 1;
    }
    // The same card that the history is written for and that the expected employee name belongs
    // to.
    storeDeviceId(kCard);

    const QString database = QDir::homePath() + QStringLiteral("/refserver.sqlite");
    if (!fillHistory(database, options.history))
        return 1;

    // Both kinds of server exist as objects, but only the chosen one is started.
    InProcessServer inProcess;
    ServerProcess process;
    quint16 port = 0;
    if (options.process) {
        if (!process.start(options.serverBinary.isEmpty() ? ServerProcess::defaultBinary() : options.serverBinary,
                           database))
            return 1;
        port = process.port();
    } else {
        if (!inProcess.start(database))
            return 1;
        port = inProcess.port();
    }

    // Declared before the connection, so that the receiver outlives the object that posts to it.
    EventSink sink;
    Sercom sercom;
    if (options.receiver)
        sercom.setReceiver(&sink);
    if (!bench::login(sercom, port)) {
        std::fprintf(stderr, "login at the reference server failed\n");
        return 1;
    }
    int requestSize = 0;
    int replySize = 0;
    if (!measureFrameSizes(sercom, &requestSize, &replySize)) {
        std::fprintf(stderr, "status-record exchange failed\n");
        return 1;
    }
    // The floors are only comparable if they carry as many bytes as the real exchange, so the
    // computed size is checked against what arrived. A server in another process cannot be asked
    // for its last request.
    if (!options.process && inProcess.server()->lastRequest().size() != requestSize) {
        std::fprintf(stderr,
                     "request size mismatch: %d sent, %d computed\n",
                     int(inProcess.server()->lastRequest().size()),
                     requestSize);
        return 1;
    }

    // Two servers because each handles one connection at a time, and because each floor needs a
    // CPU clock of its own. The clients are declared after them and so close first, which lets the
    // echo threads finish.
    EchoServer rawEcho(requestSize, replySize);
    EchoServer qtEcho(requestSize, replySize);
    RawFloorClient raw(requestSize, replySize);
    QtFloorClient qtClient(requestSize, replySize);
    if (!rawEcho.start() || !qtEcho.start() || !raw.connectTo(rawEcho.port()) || !qtClient.connectTo(qtEcho.port())) {
        std::fprintf(stderr, "floor server did not start\n");
        return 1;
    }
    // Runs once, before any thread is pinned, and not again for each placement.
    if (!runExchanges(sercom, options.warmup, nullptr) || !raw.run(options.warmup, nullptr)
        || !qtClient.run(options.warmup, nullptr))
        return 1;

    // Read before the first pin: afterwards this thread would see only the CPU it has been pinned
    // to, and the later placements would have nothing to choose from.
    const std::vector<int> cpus = allowedCpus();
    if (cpus.empty()) {
        std::fprintf(stderr, "no CPU to pin to\n");
        return 1;
    }
    const pid_t clientThread = currentThreadId();
    const pid_t serverThread = options.process ? 0 : threadIdOf(inProcess);
    // With allowed CPUs {2, 5}, a one-CPU placement puts everything on 2, and a two-CPU placement
    // puts the client on 2 and the servers on 5. An unpinned placement hands the full list back,
    // which lifts the pins of the placement before. The second CPU must exist; the loop below
    // skips such placements otherwise.
    const auto place = [&](const Placement& placement) {
        std::vector<int> clientCpus = cpus;
        std::vector<int> serverCpus = cpus;
        if (placement.pinned) {
            clientCpus = {cpus.front()};
            serverCpus = {placement.twoCpus ? cpus.at(1) : cpus.front()};
        }
        bool ok = pinThread(clientThread, clientCpus) && pinThread(rawEcho.threadId(), serverCpus)
            && pinThread(qtEcho.threadId(), serverCpus);
        ok = (options.process ? pinProcess(process.processId(), serverCpus) : pinThread(serverThread, serverCpus))
            && ok;
        return ok;
    };

    std::printf("status-record exchanges: %d per run (after %d warm-up, in turns of %d), %d runs per placement, "
                "server %s, card with %d bookings, request %d bytes, reply %d bytes\n",
                options.count,
                options.warmup,
                options.turn,
                options.runs,
                options.process ? "process" : "in-process thread",
                options.history,
                requestSize,
                replySize);

    // This thread runs all three clients, so one clock serves as the client side of each series.
    const CpuClock clientClock = CpuClock::ofThread(::pthread_self());
    // Placements run in this order, whatever order --placement names them in. Each back-to-back
    // placement must precede its paused partner, which is compared with the raw floor the first
    // one leaves in steadyFloors.
    const QVector<Placement> all{{"one", "one CPU, back to back", false, false, true},
                                 {"one-paused", "one CPU, paused", false, true, true},
                                 {"two", "two CPUs, back to back", true, false, true},
                                 {"two-paused", "two CPUs, paused", true, true, true},
                                 {"free", "not pinned, back to back", false, false, false},
                                 {"free-paused", "not pinned, paused", false, true, false}};
    const QStringList chosen
        = options.placements.isEmpty() ? QStringList(kPlacementNames.mid(0, 4)) : options.placements;
    // Stays true when nothing is judged, so the final line looks at judged first and prints "none"
    // in that case.
    bool allMet = true;
    int judged = 0;
    int unjudged = 0;
    // The raw floor of the back-to-back placement on the same CPUs: a paused floor far
    // above it says that waking the sleeping threads (or the machine) moved, not the
    // exchange, and a ratio to it judges nothing.
    QMap<int, double> steadyFloors;
    for (const Placement& placement : all) {
        if (!chosen.contains(QLatin1String(placement.key)))
            continue;
        if (placement.pinned && placement.twoCpus && cpus.size() < 2) {
            std::printf("\n%s: skipped, only one CPU allowed\n", placement.name);
            continue;
        }
        if (!place(placement)) {
            std::fprintf(stderr, "%s: threads could not be pinned\n", placement.name);
            return 1;
        }
        const int pauseUs = placement.paused ? options.pauseUs : 0;
        // In process mode this clock covers all threads of the server program; otherwise it covers
        // the server's thread alone.
        Series exchange(clientClock, options.process ? process.cpuClock() : cpuClockOf(inProcess));
        Series rawFloor(clientClock, rawEcho.cpuClock());
        Series qtFloor(clientClock, qtEcho.cpuClock());
        ConfigResult result;
        for (int r = 0; r < options.runs; ++r) {
            // The series keep growing over all runs, so the start of this run is remembered to cut
            // out its part: with 500 exchanges per run, the third one starts at 1000.
            const int e0 = exchange.wall.size();
            const int r0 = rawFloor.wall.size();
            const int q0 = qtFloor.wall.size();
            // The series take turns, so that a change in the machine's load meets all three alike.
            for (int done = 0; done < options.count; done += options.turn) {
                // The last turn takes what is left: 120 exchanges in turns of 50 are done as 50,
                // 50 and 20.
                const int n = qMin(options.turn, options.count - done);
                if (!exchange.measure([&] { return runExchanges(sercom, n, &exchange.wall, pauseUs); }))
                    return 1;
                if (!rawFloor.measure([&] { return raw.run(n, &rawFloor.wall, pauseUs); })
                    || !qtFloor.measure([&] { return qtClient.run(n, &qtFloor.wall, pauseUs); })) {
                    std::fprintf(stderr, "floor exchange failed\n");
                    return 1;
                }
            }
            const double e = summarize(exchange.wall.mid(e0)).median;
            const double rf = summarize(rawFloor.wall.mid(r0)).median;
            result.exchange.append(e);
            result.raw.append(rf);
            result.qt.append(summarize(qtFloor.wall.mid(q0)).median);
            // The ratio is formed within each run, where both medians saw the same load, and the
            // verdict takes the median of these ratios. One disturbed run, as in 3.8, 4.1 and 9.0,
            // then leaves 4.1.
            result.ratio.append(rf > 0 ? e / rf : 0);
        }

        // The converted string is a temporary that lives until the end of this whole statement, so
        // its pointer is valid for the call.
        std::printf("\n%s%s\n",
                    placement.name,
                    placement.paused ? QStringLiteral(" (%1 us between round trips)").arg(pauseUs).toUtf8().constData()
                                     : "");
        // These lines pool the round trips of all runs, while the verdict further down uses the
        // medians of the single runs.
        printStats("Sercom::exchangeRecord (KA)", summarize(exchange.wall));
        printStats("floor: raw sockets, echo thread", summarize(rawFloor.wall));
        printStats("floor: QTcpSocket + event loop", summarize(qtFloor.wall));
        std::printf("per exchange, means (us):                 wall   client CPU   server CPU   idle (-: overlap)\n");
        exchange.printSplit("Sercom::exchangeRecord (KA)");
        rawFloor.printSplit("floor: raw sockets, echo thread");
        qtFloor.printSplit("floor: QTcpSocket + event loop");
        const double exchangeMedian = bench::medianOf(result.exchange);
        const double ratio = bench::medianOf(result.ratio);
        const double qtMedian = bench::medianOf(result.qt);
        // The smallest and largest ratio are dereferenced directly, which needs at least one run;
        // parseOptions() refuses a count below 1.
        std::printf("median of %d runs: exchange %.1f us, raw floor %.1f us, Qt floor %.1f us; "
                    "%.2f x raw floor (runs from %.2f to %.2f), %.2f x Qt floor\n",
                    options.runs,
                    exchangeMedian,
                    bench::medianOf(result.raw),
                    qtMedian,
                    ratio,
                    *std::min_element(result.ratio.begin(), result.ratio.end()),
                    *std::max_element(result.ratio.begin(), result.ratio.end()),
                    qtMedian > 0 ? exchangeMedian / qtMedian : 0);
        const double rawMedian = bench::medianOf(result.raw);
        // What the client itself costs, apart from the reference server's work.
        std::printf("client CPU per exchange %.1f us = %.2f x the raw floor's wall, %.2f x its client CPU; "
                    "reference server CPU %.1f us (not the client's)\n",
                    exchange.clientCpuUs(),
                    rawMedian > 0 ? exchange.clientCpuUs() / rawMedian : 0,
                    rawFloor.clientCpuUs() > 0 ? exchange.clientCpuUs() / rawFloor.clientCpuUs() : 0,
                    exchange.serverCpuUs());
        // Groups a paused placement with its back-to-back partner: 1 and 2 for the number of
        // pinned CPUs, 0 for not pinned.
        const int cpusKey = placement.pinned ? (placement.twoCpus ? 2 : 1) : 0;
        if (!placement.paused)
            steadyFloors.insert(cpusKey, rawMedian);
        // Gives 0 when the partner was not run, as with "--placement one-paused" alone; the
        // comparison is then left out and the placement is judged on its own floor. A back-to-back
        // placement finds its own value here and so is not held back.
        const double steadyFloor = steadyFloors.value(cpusKey);
        // With a steady floor of 12 us, a paused floor of 30 us gives no verdict, while one of 20
        // us is still judged.
        if (steadyFloor > 0 && rawMedian > 2 * steadyFloor) {
            std::printf("goal: no verdict, the raw floor moved (%.1f us against %.1f us back to back)\n",
                        rawMedian,
                        steadyFloor);
            ++unjudged;
            continue;
        }
        // Both conditions must hold. An exchange of 90 us over a floor of 20 us is 4.5 times and
        // meets the goal; at 110 us it is 5.5 times and misses, although far below 2 ms.
        const bool met = exchangeMedian < 2000.0 && ratio <= 5.0;
        std::printf("goal (median < 2 ms and <= 5 x raw floor): %s\n", met ? "met" : "missed");
        allMet = allMet && met;
        ++judged;
    }
    sercom.doDisconnect();

    Breakdown parts;
    // Works on a store and service of its own, so the closed connection does not matter. This
    // thread still has the CPUs of the last placement. A failure here is reported but changes
    // neither the verdict nor the exit code.
    if (measureBreakdown(sercom.deviceIdentity(), options.warmup, options.count, &parts)) {
        std::printf("\nparts of the work, measured apart:\n");
        printStats("  server: decode, handle, pack", parts.server);
        printStats("  client: pack request", parts.pack);
        printStats("  client: unpack reply", parts.unpack);
    } else {
        std::fprintf(stderr, "breakdown failed\n");
    }
    std::printf("\nverdict over %d placements (%d without a verdict), each from the median of %d runs: %s\n",
                judged,
                unjudged,
                options.runs,
                judged == 0  ? "none"
                    : allMet ? "met"
                             : "missed");
    // A missed goal also ends with 0; a nonzero code means that the measurement itself could not
    // be done.
    return 0;
}

} // namespace

// Exits with 1 when the setup or a measurement fails and with 2 for a wrong command line.
int main(int argc, char** argv)
{
    // A home of its own before the application object: QSettings reads HOME once.
    bench::BenchHome home;
    if (!home.isValid())
        return 1;

    QApplication app(argc, argv);
    bench::setApplicationIdentity();

    Options options;
    // The arguments come from the application object, which has already taken out the options Qt
    // handles itself, such as -platform; parseOptions() would refuse them.
    if (!parseOptions(app.arguments(), &options))
        return 2;
    return run(options);
}
