#include "core/catalogids.h"
#include "server/buchung.h"

#include "core/protocollog.h"
#include "core/textcatalog.h"
#include "data/deviceidentity.h"
#include "data/queuejournal.h"
#include "data/settingspersistence.h"
#include "server/sercom.h"
#include "support/bookingchild.h"
#include "support/refserverfixture.h"
#include "support/testhome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

// The queue must survive an abrupt end of the program and a full disk. These tests run
// this executable again as a child process ("--booking-child MODE HOME [PORT]") with its
// own home folder, end it with SIGKILL at chosen moments and start it again.

namespace {

constexpr char kChildSwitch[] = "--booking-child";

void say(const QByteArray& line)
{
    fputs((line + '\n').constData(), stdout);
    fflush(stdout);
}

[[noreturn]] void waitForTheEnd()
{
    for (;;)
        QThread::sleep(1);
}

QByteArray describe(const QList<BuchungEntry>& queue)
{
    QByteArray text = "queue " + QByteArray::number(queue.size());
    for (const BuchungEntry& e : queue)
        text += ' ' + e.request.toHex() + ':' + e.parameters.toUtf8().toHex();
    return text;
}

// Fills the file system that holds path up to its last byte, then gives spare bytes back.
bool fillDisk(const QString& path, int spare)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    const QByteArray block(4096, 'f');
    while (::write(fd, block.constData(), size_t(block.size())) > 0) { }
    while (::write(fd, "f", 1) > 0) { }
    bool full = errno == ENOSPC;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (spare > 0)
        full = full && size >= spare && ::ftruncate(fd, size - spare) == 0;
    ::close(fd);
    return full;
}

int childMain(int argc, char** argv)
{
    const QByteArray mode = argv[2];
    const QByteArray homePath = argv[3];
    const quint16 port = argc > 4 ? quint16(QByteArray(argv[4]).toUInt()) : 0;
    bookingtest::useHome(homePath);
    QApplication app(argc, argv);
    bookingtest::ChildProgram program;
    bookingtest::ClockPlatform& platform = program.platform;
    Sercom& sercom = program.sercom;
    Buchung& buchung = program.buchung;
    QString text;

    if (mode == "report") {
        say(describe(buchung.queuedEntries()));
        return 0;
    }
    if (mode == "queue") {
        for (const char* code : {"B", "D", "E"}) {
            const int result = buchung.book(QString::fromLatin1(code), text);
            say("booked " + QByteArray(code) + ' ' + QByteArray::number(result));
        }
        say(describe(buchung.queuedEntries()));
        waitForTheEnd();
    }
    if (mode == "resendall") {
        if (!bookingtest::logIn(sercom, port)) {
            say("no login");
            return 1;
        }
        say("sending");
        const int result = buchung.resendAll(text);
        say("sent " + QByteArray::number(result));
        waitForTheEnd();
    }
    if (mode == "fulldisk" && argc > 6) {
        // Bookings stored while there is room, one more once the disk is full (but for
        // the spare bytes).
        const int before = QByteArray(argv[4]).toInt();
        for (int i = 0; i < before; ++i)
            say("first " + QByteArray::number(buchung.book(QStringLiteral("B"), text)));
        if (!fillDisk(QDir::homePath() + QStringLiteral("/filler"), QByteArray(argv[5]).toInt())) {
            say("disk not filled");
            return 1;
        }
        platform.clearScript();
        say("second " + QByteArray::number(buchung.book(QStringLiteral("E"), text)));
        for (const QString& m : platform.messages())
            say("message " + m.toUtf8());
        say(describe(buchung.queuedEntries()));
        if (QByteArray(argv[6]) == "free") {
            // Room again: the next save writes what the failed one could not.
            QFile::remove(QDir::homePath() + QStringLiteral("/filler"));
            say("third " + QByteArray::number(buchung.book(QStringLiteral("D"), text)));
            say("saved");
            return 0;
        }
        say("full");
        waitForTheEnd();
    }
    say("unknown mode");
    return 2;
}

} // namespace

class TestBuchungDurable : public QObject
{
    Q_OBJECT

private:
    struct Child
    {
        QProcess process;
        QByteArray output;

        // The first line that starts with prefix, waiting for it up to timeoutMs.
        QByteArray waitFor(const QByteArray& prefix, int timeoutMs = 20000)
        {
            QElapsedTimer timer;
            timer.start();
            for (;;) {
                // Only whole lines: a long one arrives in pieces.
                QList<QByteArray> lines = output.split('\n');
                lines.removeLast();
                for (const QByteArray& line : lines) {
                    if (line.startsWith(prefix))
                        return line;
                }
                if (timer.elapsed() > timeoutMs || process.state() == QProcess::NotRunning)
                    return QByteArray();
                process.waitForReadyRead(100);
                output += process.readAllStandardOutput();
            }
        }

        void kill()
        {
            ::kill(pid_t(process.processId()), SIGKILL);
            process.waitForFinished(10000);
        }
    };

    static void start(Child& child, const QString& mode, const QString& home, const QStringList& extra = {})
    {
        const QStringList arguments = QStringList{QString::fromLatin1(kChildSwitch), mode, home} + extra;
        child.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.process.start(QCoreApplication::applicationFilePath(), arguments);
        QVERIFY(child.process.waitForStarted());
    }

    // The queue that a fresh start in home loads.
    static QByteArray reportOf(const QString& home)
    {
        Child child;
        start(child, QStringLiteral("report"), home);
        const QByteArray line = child.waitFor("queue ");
        child.process.waitForFinished(10000);
        return line;
    }

    static QList<BuchungEntry> parse(const QByteArray& report)
    {
        QList<BuchungEntry> queue;
        const QList<QByteArray> parts = report.split(' ');
        for (int i = 2; i < parts.size(); ++i) {
            const QList<QByteArray> fields = parts.at(i).split(':');
            queue.append(
                {QByteArray::fromHex(fields.value(0)), QString::fromUtf8(QByteArray::fromHex(fields.value(1)))});
        }
        return queue;
    }

    static QByteArray codes(const QList<BuchungEntry>& queue)
    {
        QByteArray c;
        for (const BuchungEntry& e : queue)
            c += e.request.mid(10, 1);
        return c;
    }

    std::unique_ptr<QTemporaryDir> base;
    QString mountPoint;

private slots:
    void initTestCase() { registerPersistenceTypes(); }

    void cleanup()
    {
        if (!mountPoint.isEmpty()) {
            QProcess::execute(QStringLiteral("umount"), {mountPoint});
            mountPoint.clear();
        }
        base.reset();
    }

    void killedAfterQueueingLosesNothing()
    {
        QTemporaryDir home;
        Child child;
        start(child, QStringLiteral("queue"), home.path());
        const QByteArray queued = child.waitFor("queue ");
        QCOMPARE(queued.left(8), QByteArray("queue 3 "));
        child.kill();

        QVERIFY(QFile::exists(home.path() + QStringLiteral("/RT750/queue.dat")));
        QCOMPARE(reportOf(home.path()), queued);
        // The start after the abrupt end brought the settings store up to the journal.
        bool inStore = false;
        const QList<BuchungEntry> stored
            = bookingtest::queueInStoreFile(home.path() + QStringLiteral("/.config/risw/RT750.conf"), &inStore);
        QVERIFY(inStore);
        QCOMPARE(stored, parse(queued));
    }

    // Killed while resendAll waits for the reply of its second booking: the first one has
    // left the stored queue (no second delivery after the restart), the one in flight and
    // the one not yet sent are still there.
    void killedDuringResendAllSendsNothingTwice()
    {
        QTemporaryDir home;
        {
            Child child;
            start(child, QStringLiteral("queue"), home.path());
            QVERIFY(!child.waitFor("queue 3").isEmpty());
            child.kill();
        }
        const QList<BuchungEntry> queued = parse(reportOf(home.path()));
        QCOMPARE(codes(queued), QByteArray("BDE"));

        rt750test::RefServerFixture server;
        rt750test::RefServerOptions options;
        options.faults.delayMs = 1500;
        options.faults.targets = QStringList{QStringLiteral("z004")};
        QVERIFY(server.start(options));
        Child child;
        start(child, QStringLiteral("resendall"), home.path(), {QString::number(server.port())});
        QVERIFY(!child.waitFor("sending").isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(server.bookings().size(), 2, 15000);
        child.kill();

        const auto bookings = server.bookings();
        QByteArray sent;
        for (const auto& b : bookings)
            sent += b.code;
        QCOMPARE(sent.size(), 2);
        QVERIFY(sent.contains('E') && sent.contains('D'));
        const QList<BuchungEntry> left = parse(reportOf(home.path()));
        QCOMPARE(left, (QList<BuchungEntry>{queued.at(0), queued.at(1)}));
    }

    // Whether the booking made on the full disk still fits depends on the room left in the
    // file system's last pages; either way the user reads what happened, and a restart
    // finds what was said to be stored.
    void fullDiskLosesNoStoredBooking_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("spare");
        // clang-format off
        QTest::newRow("no byte left")      << 1  << 0;
        QTest::newRow("room for one page") << 20 << 4096;
        // clang-format on
    }

    void fullDiskLosesNoStoredBooking()
    {
        QFETCH(int, before);
        QFETCH(int, spare);
        if (::geteuid() != 0)
            QSKIP("mounting a small file system needs root");
        base = std::make_unique<QTemporaryDir>();
        mountPoint = base->filePath(QStringLiteral("small"));
        QVERIFY(QDir().mkpath(mountPoint));
        if (QProcess::execute(QStringLiteral("mount"),
                              {QStringLiteral("-t"),
                               QStringLiteral("tmpfs"),
                               QStringLiteral("-o"),
                               QStringLiteral("size=64k"),
                               QStringLiteral("tmpfs"),
                               mountPoint})
            != 0) {
            mountPoint.clear();
            QSKIP("tmpfs could not be mounted");
        }
        // The protocol log goes outside, so the log lines of the failure can be read.
        const QString home = mountPoint + QStringLiteral("/home");
        const QString logFolder = base->filePath(QStringLiteral("prt"));
        QVERIFY(QDir().mkpath(home + QStringLiteral("/RT750")));
        QVERIFY(QDir().mkpath(logFolder));
        QVERIFY(QFile::link(logFolder, home + QStringLiteral("/RT750/prt")));
        QByteArray stored(before, 'B');
        const QStringList arguments{QString::number(before), QString::number(spare)};
        const QByteArray savedOffline = "message " + ptxFirst(kPtxBookingSavedOffline).toUtf8();
        const QByteArray notWritten = "message " + ptxFirst(kPtxFileWriteError).left(20).toUtf8();
        bool stepFits = false;

        {
            Child child;
            start(child, QStringLiteral("fulldisk"), home, arguments + QStringList{QStringLiteral("stay")});
            QCOMPARE(child.waitFor("second"), QByteArray("second 4"));
            QCOMPARE(codes(parse(child.waitFor("queue "))), stored + 'E');
            QVERIFY(!child.waitFor("full").isEmpty());
            stepFits = !child.waitFor(savedOffline, 0).isEmpty();
            const QByteArray failed = child.waitFor(notWritten, 0);
            // Exactly one of the two.
            QVERIFY2(stepFits != !failed.isEmpty(), child.output.constData());
            QVERIFY2(stepFits || failed.contains("queue.dat"), child.output.constData());
            child.kill();
        }
        if (!stepFits) {
            QByteArray log;
            for (const QFileInfo& f : QDir(logFolder).entryInfoList(QDir::Files)) {
                QFile file(f.filePath());
                if (file.open(QIODevice::ReadOnly))
                    log += file.readAll();
            }
            QVERIFY2(log.contains("Sicherungskopie") && log.contains("nicht in die Einstellungen geschrieben"),
                     log.constData());
        } else {
            stored += 'E';
        }

        QVERIFY(QFile::remove(home + QStringLiteral("/filler")));
        // What had been stored before the disk filled is all there.
        QCOMPARE(codes(parse(reportOf(home))), stored);

        // Once there is room again, the next save writes what the failed one could not.
        {
            Child child;
            start(child,
                  QStringLiteral("fulldisk"),
                  home,
                  {QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("free")});
            QVERIFY(!child.waitFor("saved").isEmpty());
            QVERIFY(child.process.waitForFinished(10000));
        }
        QCOMPARE(codes(parse(reportOf(home))), stored + "BED");
    }
};

int main(int argc, char** argv)
{
    if (argc >= 4 && qstrcmp(argv[1], kChildSwitch) == 0)
        return childMain(argc, argv);
    rt750test::home();
    QApplication app(argc, argv);
    rt750test::setApplicationIdentity();
    loadCatalogs();
    TestBuchungDurable tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_buchungdurable.moc"
