#include "data/queuejournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <zlib.h>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#else
#include <QSaveFile>
#endif

namespace {

const char kMagic[] = "RT750RQ1";
constexpr int kMagicSize = 8;
constexpr int kHeadSize = kMagicSize + 8 + 4;
constexpr int kCrcSize = 4;

quint32 crcOf(const QByteArray& bytes)
{
    return quint32(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size())));
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

#ifdef Q_OS_UNIX
QString systemError(const char* step, int code)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(step), QString::fromLocal8Bit(std::strerror(code)));
}

bool writeAll(int fd, const QByteArray& bytes, int* code)
{
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *code = errno;
            return false;
        }
        if (n == 0) {
            *code = ENOSPC;
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

bool syncFolder(const QByteArray& folder, int* code)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *code = errno;
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    if (!synced)
        *code = errno;
    ::close(fd);
    return synced;
}
#endif

} // namespace

QueueJournal::QueueJournal(const QString& path)
    : m_path(path)
{ }

QString QueueJournal::defaultPath()
{
    return QDir::homePath() + QStringLiteral("/RT750/queue.dat");
}

QByteArray QueueJournal::encode(qint64 serial, const QByteArray& payload)
{
    QByteArray file(kHeadSize, '\0');
    memcpy(file.data(), kMagic, kMagicSize);
    qToBigEndian<qint64>(serial, file.data() + kMagicSize);
    qToBigEndian<quint32>(quint32(payload.size()), file.data() + kMagicSize + 8);
    file.append(payload);
    QByteArray crc(kCrcSize, '\0');
    qToBigEndian<quint32>(crcOf(file), crc.data());
    return file + crc;
}

QueueJournal::ReadResult
QueueJournal::decode(const QByteArray& file, qint64* serial, QByteArray* payload, QString* error)
{
    if (file.size() < kHeadSize + kCrcSize || !file.startsWith(QByteArray(kMagic, kMagicSize))) {
        setError(error, QStringLiteral("keine Sicherungskopie der Offline-Buchungen"));
        return ReadResult::Damaged;
    }
    const quint32 length = qFromBigEndian<quint32>(file.constData() + kMagicSize + 8);
    if (qint64(length) != qint64(file.size()) - kHeadSize - kCrcSize) {
        setError(error, QStringLiteral("Länge %1 passt nicht zur Dateigröße %2").arg(length).arg(file.size()));
        return ReadResult::Damaged;
    }
    const QByteArray body = file.left(file.size() - kCrcSize);
    if (qFromBigEndian<quint32>(file.constData() + body.size()) != crcOf(body)) {
        setError(error, QStringLiteral("Prüfsumme falsch"));
        return ReadResult::Damaged;
    }
    if (serial)
        *serial = qFromBigEndian<qint64>(file.constData() + kMagicSize);
    if (payload)
        *payload = body.mid(kHeadSize);
    return ReadResult::Ok;
}

QueueJournal::ReadResult QueueJournal::read(qint64* serial, QByteArray* payload, QString* error) const
{
    QFile file(m_path);
    if (!file.exists())
        return ReadResult::Absent;
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, file.errorString());
        return ReadResult::Damaged;
    }
    // A queue of a few thousand bookings is well below this.
    constexpr qint64 kLimit = 64 * 1024 * 1024;
    if (file.size() > kLimit) {
        setError(error, QStringLiteral("Datei zu groß (%1 Bytes)").arg(file.size()));
        return ReadResult::Damaged;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        setError(error, file.errorString());
        return ReadResult::Damaged;
    }
    return decode(bytes, serial, payload, error);
}

bool QueueJournal::write(qint64 serial, const QByteArray& payload, QString* error) const
{
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(folder)) {
        setError(error, QStringLiteral("Ordner %1 nicht angelegt").arg(folder));
        return false;
    }
    const QByteArray bytes = encode(serial, payload);
#ifdef Q_OS_UNIX
    const QByteArray target = QFile::encodeName(m_path);
    const QByteArray temporary = target + ".tmp";
    int code = 0;
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        setError(error, systemError("open", errno));
        return false;
    }
    const char* failed = nullptr;
    if (!writeAll(fd, bytes, &code)) {
        failed = "write";
    } else if (::fsync(fd) != 0) {
        failed = "fsync";
        code = errno;
    }
    if (::close(fd) != 0 && !failed) {
        failed = "close";
        code = errno;
    }
    if (!failed && ::rename(temporary.constData(), target.constData()) != 0) {
        failed = "rename";
        code = errno;
    }
    if (failed) {
        ::unlink(temporary.constData());
        setError(error, systemError(failed, code));
        return false;
    }
    // The rename is only durable once the folder's entry is on disk.
    if (!syncFolder(QFile::encodeName(folder), &code)) {
        setError(error, systemError("fsync folder", code));
        return false;
    }
    return true;
#else
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush() || !file.commit()) {
        setError(error, file.errorString());
        return false;
    }
    return true;
#endif
}
