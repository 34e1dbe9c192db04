#include "data/buchungpersistence.h"

#include "core/protocollog.h"
#include "data/streamread.h"

#include <QIODevice>

namespace {

// Like Qt's reader, but the length is checked against the bytes left before anything
// is allocated.
void readBoundedByteArray(QDataStream& in, QByteArray& value)
{
    value.clear();
    quint32 length = 0;
    in >> length;
    if (in.status() != QDataStream::Ok || length == 0xFFFFFFFFu || length == 0)
        return;
    const qint64 left = in.device() ? in.device()->bytesAvailable() : 0;
    if (qint64(length) > left) {
        in.skipRawData(int(qMin<qint64>(left, INT_MAX)));
        in.setStatus(QDataStream::ReadPastEnd);
        return;
    }
    value.resize(int(length));
    if (in.readRawData(value.data(), value.size()) != value.size()) {
        value.clear();
        in.setStatus(QDataStream::ReadPastEnd);
    }
}

} // namespace

QDataStream& operator<<(QDataStream& out, const BuchungPersistence& value)
{
    for (const BuchungEntry& e : value.queue) {
        if (e.request.isEmpty())
            continue;
        out << e.request << e.parameters;
    }
    return out;
}

QDataStream& operator>>(QDataStream& in, BuchungPersistence& value)
{
    while (!in.atEnd() && in.status() == QDataStream::Ok) {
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
    return in;
}

QByteArray encodeBuchungQueue(const QList<BuchungEntry>& queue)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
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
    return in.status() == QDataStream::Ok;
}

void registerBuchungPersistence()
{
    qRegisterMetaType<BuchungPersistence>("BuchungPersistence");
    qRegisterMetaTypeStreamOperators<BuchungPersistence>("BuchungPersistence");
}
