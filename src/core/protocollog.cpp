#include "protocollog.h"

#include "core/datecodes.h"
#include "core/version.h"
#include "platform/os/debugger.h"
#include "platform/os/privatefiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kStampLength = 18; // date/time code 24
constexpr int kPrefixLength = 2 + kStampLength + 1;

struct LogState
{
    FILE* file = nullptr;
    QString path;
    char level = 0;
    char prefix[kPrefixLength + 1] = {};
    // Where standard error went before it was redirected onto the log; -1 if it was not.
    int savedStderr = -1;
};

LogState g_log;
QMutex g_writeLock;

void refreshPrefix(char level)
{
    char stamp[kDateCodeBufferSize];
    const int n = formatNow(24, stamp, sizeof stamp);
    std::memset(g_log.prefix, ' ', kPrefixLength);
    g_log.prefix[0] = level;
    std::memcpy(g_log.prefix + 2, stamp, static_cast<size_t>(qMin(n, kStampLength)));
    g_log.prefix[kPrefixLength] = '\0';
}

// One write call per line: the log shares its descriptor with everything else the process
// writes to standard error, and separate writes for prefix, text and line feed could
// have another writer's output land between them.
void writeLine(const QByteArray& line)
{
    std::fflush(g_log.file);
    const int fd = ::fileno(g_log.file);
    const char* data = line.constData();
    qint64 left = line.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return; // write errors are not reported
        data += written;
        left -= written;
    }
}

QByteArray prefixed(const QByteArray& text)
{
    QByteArray line;
    line.reserve(kPrefixLength + text.size() + 1);
    line.append(g_log.prefix, kPrefixLength);
    line.append(text);
    line.append('\n');
    return line;
}

// Points file descriptor 2 at the log file home + "/" + relative. Unlike freopen, a failed
// open leaves standard error as it was, so the error line still has somewhere to go. The
// log is the user's alone (0600) and never written through a planted link.
bool redirectStderr(const QString& home, const QString& relative, QString* linkError)
{
    QString error;
    bool throughLink = false;
    const int fd = osOpenPrivateAppend(home, relative, &error, &throughLink);
    if (fd < 0) {
        if (throughLink)
            *linkError = error;
        return false;
    }
    std::fflush(stderr);
    const int saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (::dup2(fd, STDERR_FILENO) < 0) {
        ::close(fd);
        if (saved >= 0)
            ::close(saved);
        return false;
    }
    ::close(fd);
    g_log.savedStderr = saved;
    return true;
}

void restoreStderr()
{
    std::fflush(stderr);
    if (g_log.savedStderr >= 0) {
        ::dup2(g_log.savedStderr, STDERR_FILENO);
        ::close(g_log.savedStderr);
        g_log.savedStderr = -1;
    }
}

} // namespace

void startLog()
{
    QMutexLocker lock(&g_writeLock);
    if (g_log.file)
        return;
    g_log.level = 'D';

    const QString home = QDir::homePath();
    QString folderError;
    osMakePrivateFolder(home + QStringLiteral("/RT750"), nullptr, &folderError);
    osMakePrivateFolder(home + QStringLiteral("/RT750/prt"), nullptr, &folderError);
    const QString relative = QStringLiteral("RT750/prt") + QStringLiteral("/bsc")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmm")) + QStringLiteral(".txt");
    g_log.path = home + QLatin1Char('/') + relative;

    g_log.file = stderr;
    QString linkError;
    if (!osDebuggerAttached() && !redirectStderr(home, relative, &linkError)) {
        if (linkError.isEmpty())
            std::fprintf(stderr, "Open Error _prtFile %s\n", g_log.path.toLocal8Bit().constData());
        else
            std::fprintf(stderr,
                         "Open Error _prtFile %s (%s, nicht hindurch geschrieben)\n",
                         g_log.path.toLocal8Bit().constData(),
                         linkError.toLocal8Bit().constData());
    }

    refreshPrefix('I');
    writeLine(prefixed(QByteArray("Start RT750 V") + QByteArray(RT750_PROGRAM_VERSION).left(15)
                       + " Git:" + QByteArray(RT750_GIT_TIMESTAMP).left(63)));
}

void logLine(QString text, char level)
{
    QMutexLocker lock(&g_writeLock);
    // A line that says nothing is not written: a caller passing an empty text is a fault
    // of that caller, and a bare prefix in the log only misleads the reader.
    if ((level == 'D' && g_log.level != 'D') || !g_log.file || text.trimmed().isEmpty())
        return;
    refreshPrefix(level);
    // The log is read on this machine, in its own encoding.
    writeLine(prefixed(text.toLocal8Bit()));
}

void stopLog()
{
    QMutexLocker lock(&g_writeLock);
    if (!g_log.file)
        return;
    refreshPrefix('I');
    writeLine(prefixed("Stop RT750"));
    // The log file is standard error's descriptor: handing it back closes the file.
    restoreStderr();
    g_log.file = nullptr;
}

QString logFilePath()
{
    QMutexLocker lock(&g_writeLock);
    return g_log.path;
}
