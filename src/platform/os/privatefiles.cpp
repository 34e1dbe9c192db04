#include "platform/os/privatefiles.h"

#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool narrow(int fd, const struct stat& info, mode_t mode, bool* tightened, QString* error)
{
    if (info.st_uid != ::geteuid()) {
        *error = QStringLiteral("gehört einem anderen Benutzer");
        return false;
    }
    if ((info.st_mode & 07777) == mode)
        return true;
    if (::fchmod(fd, mode) != 0) {
        *error = systemError(errno);
        return false;
    }
    if (tightened)
        *tightened = true;
    return true;
}

} // namespace

bool osIsSymLink(const QString& path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool osMakePrivateFolder(const QString& path, bool* tightened, QString* error)
{
    if (tightened)
        *tightened = false;
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
        *error = systemError(errno);
        return false;
    }
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *error = errno == ELOOP || errno == ENOTDIR ? QStringLiteral("kein Ordner (symbolische Verknüpfung?)")
                                                    : systemError(errno);
        return false;
    }
    struct stat info;
    const bool ok = ::fstat(fd, &info) == 0 && narrow(fd, info, 0700, tightened, error);
    ::close(fd);
    return ok;
}

bool osMakePrivateFile(const QString& path, bool* tightened, QString* error)
{
    if (tightened)
        *tightened = false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Gone, or a socket (the running program's): only regular files are narrowed; the
        // folder keeps a socket to its user.
        if (errno == ENOENT || errno == ENXIO)
            return true;
        *error = errno == ELOOP ? QStringLiteral("symbolische Verknüpfung") : systemError(errno);
        return false;
    }
    struct stat info;
    bool ok = ::fstat(fd, &info) == 0;
    if (ok && S_ISREG(info.st_mode))
        ok = narrow(fd, info, 0600, tightened, error);
    ::close(fd);
    return ok;
}

int osOpenPrivateAppend(const QString& base, const QString& relative, QString* error, bool* throughLink)
{
    if (throughLink)
        *throughLink = false;
    int dir = ::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        *error = systemError(errno);
        return -1;
    }
    const QStringList parts = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (int i = 0; i < parts.size(); ++i) {
        const QByteArray part = QFile::encodeName(parts.at(i));
        const bool last = i + 1 == parts.size();
        const int flags = last ? O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC
                               : O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        const int next = ::openat(dir, part.constData(), flags, 0600);
        const int openError = errno;
        struct stat link;
        const bool isLink
            = next < 0 && ::fstatat(dir, part.constData(), &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode);
        ::close(dir);
        if (next < 0) {
            if (throughLink)
                *throughLink = isLink;
            *error = isLink ? QStringLiteral("%1 ist eine symbolische Verknüpfung").arg(parts.at(i))
                            : systemError(openError);
            return -1;
        }
        dir = next;
    }
    struct stat info;
    if (::fstat(dir, &info) != 0 || !S_ISREG(info.st_mode)) {
        *error = QStringLiteral("keine gewöhnliche Datei");
        ::close(dir);
        return -1;
    }
    if (!narrow(dir, info, 0600, nullptr, error)) {
        ::close(dir);
        return -1;
    }
    return dir;
}
