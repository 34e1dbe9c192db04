#pragma once

#include <QByteArray>
#include <QString>

// The durable copy of the offline queue beside the settings store. The store cannot be
// trusted with it alone: when the disk fills while it writes, it reports success and
// leaves an empty file behind. The copy is written to a temporary file with every write
// checked, synced, renamed over the old copy and the folder synced, so at any moment the
// file holds either the previous or the new queue, whole.
//
// File: "RT750RQ1", serial (64-bit), payload length (32-bit), payload, CRC-32 of all that
// comes before it; integers big-endian. The payload is the queue in the stored format of
// "rt750_buchung_rq".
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

    // False with the reason when the copy could not be written; the previous copy then
    // stays as it was.
    bool write(qint64 serial, const QByteArray& payload, QString* error) const;
    ReadResult read(qint64* serial, QByteArray* payload, QString* error) const;

    static QByteArray encode(qint64 serial, const QByteArray& payload);
    static ReadResult decode(const QByteArray& file, qint64* serial, QByteArray* payload, QString* error);

private:
    QString m_path;
};
