/*
 * Runs the protocol log through startLog(), logLine() and stopLog() and then reads back what was
 * written. While the log is open, standard error goes into the same file; when no file can be
 * used, the lines go to standard error, which StderrCapture collects. The log's path follows HOME,
 * so a test calls makeHome() before startLog() and reads the file after stopLog(). HOME,
 * descriptor 2 and the umask belong to the whole process and have to be put back after use.
 */
#include "support/testhome.h"
#ifdef RT750_HAVE_REFSERVER
#include "shell/appframe.h"
#include "shell/homescreenpage.h"
#include "shell/statusbar.h"
#include "support/guifixture.h"
#include <QLabel>
#endif

#include "core/protocollog.h"
#include "platform/os/debugger.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <QtTest>

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

// Matches 18 characters. With the level letter, a space before and a space after, the text of a
// line starts at offset 21, which the mid(21) calls rely on.
const QString kStamp = QStringLiteral("\\d\\d:\\d\\d:\\d\\d,\\d{9}");

// A file that cannot be opened gives an empty list, so a test should check the size before it
// takes a line by index.
QByteArrayList readLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArrayList lines = file.readAll().split('\n');
    // The newline that ends the file leaves one empty piece after the split. Only that one is
    // dropped; blank lines inside the log stay and count.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool matches(const QByteArray& line, const QString& pattern)
{
    // Anchored at both ends, so extra text before or after the expected line is a mismatch.
    return QRegularExpression(QLatin1Char('^') + pattern + QLatin1Char('$'))
        .match(QString::fromLocal8Bit(line))
        .hasMatch();
}

QString startLinePattern()
{
    return QStringLiteral("I ") + kStamp + QStringLiteral(" Start RT750 V1\\.2\\.0 Git:2022-09-22 15:54:54 \\+0200");
}

QString linePattern(char level, const QString& text)
{
    // The text is escaped so that dots or brackets in a message match only themselves.
    return QString(QLatin1Char(level)) + QLatin1Char(' ') + kStamp + QLatin1Char(' ')
        + QRegularExpression::escape(text);
}

// Points file descriptor 2 at a file for the lifetime of the object.
class StderrCapture
{
public:
    explicit StderrCapture(const QString& path)
    {
        // Text still buffered belongs to the old target and must leave before the descriptor is
        // switched.
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~StderrCapture()
    {
        // Flushed while descriptor 2 still points at the file; otherwise late output would miss
        // the capture. Tests read the file only after this destructor has run, hence the inner
        // blocks around each capture.
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }

private:
    int m_saved = -1;
};

// Logs one text 300 times from a thread of its own, as one of several writers competing for the
// log.
class Writer : public QThread
{
public:
    explicit Writer(const QString& text)
        : m_text(text)
    { }

protected:
    void run() override
    {
        for (int i = 0; i < 300; ++i)
            logLine(m_text, 'F');
    }

private:
    QString m_text;
};

} // namespace

class TestProtocolLog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void writesStartLinesAndStop();
    void secondStartInTheSameMinuteAppends();
    void homeOutsideLatin1GetsItsLog();
    void openFailureKeepsStandardError();
    void linesFromThreadsDoNotInterleave();
    void otherStandardErrorWritersDoNotSplitLines();
    void debuggerMeansStandardErrorAndNoFile();
    void loginWritesNoLineWithoutText();
    void logIsPrivateWhateverTheUmask();
    void plantedLinkGetsNoLog_data();
    void plantedLinkGetsNoLog();

private:
    QString makeHome(const QString& name);
    QByteArray m_home;
};

void TestProtocolLog::initTestCase()
{
    // HOME as it stands before the first test; init() and cleanup() return to it after makeHome()
    // has changed it.
    m_home = qgetenv("HOME");
}

void TestProtocolLog::init()
{
    qputenv("HOME", m_home);
}

void TestProtocolLog::cleanup()
{
    // A failed check returns from the test at once, possibly with the log still open and standard
    // error still pointing into it. After a normal end this is a second stop, which must do no
    // harm.
    stopLog();
    qputenv("HOME", m_home);
}

// Gives a test a home folder of its own under the common test home, so that logs from different
// tests do not mix. Must come before startLog().
QString TestProtocolLog::makeHome(const QString& name)
{
    const QString path = rt750test::home().path() + QLatin1Char('/') + name;
    QDir().mkpath(path);
    qputenv("HOME", QFile::encodeName(path));
    return path;
}

void TestProtocolLog::writesStartLinesAndStop()
{
    const QString home = makeHome(QStringLiteral("first"));
    logLine(QStringLiteral("before start"), 'F');

    // The file name holds the minute of the start. The clock is read on both sides of startLog(),
    // since the minute may turn during the call and either name is then right.
    const QString before = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmm"));
    startLog();
    const QString after = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmm"));
    const QString path = logFilePath();
    QVERIFY2(path == home + QStringLiteral("/RT750/prt/bsc") + before + QStringLiteral(".txt")
                 || path == home + QStringLiteral("/RT750/prt/bsc") + after + QStringLiteral(".txt"),
             qPrintable(path));

    logLine(QStringLiteral("Verbindung zum Server fehlgeschlagen"), 'F');
    // A line without a text says nothing: it is not written.
    logLine(QString(), 'F');
    logLine(QStringLiteral(" \t"), 'D');
    logLine(QStringLiteral("Antwort zu lang: Prüfsumme € verworfen"), 'D');
    // Goes around logLine() on purpose: it must land in the file, without a prefix, because
    // descriptor 2 points there.
    std::fprintf(stderr, "written to standard error\n");
    std::fflush(stderr);
    stopLog();
    // Neither this line nor the next one on standard error may reach the file, which the count of
    // five below confirms.
    logLine(QStringLiteral("after stop"), 'F');
    std::fprintf(stderr, "standard error is back\n");
    std::fflush(stderr);

    const QByteArrayList lines = readLines(path);
    // The start line, the two messages that have text, the line from standard error and the stop
    // line.
    QCOMPARE(lines.size(), 5);
    QVERIFY2(matches(lines.at(0), startLinePattern()), lines.at(0).constData());
    QVERIFY2(matches(lines.at(1), linePattern('F', QStringLiteral("Verbindung zum Server fehlgeschlagen"))),
             lines.at(1).constData());
    // The text follows the 21-character prefix, in the local 8-bit code page.
    QCOMPARE(lines.at(2).left(2), QByteArray("D "));
    QCOMPARE(lines.at(2).mid(21), QStringLiteral("Antwort zu lang: Prüfsumme € verworfen").toLocal8Bit());
    QCOMPARE(lines.at(3), QByteArray("written to standard error"));
    QVERIFY2(matches(lines.at(4), linePattern('I', QStringLiteral("Stop RT750"))), lines.at(4).constData());
}

void TestProtocolLog::secondStartInTheSameMinuteAppends()
{
    makeHome(QStringLiteral("twice"));
    for (int attempt = 0; attempt < 2; ++attempt) {
        startLog();
        const QString firstPath = logFilePath();
        logLine(QStringLiteral("erster Lauf"), 'F');
        stopLog();
        startLog();
        const QString secondPath = logFilePath();
        logLine(QStringLiteral("zweiter Lauf"), 'F');
        stopLog();
        if (firstPath != secondPath)
            continue; // the minute turned in between
        const QByteArrayList lines = readLines(secondPath);
        // Two runs of three lines each: the second start must add to the file and not empty it.
        QCOMPARE(lines.size(), 6);
        QVERIFY(matches(lines.at(0), startLinePattern()));
        QVERIFY(lines.at(1).endsWith(" erster Lauf"));
        QVERIFY(matches(lines.at(2), linePattern('I', QStringLiteral("Stop RT750"))));
        QVERIFY(matches(lines.at(3), startLinePattern()));
        QVERIFY(lines.at(4).endsWith(" zweiter Lauf"));
        QVERIFY(matches(lines.at(5), linePattern('I', QStringLiteral("Stop RT750"))));
        return;
    }
    QFAIL("two starts never fell into the same minute");
}

void TestProtocolLog::homeOutsideLatin1GetsItsLog()
{
    // Japanese and Greek letters do not exist in Latin-1, so a path converted through it would
    // name a different folder.
    const QString home = makeHome(QStringLiteral("Zeiterfassung_時間_Ωμέγα"));
    startLog();
    logLine(QStringLiteral("angemeldet"), 'F');
    stopLog();

    // The path stays available after stopLog().
    const QString path = logFilePath();
    QVERIFY2(path.startsWith(home + QStringLiteral("/RT750/prt/bsc")), qPrintable(path));
    const QByteArrayList lines = readLines(path);
    QCOMPARE(lines.size(), 3);
    QVERIFY(matches(lines.at(0), startLinePattern()));
    QVERIFY(matches(lines.at(1), linePattern('F', QStringLiteral("angemeldet"))));
}

void TestProtocolLog::openFailureKeepsStandardError()
{
    // A file where the RT750 folder should be: the folders and the log cannot be made.
    const QString home = makeHome(QStringLiteral("blocked"));
    // A plain file under this name makes it impossible to create RT750/prt below it.
    QFile blocker(home + QStringLiteral("/RT750"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    const QString capture = rt750test::home().path() + QStringLiteral("/stderr-blocked.txt");
    {
        StderrCapture redirect(capture);
        startLog();
        logLine(QStringLiteral("Meldung trotz Fehler"), 'F');
        stopLog();
        // Written after stopLog() to show that stopping without a log file does not close
        // descriptor 2.
        std::fprintf(stderr, "still open\n");
    }

    const QByteArrayList lines = readLines(capture);
    QCOMPARE(lines.size(), 5);
    // The path that was tried is reported even though nothing could be opened there.
    QCOMPARE(QString::fromLocal8Bit(lines.at(0)), QStringLiteral("Open Error _prtFile ") + logFilePath());
    QVERIFY(matches(lines.at(1), startLinePattern()));
    QVERIFY(matches(lines.at(2), linePattern('F', QStringLiteral("Meldung trotz Fehler"))));
    QVERIFY(matches(lines.at(3), linePattern('I', QStringLiteral("Stop RT750"))));
    QCOMPARE(lines.at(4), QByteArray("still open"));
}

void TestProtocolLog::linesFromThreadsDoNotInterleave()
{
    makeHome(QStringLiteral("threads"));
    startLog();
    // Each text has its own letter and length, so a line mixed from two writers, or a cut one,
    // equals none of them.
    const QStringList texts{QString(200, QLatin1Char('a')),
                            QString(300, QLatin1Char('b')),
                            QString(250, QLatin1Char('c')),
                            QString(400, QLatin1Char('d'))};
    QList<Writer*> writers;
    for (const QString& text : texts)
        writers.append(new Writer(text));
    for (Writer* writer : writers)
        writer->start();
    for (Writer* writer : writers) {
        // A QThread must have finished before it is deleted. Waiting for all of them also makes
        // the stop line the last one, which the loop below leaves out.
        writer->wait();
        delete writer;
    }
    stopLog();

    const QByteArrayList lines = readLines(logFilePath());
    // 1202 lines: 4 writers with 300 each, plus start and stop.
    QCOMPARE(lines.size(), 2 + 4 * 300);
    for (int i = 1; i < lines.size() - 1; ++i) {
        const QByteArray& line = lines.at(i);
        QVERIFY2(line.size() > 21 && line.startsWith("F ") && texts.contains(QString::fromLatin1(line.mid(21))),
                 line.left(60).constData());
    }
}

void TestProtocolLog::otherStandardErrorWritersDoNotSplitLines()
{
    makeHome(QStringLiteral("shared-stderr"));
    startLog();
    // Anything else in the process (Qt's warnings, libraries) writes to the same
    // descriptor, each message in one write.
    const QByteArray foreign = QByteArray(120, '#') + '\n';
    // Atomic because the other thread reads it while this one sets it.
    std::atomic<bool> done{false};
    std::thread other([&] {
        while (!done)
            (void)!::write(STDERR_FILENO, foreign.constData(), size_t(foreign.size()));
    });
    const QString text(300, QLatin1Char('x'));
    for (int i = 0; i < 3000; ++i)
        logLine(text, 'F');
    done = true;
    // Joined before stopLog(), so that no foreign line can follow the stop line or reach the real
    // standard error.
    other.join();
    stopLog();

    const QByteArrayList lines = readLines(logFilePath());
    int ours = 0;
    for (int i = 1; i < lines.size() - 1; ++i) {
        const QByteArray& line = lines.at(i);
        // How many foreign lines get in depends on timing, so they are skipped and only our own
        // are counted. A foreign message landing inside one of ours would make a line that passes
        // neither check.
        if (line == foreign.left(120))
            continue;
        QVERIFY2(line.startsWith("F ") && line.mid(21) == text.toLatin1(), line.left(60).constData());
        ++ours;
    }
    QCOMPARE(ours, 3000);
}

void TestProtocolLog::debuggerMeansStandardErrorAndNoFile()
{
    if (osDebuggerAttached())
        QSKIP("this test process itself runs under a debugger");

    const QString home = makeHome(QStringLiteral("traced"));
    const QString capture = rt750test::home().path() + QStringLiteral("/stderr-traced.txt");
    // fork() copies the stdio buffers too, so text still waiting in them could be written twice.
    std::fflush(stdout);
    std::fflush(stderr);

    const pid_t pid = ::fork();
    QVERIFY(pid >= 0);
    if (pid == 0) {
        // The parent becomes this process's tracer, as a debugger would.
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            ::_exit(77);
        // Changes descriptor 2 in the child only; the parent's standard error stays as it is. The
        // child reports by exit status: 77 when tracing is refused, 3 when the debugger is not
        // noticed, 0 when it ran through. It leaves with _exit() so that the parent's exit
        // handlers do not run a second time.
        const int fd = ::open(QFile::encodeName(capture).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
        if (!osDebuggerAttached())
            ::_exit(3);
        startLog();
        logLine(QStringLiteral("im Debugger"), 'F');
        stopLog();
        ::_exit(0);
    }

    int status = 0;
    for (;;) {
        if (::waitpid(pid, &status, 0) < 0)
            QFAIL("waitpid failed");
        // A traced child stops when a signal reaches it and stays stopped until its tracer lets it
        // go on. The signal is handed over with PTRACE_CONT, as 0 there would swallow it. Without
        // this branch the child could hang and never report.
        if (WIFSTOPPED(status)) {
            ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(WSTOPSIG(status))));
            continue;
        }
        break;
    }
    // A child killed by a signal fails here; its exit status would have no meaning.
    QVERIFY(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        QSKIP("ptrace is not permitted here");
    QCOMPARE(WEXITSTATUS(status), 0);

    // entryList() is empty for a missing folder as well, so this holds whether or not the folder
    // was created.
    QCOMPARE(QDir(home + QStringLiteral("/RT750/prt")).entryList(QDir::Files), QStringList());
    const QByteArrayList lines = readLines(capture);
    // Just start, message and stop: under a debugger the missing file is intended, so no open
    // error is reported.
    QCOMPARE(lines.size(), 3);
    QVERIFY(matches(lines.at(0), startLinePattern()));
    QVERIFY(matches(lines.at(1), linePattern('F', QStringLiteral("im Debugger"))));
    QVERIFY(matches(lines.at(2), linePattern('I', QStringLiteral("Stop RT750"))));
}

// A whole login against the reference server, up to the status record on the band.
void TestProtocolLog::loginWritesNoLineWithoutText()
{
#ifndef RT750_HAVE_REFSERVER
    QSKIP("built without the reference server");
#else
    makeHome(QStringLiteral("login"));
    startLog();
    const QString path = logFilePath();
    {
        rt750test::GuiFixture gui;
        QVERIFY(gui.start());
        QVERIFY(gui.showAndLogin());
        QLabel* personnelNumber = gui.window()->homePage()->statusBar()->valueLabel(6);
        // Keeps the event loop running until the number appears, so the log covers the login up to
        // that point.
        QTRY_COMPARE(personnelNumber->text(), QStringLiteral("000010001002"));
        gui.stop();
    }
    stopLog();

    const QByteArrayList lines = readLines(path);
    QVERIFY(lines.size() >= 2);
    // The last space is optional, so a line with nothing after its stamp is recognised with or
    // without it.
    const QRegularExpression prefix(QStringLiteral("^[IFD] ") + kStamp + QStringLiteral(" ?"));
    for (const QByteArray& line : lines) {
        const QString text = QString::fromLocal8Bit(line);
        const QRegularExpressionMatch match = prefix.match(text);
        // Lines without the prefix come from other writers to standard error and are not judged.
        if (match.hasMatch())
            QVERIFY2(!text.mid(match.capturedLength()).trimmed().isEmpty(), line.constData());
    }
#endif
}

void TestProtocolLog::logIsPrivateWhateverTheUmask()
{
    // Under this mask a folder made with the usual 0777 ends up as 0755 and a file made with 0666
    // as 0644, so the modes checked below cannot come from the umask. The old mask is restored
    // before the first check that could leave the test.
    const mode_t umaskBefore = ::umask(022);
    const QString home = makeHome(QStringLiteral("private"));
    startLog();
    logLine(QStringLiteral("Geräte-ID 0123456789abcdef"), 'F');
    stopLog();
    ::umask(umaskBefore);
    struct stat info;
    for (const QString& folder : {home + QStringLiteral("/RT750"), home + QStringLiteral("/RT750/prt")}) {
        QVERIFY(::stat(QFile::encodeName(folder).constData(), &info) == 0);
        // The mask 07777 removes the file type but keeps the set-id and sticky bits, so those must
        // be clear too.
        QCOMPARE(int(info.st_mode & 07777), 0700);
    }
    QVERIFY(::stat(QFile::encodeName(logFilePath()).constData(), &info) == 0);
    QCOMPARE(int(info.st_mode & 07777), 0600);
}

void TestProtocolLog::plantedLinkGetsNoLog_data()
{
    QTest::addColumn<bool>("folderLink");
    QTest::newRow("log file is a link") << false;
    QTest::newRow("prt folder is a link") << true;
}

void TestProtocolLog::plantedLinkGetsNoLog()
{
    QFETCH(bool, folderLink);
    // The flag becomes 0 or 1 in the name, so the two rows share no folders.
    const QString home = makeHome(QStringLiteral("planted-%1").arg(folderLink));
    const QString elsewhere = rt750test::home().path() + QStringLiteral("/elsewhere-%1").arg(folderLink);
    QVERIFY(QDir().mkpath(elsewhere));
    QVERIFY(QDir().mkpath(home + QStringLiteral("/RT750")));
    const QString target = elsewhere + QStringLiteral("/target.txt");
    // The target must not exist: the link then points nowhere, and a log opened through it would
    // create the file, which the check of the folder below would find.
    QFile::remove(target);
    if (folderLink) {
        // Here the log would be an ordinary file, but inside the other folder.
        QVERIFY(QFile::link(elsewhere, home + QStringLiteral("/RT750/prt")));
    } else {
        QVERIFY(QDir().mkpath(home + QStringLiteral("/RT750/prt")));
        // This minute's log name and the next one's, should the minute turn meanwhile.
        const QDateTime now = QDateTime::currentDateTime();
        for (const QDateTime& t : {now, now.addSecs(60)})
            QVERIFY(QFile::link(target,
                                home + QStringLiteral("/RT750/prt/bsc") + t.toString(QStringLiteral("yyyyMMdd_HHmm"))
                                    + QStringLiteral(".txt")));
    }

    const QString capture = rt750test::home().path() + QStringLiteral("/stderr-planted-%1.txt").arg(folderLink);
    {
        StderrCapture redirect(capture);
        startLog();
        logLine(QStringLiteral("Geräte-ID 0123456789abcdef"), 'F');
        stopLog();
    }
    // Covers both rows: nothing was created through the file link or the folder link.
    QVERIFY(QDir(elsewhere).entryList(QDir::Files).isEmpty());
    const QByteArrayList lines = readLines(capture);
    QVERIFY(!lines.isEmpty());
    QVERIFY2(lines.first().startsWith("Open Error _prtFile ") && lines.first().contains("symbolische Verknüpfung"),
             lines.first().constData());
    // The lines still reach standard error.
    QVERIFY(matches(lines.at(1), startLinePattern()));
}

RT750_TEST_MAIN(TestProtocolLog)
#include "tst_protocollog.moc"
