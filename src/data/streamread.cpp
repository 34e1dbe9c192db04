/*
 * Decodes strings, byte arrays and string lists from a QDataStream without trusting the lengths in
 * the data. Each reader takes a 32-bit length or count, compares it with the bytes left on the
 * device, and only then allocates. Failures are reported through the stream status, which the list
 * reader checks after every string.
 */
#include "data/streamread.h"

#include <QIODevice>

namespace {

// A stream without a device has nothing left, so any length above zero then fails as ReadPastEnd.
qint64 remainingBytes(QDataStream& in)
{
    return in.device() ? in.device()->bytesAvailable() : 0;
}

void skipRest(QDataStream& in)
{
    const qint64 rest = remainingBytes(in);
    if (rest > 0)
        in.skipRawData(int(qMin<qint64>(rest, INT_MAX)));
}

} // namespace

void readBoundedString(QDataStream& in, QString& value)
{
    value.clear();
    quint32 length = 0;
    in >> length;
    if (in.status() != QDataStream::Ok)
        return;
    // The null marker leaves the cleared, null string; length 0 below gives an empty string that
    // is not null.
    if (length == 0xFFFFFFFFu)
        return;
    if (length == 0) {
        value = QLatin1String("");
        return;
    }
    if (length & 1u) {
        in.setStatus(QDataStream::ReadCorruptData);
        return;
    }
    if (qint64(length) > remainingBytes(in)) {
        skipRest(in);
        in.setStatus(QDataStream::ReadPastEnd);
        return;
    }
    QByteArray bytes(int(length), Qt::Uninitialized);
    if (in.readRawData(bytes.data(), bytes.size()) != bytes.size()) {
        in.setStatus(QDataStream::ReadPastEnd);
        return;
    }
    const int units = bytes.size() / 2;
    value.resize(units);
    const bool bigEndian = in.byteOrder() == QDataStream::BigEndian;
    const auto* b = reinterpret_cast<const uchar*>(bytes.constData());
    for (int i = 0; i < units; ++i) {
        // The length counts bytes, two per UTF-16 unit. Big-endian 00 41 and little-endian 41 00
        // both give 0x0041, "A".
        const ushort hi = bigEndian ? b[2 * i] : b[2 * i + 1];
        const ushort lo = bigEndian ? b[2 * i + 1] : b[2 * i];
        value[i] = QChar(ushort((hi << 8) | lo));
    }
}

void readBoundedByteArray(QDataStream& in, QByteArray& value)
{
    value.clear();
    quint32 length = 0;
    in >> length;
    if (in.status() != QDataStream::Ok || length == 0xFFFFFFFFu || length == 0)
        return;
    if (qint64(length) > remainingBytes(in)) {
        skipRest(in);
        in.setStatus(QDataStream::ReadPastEnd);
        return;
    }
    value.resize(int(length));
    if (in.readRawData(value.data(), value.size()) != value.size()) {
        value.clear();
        in.setStatus(QDataStream::ReadPastEnd);
    }
}

void readBoundedStringList(QDataStream& in, QStringList& list)
{
    const QDataStream::Status before = in.status();
    in.resetStatus();
    list.clear();
    quint32 count = 0;
    in >> count;
    // Every string takes at least its 4-byte length.
    if (in.status() == QDataStream::Ok && qint64(count) * 4 > remainingBytes(in)) {
        // Computed in 64 bits, since a count of 0x40000000 times 4 would wrap to 0 in 32. The bad
        // status also keeps the loop below from starting.
        skipRest(in);
        in.setStatus(QDataStream::ReadPastEnd);
    }
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        QString entry;
        readBoundedString(in, entry);
        if (in.status() != QDataStream::Ok) {
            list.clear();
            break;
        }
        list.append(entry);
    }
    if (before != QDataStream::Ok) {
        // setStatus does not replace an existing error, so the status is reset before the earlier
        // one is put back.
        in.resetStatus();
        in.setStatus(before);
    }
}
