/*
 * Keeps the offline booking queue in a file that grows by records: a file mark, a snapshot, then
 * appended entries, removals and sending marks, each with a serial and a checksum. Reading replays
 * them in order and, after damage, keeps what still decodes. Steps are written at the end position
 * known from a clean read or a successful rewrite; after a failed step that position is dropped
 * and a rewrite has to come first. On Unix the file is held with flock and compared by device and
 * inode before a write. A recorded refusal makes locking and writing fail.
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
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QSaveFile>
#endif

namespace {

const char kMagic[] = "RT750RQ2";
const char kEarlierMagic[] = "RT750RQ1";
constexpr int kMagicSize = 8;
// Type, serial, payload length.
constexpr int kRecordHeadSize = 1 + 8 + 4;
constexpr int kCrcSize = 4;
constexpr char kSnapshot = 'S';
constexpr char kAppended = 'A';
constexpr char kRemoval = 'R';
constexpr char kMark = 'M';
// A queue of many thousand bookings is well below this.
constexpr qint64 kFileLimit = 256 * 1024 * 1024;

// zlib takes the length as uInt, so a larger size would be cut; kFileLimit keeps files read from
// disk well below that.
quint32 crcOf(const char* data, qint64 size)
{
    return quint32(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data), uInt(size)));
}

QByteArray be32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian<quint32>(value, bytes.data());
    return bytes;
}

// The sending flag is left out, so an entry's id is the same before and after it is marked. The
// flag is stored in mark records and at the end of a snapshot.
void writeEntry(QDataStream& out, const BuchungEntry& entry)
{
    out << entry.request << entry.parameters;
}

// QDataStream keeps its first error, so one check covers both reads. After a failure the entry may
// be half filled and the callers drop it.
bool readEntry(QDataStream& in, BuchungEntry* entry)
{
    readBoundedByteArray(in, entry->request);
    readBoundedString(in, entry->parameters);
    return in.status() == QDataStream::Ok;
}

// The stream version is fixed because it decides how the texts are laid out. Another layout would
// change the ids and make them differ from those in records already written.
QByteArray entryBytes(const BuchungEntry& entry)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_0);
    writeEntry(out, entry);
    return bytes;
}

// Bookings with the same request and parameters share an id. Records therefore carry the position
// too, which tells such twins apart as long as the file is undamaged.
quint32 idOf(const BuchungEntry& entry)
{
    const QByteArray bytes = entryBytes(entry);
    return crcOf(bytes.constData(), bytes.size());
}

// The entry a removal or mark means: at its position when that one has the id, otherwise
// (only after damage, when positions cannot be trusted) the first entry with the id.
int findEntry(const QList<BuchungEntry>& queue, quint32 index, bool hasId, quint32 id, bool damaged)
{
    // With the queue A, B, a removal at position 1 carrying the id of A gives -1 here. decodeFile
    // then takes the file as damaged and asks again, and the search by id finds A at 0.
    if (!damaged)
        return index < quint32(queue.size()) && (!hasId || idOf(queue.at(int(index))) == id) ? int(index) : -1;
    // A removal without an id cannot be matched once positions are in doubt, so its entry stays in
    // the queue.
    if (!hasId)
        return -1;
    for (int i = 0; i < queue.size(); ++i) {
        if (idOf(queue.at(i)) == id)
            return i;
    }
    return -1;
}

// Applies one record's payload to the queue; false when it does not fit it. After
// damage a removal or mark whose entry is not there is passed over: the entry went with
// the damage, and what is readable stays.
bool applyRecord(char type, const QByteArray& payload, bool damaged, QList<BuchungEntry>* queue, quint32* removedId)
{
    QDataStream in(payload);
    in.setVersion(QDataStream::Qt_4_0);
    switch (type) {
    case kSnapshot: {
        // The count is tested before memory is reserved for it. In a payload of 100 bytes a count
        // of 13 would need at least 104 and is rejected.
        quint32 count = 0;
        in >> count;
        // Every entry takes at least its two lengths.
        if (in.status() != QDataStream::Ok || qint64(count) * 8 > payload.size())
            return false;
        // Read into a list of its own, so a snapshot that breaks off halfway leaves the queue as
        // it was.
        QList<BuchungEntry> entries;
        entries.reserve(int(count));
        for (quint32 i = 0; i < count; ++i) {
            BuchungEntry e;
            if (!readEntry(in, &e))
                return false;
            entries.append(e);
        }
        // Optional tail: the number of entries marked as sending, then their positions. A snapshot
        // that ends before it has no marked entries; bytes left over after it make the record
        // invalid.
        if (!in.atEnd()) {
            quint32 marks = 0;
            in >> marks;
            if (in.status() != QDataStream::Ok || qint64(marks) * 4 > payload.size())
                return false;
            for (quint32 i = 0; i < marks; ++i) {
                quint32 position = 0;
                in >> position;
                if (in.status() != QDataStream::Ok || position >= count)
                    return false;
                entries[int(position)].sending = true;
            }
            if (!in.atEnd())
                return false;
        }
        // In an undamaged file a snapshot is the complete state and replaces whatever the earlier
        // records built up.
        if (!damaged) {
            *queue = entries;
            return true;
        }
        // A snapshot after damage: what was recovered before it is kept as well.
        for (const BuchungEntry& e : qAsConst(entries)) {
            // The comparison ignores the sending flag, so a booking recovered earlier is not added
            // again and keeps the flag it had.
            if (!queue->contains(e))
                queue->append(e);
        }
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
        // Two forms are read: the position alone in 4 bytes, or position and id in 8. remove
        // writes the longer one.
        if (payload.size() != 4 && payload.size() != 8)
            return false;
        const bool hasId = payload.size() == 8;
        const quint32 id = hasId ? qFromBigEndian<quint32>(payload.constData() + 4) : 0;
        const int found = findEntry(*queue, qFromBigEndian<quint32>(payload.constData()), hasId, id, damaged);
        if (found >= 0)
            queue->removeAt(found);
        *removedId = id;
        return found >= 0 || damaged;
    }
    case kMark: {
        // Position, id and one flag byte, which must be 0 or 1.
        if (payload.size() != 9 || uchar(payload.at(8)) > 1)
            return false;
        const quint32 id = qFromBigEndian<quint32>(payload.constData() + 4);
        const int found = findEntry(*queue, qFromBigEndian<quint32>(payload.constData()), true, id, damaged);
        if (found >= 0)
            (*queue)[found].sending = payload.at(8) == 1;
        return found >= 0 || damaged;
    }
    default:
        return false;
    }
}

bool knownType(char type)
{
    return type == kSnapshot || type == kAppended || type == kRemoval || type == kMark;
}

// Length of the record that starts at pos when it is whole and its checksum holds; -1
// when not, -2 when it runs past the end of the file.
qint64 wholeRecordAt(const QByteArray& file, qint64 pos)
{
    // Type at 0, serial at 1, length at 9, payload from 13, then the checksum over all of that. A
    // payload of 20 bytes gives a body of 33 and a result of 37. The length is widened to 64 bits
    // first, so a corrupt one cannot wrap around in the sum.
    const qint64 rest = file.size() - pos;
    if (rest < kRecordHeadSize)
        return -2;
    const char* record = file.constData() + pos;
    const qint64 length = qFromBigEndian<quint32>(record + 9);
    if (kRecordHeadSize + length + kCrcSize > rest)
        return -2;
    const qint64 body = kRecordHeadSize + length;
    if (qFromBigEndian<quint32>(record + body) != crcOf(record, body))
        return -1;
    return body + kCrcSize;
}

// The first offset from pos on where a whole record of a known type starts; -1 if none.
qint64 nextRecord(const QByteArray& file, qint64 pos)
{
    for (qint64 p = pos; p + kRecordHeadSize + kCrcSize <= file.size(); ++p) {
        // The type byte is tested first, so the checksum is computed only at offsets that hold one
        // of the four letters.
        if (knownType(file.at(int(p))) && wholeRecordAt(file, p) > 0)
            return p;
    }
    return -1;
}

// What a replay yields: the public contents plus the record count and file size that appending
// needs. Those two stay -1 unless a file in the current layout was read cleanly to its last byte,
// and readContents passes them on.
struct Decoded
{
    QueueJournal::ReadResult result = QueueJournal::ReadResult::Ok;
    QList<BuchungEntry> queue;
    qint64 serial = 0;
    QString error;
    int records = -1; // -1: the file should be rewritten before the next step
    qint64 size = -1;
    // Counts the places where something was lost, not the bookings lost there.
    int unreadable = 0;
    QList<QueueJournal::Removal> removals;
};

// Reads the earlier layout: file mark, serial, length, the entries as one block, and one checksum
// over everything before it. The record count stays -1 even on success, so the first change has to
// go through rewrite, which writes the current layout.
Decoded decodeEarlier(const QByteArray& file)
{
    Decoded d;
    constexpr int kHeadSize = kMagicSize + 8 + 4;
    if (file.size() < kHeadSize + kCrcSize) {
        d.result = QueueJournal::ReadResult::Damaged;
        d.error = QStringLiteral("Datei zu kurz");
        return d;
    }
    const quint32 length = qFromBigEndian<quint32>(file.constData() + kMagicSize + 8);
    // The length must account for the file exactly: with 20 bytes of head and 4 of checksum, a
    // file of 124 bytes needs a length of 100.
    if (qint64(length) != qint64(file.size()) - kHeadSize - kCrcSize) {
        d.result = QueueJournal::ReadResult::Damaged;
        d.error = QStringLiteral("Länge %1 passt nicht zur Dateigröße %2").arg(length).arg(file.size());
        return d;
    }
    const qint64 body = file.size() - kCrcSize;
    if (qFromBigEndian<quint32>(file.constData() + body) != crcOf(file.constData(), body)) {
        d.result = QueueJournal::ReadResult::Damaged;
        d.error = QStringLiteral("Prüfsumme falsch");
        return d;
    }
    // On failure the queue may already hold the entries before the damage, while the serial stays
    // 0.
    if (!decodeBuchungQueue(file.mid(kHeadSize, int(length)), d.queue)) {
        d.result = QueueJournal::ReadResult::Damaged;
        d.error = QStringLiteral("Einträge nicht lesbar");
        return d;
    }
    d.serial = qFromBigEndian<qint64>(file.constData() + kMagicSize);
    return d;
}

// Replays the file record by record. Once damage is noted it holds for the rest of the file, so
// later removals and marks are matched by id, and a later snapshot is merged instead of replacing
// the queue.
Decoded decodeFile(const QByteArray& file)
{
    if (file.startsWith(QByteArray(kEarlierMagic, kMagicSize)))
        return decodeEarlier(file);
    Decoded d;
    QStringList problems;
    bool damaged = false;
    // lost tells whether content is missing or merely odd. Only the first 8 texts are kept, while
    // the count goes on.
    auto damage = [&](const QString& problem, bool lost) {
        damaged = true;
        if (lost)
            ++d.unreadable;
        if (problems.size() < 8)
            problems.append(problem);
    };
    // A wrong file mark does not end the reading: the records carry their own checksums and can
    // still be recovered.
    const bool magicHolds = file.startsWith(QByteArray(kMagic, kMagicSize));
    if (!magicHolds)
        damage(QStringLiteral("Dateikennung falsch"), false);
    // A file of 8 bytes or fewer never enters the loop; the check for zero records after it
    // reports it.
    qint64 pos = kMagicSize;
    int records = 0;
    bool first = true;
    qint64 last = 0;
    const qint64 size = file.size();
    while (pos < size) {
        const qint64 length = wholeRecordAt(file, pos);
        const char* record = file.constData() + pos;
        if (length < 0 || !knownType(record[0])) {
            // The search goes on at the next byte even when the record seems to run past the end,
            // since a corrupt length looks the same and whole records may follow.
            const qint64 next = nextRecord(file, pos + 1);
            if (next < 0) {
                // Nothing readable follows: a cut record is a write that did not finish.
                if (length == -2 && !damaged && !first)
                    d.error = QStringLiteral("unvollständiger letzter Eintrag (%1 Bytes)").arg(size - pos);
                else
                    damage(QStringLiteral("Bytes %1 bis %2 nicht lesbar").arg(pos).arg(size), true);
                pos = size;
                break;
            }
            damage(QStringLiteral("Bytes %1 bis %2 nicht lesbar").arg(pos).arg(next), true);
            pos = next;
            continue;
        }
        const char type = record[0];
        const qint64 serial = qFromBigEndian<qint64>(record + 1);
        const QByteArray payload = file.mid(int(pos + kRecordHeadSize), int(length - kRecordHeadSize - kCrcSize));
        // Serials rise by one from record to record. After 7, a record with 7 or less is skipped,
        // 8 is applied, and 10 is applied too but reported as 8 to 9 missing.
        if (!first && serial <= last) {
            // A record written again, or an older one: it happened already.
            damage(QStringLiteral("Eintrag bei Byte %1 wiederholt (Stand %2 nach %3)").arg(pos).arg(serial).arg(last),
                   false);
            pos += length;
            continue;
        }
        // Checked before the record is applied, so that damaged is already set when a removal or
        // mark after a gap is looked up.
        if (first && type != kSnapshot)
            damage(QStringLiteral("Anfangsstand fehlt vor Byte %1").arg(pos), true);
        else if (!first && serial != last + 1)
            damage(QStringLiteral("Stände %1 bis %2 fehlen vor Byte %3").arg(last + 1).arg(serial - 1).arg(pos), true);
        quint32 removedId = 0;
        // A failed call has changed nothing in the queue, so the second call cannot apply the
        // record twice.
        if (!applyRecord(type, payload, damaged, &d.queue, &removedId)) {
            damage(QStringLiteral("Eintrag bei Byte %1 nicht lesbar").arg(pos), true);
            // Applied again as after damage, where a position is not trusted.
            applyRecord(type, payload, true, &d.queue, &removedId);
        }
        // Listed even when the entry was not found after damage, as the id comes from the payload.
        if (type == kRemoval && payload.size() == 8)
            d.removals.append({serial, removedId});
        // Serial and count move on even when the payload did not fit; otherwise the next record
        // would be reported as following a gap.
        d.serial = serial;
        last = serial;
        first = false;
        ++records;
        pos += length;
    }
    // Not one record: every file this program writes holds at least its snapshot.
    if (records == 0 && (magicHolds || d.unreadable == 0))
        damage(QStringLiteral("kein Eintrag lesbar"), true);
    if (damaged) {
        d.result = QueueJournal::ReadResult::Damaged;
        d.error = problems.join(QStringLiteral("; "));
        return d;
    }
    // A cut last record leaves the result Ok with a text in error. Returning before records and
    // size are set forces a rewrite, which removes the cut bytes.
    if (!d.error.isEmpty())
        return d;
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
// The code is passed in because calls made between the failure and this text, such as close, may
// change errno.
QString systemError(const char* step, int code)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(step), QString::fromLocal8Bit(std::strerror(code)));
}

// write may take fewer bytes than asked or be interrupted by a signal, so it is repeated until
// nothing is left. A result of 0 sets no errno and would loop forever; it is reported as a full
// disk.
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
    // Saved before close, which may set errno itself.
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

QueueJournal::~QueueJournal()
{
    releaseLock();
}

QString QueueJournal::defaultPath()
{
    return QDir::homePath() + QStringLiteral("/RT750/queue.dat");
}

QByteArray QueueJournal::fileMagic()
{
    return QByteArray(kMagic, kMagicSize);
}

quint32 QueueJournal::entryId(const BuchungEntry& entry)
{
    return idOf(entry);
}

// The counterpart of wholeRecordAt. The checksum covers the head as well, so a changed type,
// serial or length is noticed. The serial has to be one above that of the record before it, or
// replay reports a gap.
QByteArray QueueJournal::encodeRecord(char type, qint64 serial, const QByteArray& payload)
{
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
    // Positions of the marked entries. For a queue of three with the second one marked, the tail
    // is the count 1 followed by the position 1.
    QList<quint32> sending;
    for (int i = 0; i < queue.size(); ++i) {
        writeEntry(out, queue.at(i));
        if (queue.at(i).sending)
            sending.append(quint32(i));
    }
    // Written only when there are any, so a queue without them keeps the earlier layout.
    if (!sending.isEmpty()) {
        out << quint32(sending.size());
        for (quint32 position : qAsConst(sending))
            out << position;
    }
    return encodeRecord(kSnapshot, serial, payload);
}

namespace {

// Leaves out record count and size, which matter only for writing on.
QueueJournal::Contents contentsOf(const Decoded& d)
{
    QueueJournal::Contents c;
    c.result = d.result;
    c.queue = d.queue;
    c.serial = d.serial;
    c.error = d.error;
    c.unreadable = d.unreadable;
    c.removals = d.removals;
    return c;
}

} // namespace

QueueJournal::Contents QueueJournal::decodeContents(const QByteArray& file)
{
    return contentsOf(decodeFile(file));
}

// The out pointers may be null. The queue is handed over for a damaged file too, with what could
// be recovered.
QueueJournal::ReadResult
QueueJournal::decode(const QByteArray& file, QList<BuchungEntry>* queue, qint64* serial, QString* error)
{
    const Contents c = decodeContents(file);
    if (queue)
        *queue = c.queue;
    if (serial)
        *serial = c.serial;
    setError(error, c.error);
    return c.result;
}

QueueJournal::ReadResult QueueJournal::read(QList<BuchungEntry>* queue, qint64* serial, QString* error)
{
    const Contents c = readContents();
    if (queue)
        *queue = c.queue;
    if (serial)
        *serial = c.serial;
    setError(error, c.error);
    return c.result;
}

// The end position is cleared first, so an early return leaves appending barred until a rewrite.
// An Ok result may still bring -1, for the earlier layout or a cut last record. No lock is taken
// here; lock is a call of its own.
QueueJournal::Contents QueueJournal::readContents()
{
    m_records = -1;
    m_size = -1;
    Contents c;
    const QFileInfo info(m_path);
    // Asked before exists, which follows links: a link to a missing target would otherwise pass as
    // an absent file.
    if (info.isSymLink()) {
        c.result = ReadResult::Refused;
        c.error = QStringLiteral("%1 ist ein symbolischer Link, er wird weder gelesen noch beschrieben").arg(m_path);
        m_refusal = c.error;
        return c;
    }
    if (!info.exists()) {
        c.result = ReadResult::Absent;
        return c;
    }
    if (!info.isFile()) {
        c.result = ReadResult::Refused;
        c.error = QStringLiteral("%1 ist keine Datei").arg(m_path);
        m_refusal = c.error;
        return c;
    }
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        c.result = ReadResult::Damaged;
        c.error = file.errorString();
        c.unreadable = 1;
        return c;
    }
    if (file.size() > kFileLimit) {
        c.result = ReadResult::Damaged;
        c.error = QStringLiteral("Datei zu groß (%1 Bytes)").arg(file.size());
        c.unreadable = 1;
        return c;
    }
    const QByteArray bytes = file.readAll();
    // readAll returns what it got before an error. Without this check a short read could pass for
    // a cut last record, and the rewrite after it would drop bookings.
    if (file.error() != QFileDevice::NoError) {
        c.result = ReadResult::Damaged;
        c.error = file.errorString();
        c.unreadable = 1;
        return c;
    }
    const Decoded d = decodeFile(bytes);
    c = contentsOf(d);
    if (d.result == ReadResult::Ok) {
        m_records = d.records;
        m_size = d.size;
    }
    return c;
}

// Bounds the file's growth: with 10 bookings 84 records are accepted and 85 are not. An empty
// queue accepts nothing beyond its snapshot, so finished bookings do not stay in the file.
bool QueueJournal::needsRewrite(int queueSize) const
{
    return m_records < 0 || m_size < 0 || m_records > 2 * queueSize + 64 || (queueSize == 0 && m_records > 1);
}

bool QueueJournal::append(qint64 serial, const BuchungEntry& entry, QString* error)
{
    return appendRecord(encodeRecord(kAppended, serial, entryBytes(entry)), error);
}

// index is the position the entry had before it was taken out, since replay looks it up in the
// queue as the preceding record left it.
bool QueueJournal::remove(qint64 serial, int index, const BuchungEntry& removed, QString* error)
{
    return appendRecord(encodeRecord(kRemoval, serial, be32(quint32(index)) + be32(idOf(removed))), error);
}

bool QueueJournal::mark(qint64 serial, int index, const BuchungEntry& entry, bool sending, QString* error)
{
    const QByteArray payload = be32(quint32(index)) + be32(idOf(entry)) + QByteArray(1, sending ? '\1' : '\0');
    return appendRecord(encodeRecord(kMark, serial, payload), error);
}

// Moves the file aside and returns its new path, or an empty text after a refusal or a failed
// rename. A second copy within the same second gets "-1" at its end. The cleared position makes a
// rewrite the next possible step.
QString QueueJournal::keepDamaged()
{
    m_records = -1;
    m_size = -1;
    if (!m_refusal.isEmpty())
        return QString();
    const QString base = m_path + QStringLiteral(".damaged-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    QString target = base;
    for (int i = 1; QFile::exists(target); ++i)
        target = base + QLatin1Char('-') + QString::number(i);
    return QFile::rename(m_path, target) ? target : QString();
}

bool QueueJournal::appendRecord(const QByteArray& record, QString* error)
{
    if (m_records < 0 || m_size < 0) {
        setError(error,
                 m_refusal.isEmpty() ? QStringLiteral("Sicherungskopie muss neu geschrieben werden") : m_refusal);
        return false;
    }
    const qint64 before = m_size;
    const int records = m_records;
    // Cleared before the write and set again only after success, so a failed step bars further
    // ones until a rewrite or a new clean read. After a record of 40 bytes at 100 the next one
    // starts at 140.
    m_records = -1;
    m_size = -1;
    // Checked before every step: only the file this object holds locked is extended.
    if (!mayReplace(error) || !writeRecordAt(before, record, error))
        return false;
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
    if (!mayReplace(error))
        return false;
    const QByteArray bytes = fileMagic() + encodeSnapshot(serial, queue);
    if (!replaceWith(bytes, error))
        return false;
    // The new file consists of the file mark and one snapshot, whatever number of records the old
    // one had.
    m_records = 1;
    m_size = bytes.size();
    return true;
}

#ifdef Q_OS_UNIX

namespace {

const QString& heldByOtherText()
{
    static const QString text = QStringLiteral("wird von einem anderen Programm geschrieben (Sperre belegt)");
    return text;
}

// A file put in place under the same path has another inode. The held descriptor keeps its own
// inode from being reused, so equal numbers mean the same file.
bool sameFile(const struct stat& a, quint64 device, quint64 inode)
{
    return quint64(a.st_dev) == device && quint64(a.st_ino) == inode;
}

} // namespace

// Closing the descriptor gives up its flock. Device and inode keep their old values, so they are
// compared only while m_fd is 0 or more.
void QueueJournal::releaseLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

// Returns true with m_fd still -1 when the file does not exist yet, so success alone does not mean
// that a lock is held.
bool QueueJournal::lock(QString* error)
{
    if (!m_refusal.isEmpty()) {
        setError(error, m_refusal);
        return false;
    }
    // Opening the file again would give a second descriptor whose flock conflicts with the one
    // already held here.
    if (m_fd >= 0)
        return true;
    const QByteArray path = QFile::encodeName(m_path);
    const int fd = ::open(path.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        if (code == ENOENT)
            return true; // the first rewrite creates the file locked
        if (code == ELOOP)
            m_refusal
                = QStringLiteral("%1 ist ein symbolischer Link, er wird weder gelesen noch beschrieben").arg(m_path);
        setError(error, m_refusal.isEmpty() ? systemError("open", code) : m_refusal);
        return false;
    }
    struct stat st;
    // Looks at the opened descriptor, not the path, so the check and the lock concern the same
    // file.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        m_refusal = QStringLiteral("%1 ist keine Datei").arg(m_path);
        setError(error, m_refusal);
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        ::close(fd);
        // Only a lock held elsewhere becomes a lasting refusal; after another flock error a later
        // call may try again.
        if (code == EWOULDBLOCK) {
            m_heldByOther = true;
            m_refusal = QStringLiteral("%1 %2").arg(m_path, heldByOtherText());
        }
        setError(error, m_refusal.isEmpty() ? systemError("flock", code) : m_refusal);
        return false;
    }
    // Earlier versions left it readable for others; it holds the user's bookings.
    ::fchmod(fd, 0600);
    m_fd = fd;
    m_device = quint64(st.st_dev);
    m_inode = quint64(st.st_ino);
    return true;
}

// Decides whether the path may be written: yes when nothing is there or when it is the file held
// here. Without a held file it tries to lock the one present.
bool QueueJournal::mayReplace(QString* error)
{
    if (!m_refusal.isEmpty()) {
        setError(error, m_refusal);
        return false;
    }
    struct stat st;
    if (::lstat(QFile::encodeName(m_path).constData(), &st) != 0) {
        if (errno == ENOENT)
            return true;
        setError(error, systemError("lstat", errno));
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        m_refusal = QStringLiteral("%1 ist ein symbolischer Link, er wird weder gelesen noch beschrieben").arg(m_path);
        setError(error, m_refusal);
        return false;
    }
    if (m_fd >= 0 && sameFile(st, m_device, m_inode))
        return true;
    // A file this object neither read under its lock nor wrote: another writer's.
    if (m_fd < 0 && !lock(error))
        return false;
    // Compares the file just locked with the one lstat saw, so a swap between the two calls is
    // noticed. If the file vanished in between, m_fd is still -1 and the call fails.
    if (m_fd >= 0 && sameFile(st, m_device, m_inode))
        return true;
    setError(error, QStringLiteral("%1 wurde von einem anderen Programm ersetzt").arg(m_path));
    return false;
}

// Writes one record at the given end and returns true only once fdatasync has succeeded, so the
// caller moves its end position only for a record that was synced.
bool QueueJournal::writeRecordAt(qint64 before, const QByteArray& record, QString* error)
{
    // Reached when the path is missing and nothing is held: mayReplace allows that case for the
    // sake of rewrite, but there is nothing to extend.
    if (m_fd < 0) {
        setError(error, QStringLiteral("%1 fehlt").arg(m_path));
        return false;
    }
    int code = 0;
    const char* failed = nullptr;
    // Written where the last whole record ends, over anything a failed step left.
    if (::lseek(m_fd, off_t(before), SEEK_SET) != off_t(before)) {
        failed = "lseek";
        code = errno;
    } else if (!writeAll(m_fd, record, &code)) {
        failed = "write";
    } else if (::fdatasync(m_fd) != 0) {
        failed = "fdatasync";
        code = errno;
    }
    if (failed) {
        // Cuts off a half-written record. The message uses the code saved before, so these calls
        // cannot change it.
        if (::ftruncate(m_fd, off_t(before)) == 0)
            ::fdatasync(m_fd);
        setError(error, systemError(failed, code));
        return false;
    }
    return true;
}

// Writes a temporary file beside the target, syncs it and renames it over the target, so the path
// leads to either the old or the complete new content. The temporary has to be in the same folder,
// as rename does not work across file systems.
bool QueueJournal::replaceWith(const QByteArray& bytes, QString* error)
{
    const QString folder = QFileInfo(m_path).absolutePath();
    const QByteArray target = QFile::encodeName(m_path);
    const QByteArray temporary = target + ".tmp";
    int code = 0;
    // Created here and nowhere else: never through a link, never an existing file. One
    // that a rewrite left behind is taken away when no other writer holds it.
    int fd = -1;
    // The second attempt is for a leftover that was removed, or that vanished before lstat.
    for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
        fd = ::open(temporary.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        code = errno;
        if (fd >= 0 || code != EEXIST || attempt > 0)
            break;
        struct stat st;
        if (::lstat(temporary.constData(), &st) != 0)
            continue;
        if (S_ISREG(st.st_mode)) {
            const int old = ::open(temporary.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            // Getting the lock shows that no other writer is at work on the leftover; it was only
            // a test and is released by the close.
            const bool free = old >= 0 && ::flock(old, LOCK_EX | LOCK_NB) == 0;
            if (old >= 0)
                ::close(old);
            if (!free) {
                setError(error, QStringLiteral("%1 %2").arg(QFile::decodeName(temporary), heldByOtherText()));
                return false;
            }
        } else if (!S_ISLNK(st.st_mode)) {
            // Something else under that name, such as a folder, is left alone; code still holds
            // EEXIST for the message below.
            break;
        }
        // Removing a link leaves what it points to alone.
        ::unlink(temporary.constData());
    }
    if (fd < 0) {
        setError(error, systemError("open", code));
        return false;
    }
    const char* failed = nullptr;
    // Locked before the rename, so the file is already held when it appears under the journal's
    // name.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        failed = "flock";
        code = errno;
    } else if (!writeAll(fd, bytes, &code)) {
        failed = "write";
    } else if (::fsync(fd) != 0) {
        failed = "fsync";
        code = errno;
    }
    struct stat st;
    // Taken from the descriptor before the rename, which keeps the inode, so mayReplace recognises
    // the file later.
    if (!failed && ::fstat(fd, &st) != 0) {
        failed = "fstat";
        code = errno;
    }
    if (!failed && ::rename(temporary.constData(), target.constData()) != 0) {
        failed = "rename";
        code = errno;
    }
    // m_fd has not been touched yet, so after a failure the old file stays in place and its lock
    // stays held.
    if (failed) {
        ::unlink(temporary.constData());
        ::close(fd);
        setError(error, systemError(failed, code));
        return false;
    }
    // The new file is the one held from now on; the old one's lock goes with it.
    releaseLock();
    m_fd = fd;
    m_device = quint64(st.st_dev);
    m_inode = quint64(st.st_ino);
    // The rename is only durable once the folder's entry is on disk.
    if (!syncFolder(QFile::encodeName(folder), &code)) {
        // The new file is in place and held, but false leaves the record count at -1, so the next
        // step has to be another rewrite.
        setError(error, systemError("fsync folder", code));
        return false;
    }
    return true;
}

#else

// Without advisory locks here: the program's single-instance lock keeps to one writer.
void QueueJournal::releaseLock() { }

// Only a refusal recorded by readContents stops the caller here. On success error is set to an
// empty text.
bool QueueJournal::lock(QString* error)
{
    setError(error, m_refusal);
    return m_refusal.isEmpty();
}

bool QueueJournal::mayReplace(QString* error)
{
    setError(error, m_refusal);
    return m_refusal.isEmpty();
}

bool QueueJournal::writeRecordAt(qint64 before, const QByteArray& record, QString* error)
{
    QFile file(m_path);
    // Opened for reading as well, since WriteOnly alone would empty the file. flush hands the
    // bytes to the system but does not force them to disk.
    if (!file.open(QIODevice::ReadWrite) || !file.seek(before) || file.write(record) != record.size()
        || !file.flush()) {
        setError(error, file.errorString());
        file.resize(before);
        return false;
    }
    return true;
}

bool QueueJournal::replaceWith(const QByteArray& bytes, QString* error)
{
    // QSaveFile writes to a temporary file and replaces the target in commit. A return before that
    // drops the temporary and leaves the old file.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush() || !file.commit()) {
        setError(error, file.errorString());
        return false;
    }
    return true;
}

#endif
