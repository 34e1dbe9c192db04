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
// 'R' removal), serial (64-bit), payload length (32-bit), payload, CRC-32 of the record's
// bytes before it; integers big-endian. Payloads: a snapshot is an entry count (32-bit)
// and that many entries; an appended entry is one entry; a removal is the queue position
// (32-bit). An entry is the request (QByteArray) and the parameters (QString) in Qt's data
// stream form, as the settings store keeps them, but every entry is kept, also those
// with an empty request. A record cut off at the end of the file is a write that did
// not finish: reading stops before it.
// The earlier form, "RT750RQ1" with one serial and the queue in the settings store's
// format, is still read.
class QueueJournal
{
public:
    enum class ReadResult
    {
        Ok,
        Absent,
        Damaged
    };

    explicit QueueJournal(const QString& path = defaultPath());

    // QDir::homePath() + "/RT750/queue.dat"
    static QString defaultPath();
    QString path() const { return m_path; }

    // The queue and the serial of the last change the file holds. Damaged: the file
    // cannot be trusted; queue and serial then hold what the records before the damage
    // gave.
    ReadResult read(QList<BuchungEntry>* queue, qint64* serial, QString* error);

    // One durable step each; false with the reason, and the journal then needs a rewrite
    // before the next step.
    bool append(qint64 serial, const BuchungEntry& entry, QString* error);
    bool remove(qint64 serial, int index, QString* error);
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

private:
    bool appendRecord(const QByteArray& record, QString* error);

    QString m_path;
    // Records in the file and its size, as far as this object knows; -1: not known.
    int m_records = -1;
    qint64 m_size = -1;
};
