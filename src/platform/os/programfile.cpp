/*
 * Locates the running program file, with an optional override, and provides the file time and
 * rename operations for it.
 */
#include "platform/os/programfile.h"

#include <QCoreApplication>
#include <QFile>

#include <sys/stat.h>

namespace {

QString& programFileOverride()
{
    // Built on first use, so it does not depend on the order in which globals are initialised.
    static QString path;
    return path;
}

} // namespace

QString osProgramFilePath()
{
    if (!programFileOverride().isEmpty())
        return programFileOverride();
    return QCoreApplication::applicationFilePath();
}

void osSetProgramFilePathOverride(const QString& path)
{
    programFileOverride() = path;
}

bool osProgramFileTime(const QString& path, qint64* utcSeconds)
{
    // A copy that preserves an old modification time still gets a fresh status-change time: 100
    // and 500 give 500. On failure *utcSeconds is left untouched.
    struct stat status;
    if (path.isEmpty() || ::stat(path.toUtf8().constData(), &status) != 0)
        return false;
    *utcSeconds = qMax(qint64(status.st_mtime), qint64(status.st_ctime));
    return true;
}

bool osRenameFile(const QString& from, const QString& to)
{
    // QFile refuses an existing target and renames without replacing, the way the
    // Windows move does.
    return QFile::rename(from, to);
}
