#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QList>
#include <QMetaType>
#include <QString>

// One booking of the offline queue: the request as the booking exchange completed it
// (offline mark set) and the button's parameter text it was made with.
struct BuchungEntry
{
    QByteArray request;
    QString parameters;
    // Kept in the journal only: the booking went out to the server and no answer was
    // recorded, so it may have been delivered. Not part of the comparison: it is the
    // same booking either way.
    bool sending = false;

    bool operator==(const BuchungEntry& other) const
    {
        return request == other.request && parameters == other.parameters;
    }
    bool operator!=(const BuchungEntry& other) const { return !(*this == other); }
};

// The stored form of the offline queue under "rt750_buchung_rq".
struct BuchungPersistence
{
    QList<BuchungEntry> queue;
    // Not stored: false when the loader met a cut, oversized or corrupt entry, so the
    // queue holds only what came before it.
    bool complete = true;
};
Q_DECLARE_METATYPE(BuchungPersistence)

// Entries one after the other (request, then parameters), no count; entries with an
// empty request are not written.
QDataStream& operator<<(QDataStream& out, const BuchungPersistence& value);
// Appends every entry read until the stream ends; an entry whose request and parameters
// are both empty is dropped. The store hands the loader one stray byte, its closing
// bracket, at the end; the value decodes exactly when nothing else is left over.
QDataStream& operator>>(QDataStream& in, BuchungPersistence& value);

// The bytes of the save operator, as the settings store writes them inside its variant.
QByteArray encodeBuchungQueue(const QList<BuchungEntry>& queue);
// False when the bytes do not decode exactly; the entries read before the damage are in queue.
bool decodeBuchungQueue(const QByteArray& bytes, QList<BuchungEntry>& queue);

// Registers BuchungPersistence and its stream operators.
void registerBuchungPersistence();
