/*
 * Turns the offline queue into bytes and back. The settings store reaches the two stream operators
 * through the registered meta type, while encodeBuchungQueue and decodeBuchungQueue run the same
 * operators over a plain byte array. Reading stops at the first damage and reports it through
 * complete.
 */
#include "data/buchungpersistence.h"

#include "core/protocollog.h"
#include "data/streamread.h"

#include <QIODevice>

QDataStream& operator<<(QDataStream& out, const BuchungPersistence& value)
{
    for (const BuchungEntry& e : value.queue) {
        // Two queues that differ only in such entries encode alike.
        if (e.request.isEmpty())
            continue;
        out << e.request << e.parameters;
    }
    return out;
}

QDataStream& operator>>(QDataStream& in, BuchungPersistence& value)
{
    value.complete = true;
    while (!in.atEnd() && in.status() == QDataStream::Ok) {
        // The settings store hands over the closing bracket of its variant as well.
        if (in.device() && in.device()->bytesAvailable() == 1 && in.device()->peek(1) == ")") {
            // An entry begins with a four-byte length, so one lone byte cannot start another.
            in.skipRawData(1);
            break;
        }
        BuchungEntry e;
        readBoundedByteArray(in, e.request);
        readBoundedString(in, e.parameters);
        if (in.status() == QDataStream::ReadCorruptData) {
            logLine(QStringLiteral("Offline-Buchungen: gespeicherter Eintrag %1 beschädigt, nicht geladen")
                        .arg(value.queue.size() + 1),
                    'F');
            break;
        }
        if (!e.request.isEmpty() || !e.parameters.isEmpty())
            value.queue.append(e);
    }
    if (in.status() != QDataStream::Ok)
        value.complete = false;
    return in;
}

QByteArray encodeBuchungQueue(const QList<BuchungEntry>& queue)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Pinned because loadQueue compares encodings to decide whether two queues are equal.
    out.setVersion(QDataStream::Qt_4_0);
    out << BuchungPersistence{queue};
    return bytes;
}

bool decodeBuchungQueue(const QByteArray& bytes, QList<BuchungEntry>& queue)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_4_0);
    BuchungPersistence value;
    in >> value;
    queue = value.queue;
    return value.complete;
}

void registerBuchungPersistence()
{
    qRegisterMetaType<BuchungPersistence>("BuchungPersistence");
    // QVariant saves a custom type under this name; changing it would make stored queues
    // unreadable.
    qRegisterMetaTypeStreamOperators<BuchungPersistence>("BuchungPersistence");
}
