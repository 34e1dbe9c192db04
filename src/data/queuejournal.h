#pragma once

#include "data/buchungpersistence.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The durable copy of the offline queue beside the settings store. The store cannot be
// trusted with it alone: when the disk fills while it writes, it reports success and
// leaves an empty file behind. The copy is a journal, so that each change costs what
// the change is: a queued booking is appended as one record, a delivered or deleted one
// as a removal record, each synced before the call returns. Now and then the journal is
// rewritten as a single snapshot (temporary file, synced, renamed over the old one, the
// folder synced), so at any moment the file holds a whole queue.
//
// File: "RT750RQ2", then records. Record: type (1 byte: 'S' snapshot, 'A' appended entry,
// 'R' removal, 'M' sending mark), serial (64-bit), payload length (32-bit), payload,
// CRC-32 of the record's bytes before it; integers big-endian. Each record's serial is
// the one before it plus one. Payloads: a snapshot is an entry count (32-bit), that many
// entries, then (newer files) a count of entries on their way to the server and their
// positions (32-bit each); an appended entry is one entry; a removal is the queue
// position (32-bit), then (newer files) the removed entry's id; a sending mark is the
// position, the entry's id and 1 (on its way) or 0 (waiting again). An entry is the
// request (QByteArray) and the parameters (QString) in Qt's data stream form, as the
// settings store keeps them, but every entry is kept, also those with an empty request;
// its id is the CRC-32 of those bytes.
// A record cut off at the end of the file, with nothing readable after it, is a write
// that did not finish: reading stops before it. Anything else that does not read is
// damage: every record after it that decodes is still recovered (removals and marks
// then find their entry by id), replayed records (serial not following) are skipped.
// The earlier form, "RT750RQ1" with one serial and the queue in the settings store's
// format, is still read.
//
// The journal has one writer: the object that wrote or locked it holds an exclusive
// advisory lock on the file for its life and checks before every step that the file
// is still the one it holds. It never writes through a symbolic link.
class QueueJournal
{
public:
    enum class ReadResult
    {
        Ok,
        Absent,
        Damaged,
        // Not read: the path is a symbolic link or no regular file.
        Refused
    };

    struct Removal
    {
        qint64 serial = 0;
        quint32 id = 0;
    };
    // What a read found.
    struct Contents
    {
        ReadResult result = ReadResult::Ok;
        QList<BuchungEntry> queue;
        qint64 serial = 0;
        QString error;
        // Damaged stretches of the file that held records which could not be recovered.
        int unreadable = 0;
        // Removals the file records with the removed entry's id: what another copy still
        // holds of these has left the queue.
        QList<Removal> removals;
    };

    explicit QueueJournal(const QString& path = defaultPath());
    ~QueueJournal();
    QueueJournal(const QueueJournal&) = delete;
    QueueJournal& operator=(const QueueJournal&) = delete;

    // QDir::homePath() + "/RT750/queue.dat"
    static QString defaultPath();
    QString path() const { return m_path; }

    // The queue and the serial of the last change the file holds. Damaged: the file
    // cannot be trusted; queue and serial then hold what the records before the damage
    // gave.
    ReadResult read(QList<BuchungEntry>* queue, qint64* serial, QString* error);
    Contents readContents();

    // Takes the writer's lock for the life of this object (when there is no file yet, the
    // first rewrite takes it). False with the reason when another program holds it or the
    // path is a symbolic link; every step then fails with that reason.
    bool lock(QString* error);
    // Why every step fails; empty while the journal may be written.
    QString refusal() const { return m_refusal; }
    bool heldByOther() const { return m_heldByOther; }

    // One durable step each; false with the reason, and the journal then needs a rewrite
    // before the next step.
    bool append(qint64 serial, const BuchungEntry& entry, QString* error);
    bool remove(qint64 serial, int index, const BuchungEntry& removed, QString* error);
    bool mark(qint64 serial, int index, const BuchungEntry& entry, bool sending, QString* error);
    // The whole queue as one snapshot, replacing the file; a failure leaves the old file.
    bool rewrite(qint64 serial, const QList<BuchungEntry>& queue, QString* error);
    // True when the next step should be a rewrite: the file was not read or written by
    // this object yet, a step failed, or the journal holds many more records than the
    // queue has entries.
    bool needsRewrite(int queueSize) const;

    // Moves the file aside as path + ".damaged-yyyyMMdd_HHmmss"; the new name, or empty
    // when it could not be moved.
    QString keepDamaged();

    static QByteArray encodeRecord(char type, qint64 serial, const QByteArray& payload);
    static QByteArray encodeSnapshot(qint64 serial, const QList<BuchungEntry>& queue);
    static QByteArray fileMagic();
    static ReadResult decode(const QByteArray& file, QList<BuchungEntry>* queue, qint64* serial, QString* error);
    static Contents decodeContents(const QByteArray& file);
    static quint32 entryId(const BuchungEntry& entry);

private:
    bool appendRecord(const QByteArray& record, QString* error);
    // False with the reason when the path is not the file this object holds locked (or
    // absent, for the first file).
    bool mayReplace(QString* error);
    void releaseLock();
    // The platform's part of a step and of a rewrite.
    bool writeRecordAt(qint64 before, const QByteArray& record, QString* error);
    bool replaceWith(const QByteArray& bytes, QString* error);

    QString m_path;
    // Records in the file and its size, as far as this object knows; -1: not known.
    int m_records = -1;
    qint64 m_size = -1;
    // The locked file: descriptor and identity; -1 while none is held.
    int m_fd = -1;
    quint64 m_device = 0;
    quint64 m_inode = 0;
    QString m_refusal;
    bool m_heldByOther = false;
};
