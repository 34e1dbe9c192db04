/*
 * Keeps the booking queue in a journal file: a snapshot, then records that each change the queue
 * by one step. Reading checks each record's CRC, replays it on a queue in memory and notes the
 * record count and file size; an append writes at exactly that size and moves both on. Both are -1
 * until a read or rewrite has established them, and again after a failed step. An append refuses
 * while they are unknown, so callers ask needsRewrite first.
 */
#include "data/queuejournal.h"

#include "data/streamread.h"

#include <QDataStream>
#include <QDateTime>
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

const char kMagic[] = "RT750RQ2";
const char kEarlierMagic[] = "RT750RQ1";
// Both magics have 8 characters; their terminating zero never goes into the file.
constexpr int kMagicSize = 8;
// Type, serial, payload length.
constexpr int kRecordHeadSize = 1 + 8 + 4;
constexpr int kCrcSize = 4;
constexpr char kSnapshot = 'S';
constexpr char kAppended = 'A';
constexpr char kRemoval = 'R';
// A queue of many thousand bookings is well below this.
constexpr qint64 kFileLimit = 256 * 1024 * 1024;

quint32 crcOf(const char* data, qint64 size)
{
    // The inner call with a null buffer returns zlib's starting value.
    return quint32(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data), uInt(size)));
}

QByteArray be32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian<quint32>(value, bytes.data());
    return bytes;
}

void writeEntry(QDataStream& out, const BuchungEntry& entry)
{
    out << entry.request << entry.parameters;
}

bool readEntry(QDataStream& in, BuchungEntry* entry)
{
    // Same order as in writeEntry. QDataStream keeps its first error, so one check after both
    // reads covers either.
    readBoundedByteArray(in, entry->request);
    readBoundedString(in, entry->parameters);
    return in.status() == QDataStream::Ok;
}

QByteArray entryBytes(const BuchungEntry& entry)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The stream version decides how Qt lays out strings and byte arrays. It must match the one in
    // applyRecord, or stored entries become unreadable.
    out.setVersion(QDataStream::Qt_4_0);
    writeEntry(out, entry);
    return bytes;
}

// Applies one record's payload to the queue; false when it does not fit it.
bool applyRecord(char type, const QByteArray& payload, QList<BuchungEntry>* queue)
{
    // The queue is changed only after the payload has passed its checks, so a false result leaves
    // it as it was.
    QDataStream in(payload);
    in.setVersion(QDataStream::Qt_4_0);
    switch (type) {
    case kSnapshot: {
        // The count is checked before it sizes the list, so a wrong number cannot reserve huge
        // memory: a count of 100 is refused when the payload has fewer than 800 bytes.
        quint32 count = 0;
        in >> count;
        // Every entry takes at least its two lengths.
        if (in.status() != QDataStream::Ok || qint64(count) * 8 > payload.size())
            return false;
        QList<BuchungEntry> entries;
        entries.reserve(int(count));
        for (quint32 i = 0; i < count; ++i) {
            BuchungEntry e;
            if (!readEntry(in, &e))
                return false;
            entries.append(e);
        }
        // Bytes left over mean that count and entries do not belong together.
        if (!in.atEnd())
            return false;
        *queue = entries;
        return true;
    }
    case kAppended: {
        BuchungEntry e;
        if (!readEntry(in, &e) || !in.atEnd())
            return false;
        queue->append(e);
        return true;
    }
    case kRemoval: {
        if (payload.size() != 4)
            return false;
        // The position refers to the queue as the records before this one left it: with A, B and C
        // queued, two removals of 0 take out A and then B. Replay therefore depends on the order
        // of the records.
        const quint32 index = qFromBigEndian<quint32>(payload.constData());
        if (index >= quint32(queue->size()))
            return false;
        queue->removeAt(int(index));
        return true;
    }
    default:
        return false;
    }
}

struct Decoded
{
    QueueJournal::ReadResult result = QueueJournal::ReadResult::Ok;
    QList<BuchungEntry> queue;
    qint64 serial = 0;
    QString error;
    int records = -1; // -1: the file should be rewritten before the next step
    qint64 size = -1;
};

Decoded decodeEarlier(const QByteArray& file)
{
    Decoded d;
    // Magic, serial and payload length take 20 bytes, so the shortest file with its CRC has 24.
    constexpr int kHeadSize = kMagicSize + 8 + 4;
    if (file.size() < kHeadSize + kCrcSize) {
        d.result = QueueJournal::ReadResult::Damaged;
        d.error = QStringLiteral("Datei zu kurz");
        return d;
    }
    const quint32 length = qFromBigEndian<quint32>(file.constData() + kMagicSize + 8);
    // This form holds a single payload, so the length must fit exactly: a file of 124 bytes needs
    // a length of 100. Both sides are widened to 64 bits so that a large length cannot turn
    // negative.
    if (qint64(length) != qint64(file.size()) - kHeadSize - kCrcSize) {
        d.result = QueueJournal::ReadResult::Damaged;
        d.error = QStringLiteral("Länge %1 passt nicht zur Dateigröße %2").arg(length).arg(file.size());
        return d;
    }
    const qint64 body = file.size() - kCrcSize;
    // Here the CRC also covers the magic, whereas in the newer form it covers one record.
    if (qFromBigEndian<quint32>(file.constData() + body) != crcOf(file.constData(), body)) {
        d.result = QueueJournal::ReadResult::Damaged;
        d.error = QStringLiteral("Prüfsumme falsch");
        return d;
    }
    if (!decodeBuchungQueue(file.mid(kHeadSize, int(length)), d.queue)) {
        d.result = QueueJournal::ReadResult::Damaged;
        d.error = QStringLiteral("Einträge nicht lesbar");
        return d;
    }
    // The record count stays -1, which makes the next step a rewrite into the newer form; records
    // cannot be appended behind this one.
    d.serial = qFromBigEndian<qint64>(file.constData() + kMagicSize);
    return d;
}

Decoded decodeFile(const QByteArray& file)
{
    if (file.startsWith(QByteArray(kEarlierMagic, kMagicSize)))
        return decodeEarlier(file);
    Decoded d;
    if (!file.startsWith(QByteArray(kMagic, kMagicSize))) {
        d.result = QueueJournal::ReadResult::Damaged;
        d.error = QStringLiteral("keine Sicherungskopie der Offline-Buchungen");
        return d;
    }
    qint64 pos = kMagicSize;
    int records = 0;
    const qint64 size = file.size();
    while (pos < size) {
        const qint64 rest = size - pos;
        const char* record = file.constData() + pos;
        // The length sits behind the type and the serial, at offset 9. With fewer than 13 bytes
        // left it may be missing, and -1 stands for that.
        const qint64 length = rest < kRecordHeadSize ? -1 : qFromBigEndian<quint32>(record + 9);
        // A record that runs past the end was being written when the program ended.
        if (length < 0 || kRecordHeadSize + length + kCrcSize > rest)
            break;
        const qint64 body = kRecordHeadSize + length;
        if (qFromBigEndian<quint32>(record + body) != crcOf(record, body)) {
            // A wrong checksum in the very last record counts as an unfinished write. With more
            // bytes behind it, it is damage: skipping the record would make later removals hit the
            // wrong entries.
            if (pos + body + kCrcSize == size)
                break;
            d.result = QueueJournal::ReadResult::Damaged;
            d.error = QStringLiteral("Prüfsumme falsch bei Byte %1").arg(pos);
            return d;
        }
        if (!applyRecord(record[0], file.mid(int(pos + kRecordHeadSize), int(length)), &d.queue)) {
            d.result = QueueJournal::ReadResult::Damaged;
            d.error = QStringLiteral("Eintrag bei Byte %1 nicht lesbar").arg(pos);
            return d;
        }
        // Set only after the record was applied, so the serial matches the queue even when a later
        // record stops the loop.
        d.serial = qFromBigEndian<qint64>(record + 1);
        ++records;
        pos += body + kCrcSize;
    }
    // The result stays Ok although the error has text, because the whole records still give a
    // usable queue. Count and size stay -1, so the next step rewrites the file and drops the tail.
    if (pos < size) {
        d.error = QStringLiteral("unvollständiger letzter Eintrag (%1 Bytes)").arg(size - pos);
        return d;
    }
    d.records = records;
    d.size = size;
    return d;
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
    // A write may take fewer bytes than asked: if 60 of 100 go through, the next round starts at
    // byte 60 with 40 left. A signal only repeats the call. A result of 0 sets no errno and would
    // loop forever, so it is reported as a full disk.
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
    // The code is taken before close, which may change errno itself.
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

QByteArray QueueJournal::fileMagic()
{
    return QByteArray(kMagic, kMagicSize);
}

QByteArray QueueJournal::encodeRecord(char type, qint64 serial, const QByteArray& payload)
{
    // Byte 0 is the type, 1 to 8 the serial and 9 to 12 the length; decodeFile reads the same
    // offsets. A removal has 13 + 4 + 4 = 21 bytes.
    QByteArray record(kRecordHeadSize, '\0');
    record[0] = type;
    qToBigEndian<qint64>(serial, record.data() + 1);
    qToBigEndian<quint32>(quint32(payload.size()), record.data() + 9);
    record.append(payload);
    return record + be32(crcOf(record.constData(), record.size()));
}

QByteArray QueueJournal::encodeSnapshot(qint64 serial, const QList<BuchungEntry>& queue)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_0);
    out << quint32(queue.size());
    for (const BuchungEntry& e : queue)
        writeEntry(out, e);
    return encodeRecord(kSnapshot, serial, payload);
}

QueueJournal::ReadResult
QueueJournal::decode(const QByteArray& file, QList<BuchungEntry>* queue, qint64* serial, QString* error)
{
    const Decoded d = decodeFile(file);
    // Filled in whatever the result, so after damage the caller still gets what the records before
    // it gave.
    if (queue)
        *queue = d.queue;
    if (serial)
        *serial = d.serial;
    setError(error, d.error);
    return d.result;
}

QueueJournal::ReadResult QueueJournal::read(QList<BuchungEntry>* queue, qint64* serial, QString* error)
{
    // Forgotten first, so each early return leaves the journal in need of a rewrite. When the file
    // is absent, the caller's queue, serial and error stay untouched.
    m_records = -1;
    m_size = -1;
    QFile file(m_path);
    if (!file.exists())
        return ReadResult::Absent;
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, file.errorString());
        return ReadResult::Damaged;
    }
    if (file.size() > kFileLimit) {
        setError(error, QStringLiteral("Datei zu groß (%1 Bytes)").arg(file.size()));
        return ReadResult::Damaged;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        setError(error, file.errorString());
        return ReadResult::Damaged;
    }
    const Decoded d = decodeFile(bytes);
    if (queue)
        *queue = d.queue;
    if (serial)
        *serial = d.serial;
    setError(error, d.error);
    // Even with Ok these may be -1: after the earlier form or an unfinished last record.
    if (d.result == ReadResult::Ok) {
        m_records = d.records;
        m_size = d.size;
    }
    return d.result;
}

bool QueueJournal::needsRewrite(int queueSize) const
{
    // With 10 entries the limit is 84, so the 85th record asks for a rewrite. An empty queue asks
    // for one as soon as there is more than one record, so removed bookings do not linger in the
    // file.
    return m_records < 0 || m_size < 0 || m_records > 2 * queueSize + 64 || (queueSize == 0 && m_records > 1);
}

bool QueueJournal::append(qint64 serial, const BuchungEntry& entry, QString* error)
{
    return appendRecord(encodeRecord(kAppended, serial, entryBytes(entry)), error);
}

bool QueueJournal::remove(qint64 serial, int index, QString* error)
{
    // The index is the position before this removal. It is not checked here, but replay refuses
    // one outside the queue, so the caller must pass a valid one.
    return appendRecord(encodeRecord(kRemoval, serial, be32(quint32(index))), error);
}

QString QueueJournal::keepDamaged()
{
    m_records = -1;
    m_size = -1;
    const QString base = m_path + QStringLiteral(".damaged-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    QString target = base;
    // A second file moved within the same second gets "-1" added, the next "-2"; an existing copy
    // is never replaced.
    for (int i = 1; QFile::exists(target); ++i)
        target = base + QLatin1Char('-') + QString::number(i);
    return QFile::rename(m_path, target) ? target : QString();
}

bool QueueJournal::appendRecord(const QByteArray& record, QString* error)
{
    if (m_records < 0 || m_size < 0) {
        setError(error, QStringLiteral("Sicherungskopie muss neu geschrieben werden"));
        return false;
    }
    // Put aside and marked unknown before anything is written, so each failing return below forces
    // a rewrite. Only the end of the method sets them again.
    const qint64 before = m_size;
    const int records = m_records;
    m_records = -1;
    m_size = -1;
#ifdef Q_OS_UNIX
    // Without O_CREAT a missing file is an error; creating one here would give a journal without
    // magic and snapshot.
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        setError(error, systemError("open", errno));
        return false;
    }
    // The first step that fails puts its name here and skips the rest of the chain; a later
    // failure of close does not replace it.
    int code = 0;
    const char* failed = nullptr;
    // Written where the last whole record ends, over anything a failed step left.
    if (::lseek(fd, off_t(before), SEEK_SET) != off_t(before)) {
        failed = "lseek";
        code = errno;
    } else if (!writeAll(fd, record, &code)) {
        failed = "write";
    } else if (::fdatasync(fd) != 0) {
        failed = "fdatasync";
        code = errno;
    }
    // Cuts off a partly written record, so the file ends with its last whole one again.
    if (failed && ::ftruncate(fd, off_t(before)) == 0)
        ::fdatasync(fd);
    if (::close(fd) != 0 && !failed) {
        failed = "close";
        code = errno;
    }
    if (failed) {
        setError(error, systemError(failed, code));
        return false;
    }
#else
    // ReadWrite keeps the content; WriteOnly alone would empty the file.
    QFile file(m_path);
    if (!file.open(QIODevice::ReadWrite) || !file.seek(before) || file.write(record) != record.size()
        || !file.flush()) {
        setError(error, file.errorString());
        file.resize(before);
        return false;
    }
#endif
    // The next record starts here: after 1000 bytes and a removal of 21, at 1021.
    m_size = before + record.size();
    m_records = records + 1;
    return true;
}

bool QueueJournal::rewrite(qint64 serial, const QList<BuchungEntry>& queue, QString* error)
{
    m_records = -1;
    m_size = -1;
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(folder)) {
        setError(error, QStringLiteral("Ordner %1 nicht angelegt").arg(folder));
        return false;
    }
    const QByteArray bytes = fileMagic() + encodeSnapshot(serial, queue);
#ifdef Q_OS_UNIX
    const QByteArray target = QFile::encodeName(m_path);
    // Lies in the same folder, so the rename stays within one file system and replaces the old
    // file in one step.
    const QByteArray temporary = target + ".tmp";
    int code = 0;
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        setError(error, systemError("open", errno));
        return false;
    }
    const char* failed = nullptr;
    // Synced before the rename; otherwise the final name could point to content that never reached
    // the disk.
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
    // The old file is still in place here, since the rename comes last.
    if (failed) {
        ::unlink(temporary.constData());
        setError(error, systemError(failed, code));
        return false;
    }
    // The rename is only durable once the folder's entry is on disk.
    if (!syncFolder(QFile::encodeName(folder), &code)) {
        // The new file already has its final name, but the step counts as failed and the next one
        // rewrites again.
        setError(error, systemError("fsync folder", code));
        return false;
    }
    // The snapshot is the one record; for an empty queue the file has 8 + 13 + 4 + 4 = 29 bytes.
    m_records = 1;
    m_size = bytes.size();
    return true;
#else
    // QSaveFile writes to a temporary file and replaces the old one only in commit.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush() || !file.commit()) {
        setError(error, file.errorString());
        return false;
    }
    m_records = 1;
    m_size = bytes.size();
    return true;
#endif
}
