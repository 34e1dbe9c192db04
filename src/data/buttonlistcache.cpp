/*
 * Keeps button records as one base64 value per host and port. Storing pads or cuts each record to
 * the block size and joins them; loading slices the decoded bytes at that same size, so lists
 * already stored depend on the constant staying unchanged. An empty host or a port below 1000
 * stops both ways, but only storing logs it.
 */
#include "data/buttonlistcache.h"

#include "core/protocollog.h"
#include "data/settingskeys.h"
#include "data/storedvalue.h"

#include <QSettings>

void storeButtonLists(const RecordList& records, const QString& host, quint16 port)
{
    QByteArray all;
    all.reserve(records.size() * kButtonListRecordSize);
    for (const RecordPtr& record : records) {
        if (!record)
            continue;
        // Every stored record must be exactly one block long, or all that follow it would
        // be read back shifted.
        all.append(record->leftJustified(kButtonListRecordSize, '\0', true));
    }
    const QByteArray encoded = all.toBase64();
    // Without records nothing is written, so a list stored earlier for this server stays.
    if (encoded.isEmpty())
        return;
    if (host.isEmpty()) {
        logLine(QStringLiteral("Programmierer hat scheinbar vergessen den Servernamen zu setzen"), 'F');
        if (port < 1000)
            logLine(QStringLiteral("Ein Port < 1000 im Profil ist nicht gültig"), 'F');
        return;
    }
    if (port < 1000) {
        logLine(QStringLiteral("Ein Port < 1000 im Profil ist nicht gültig"), 'F');
        return;
    }
    QSettings settings;
    settings.setValue(buttonListKey(host, port), encoded);
}

void loadButtonLists(RecordList& records, const QString& host, quint16 port)
{
    if (host.isEmpty() || port < 1000)
        return;
    QSettings settings;
    const QString key = buttonListKey(host, port);
    if (!containsStoredValue(settings, key))
        return;
    const QByteArray decoded
        = QByteArray::fromBase64(readStoredValue(settings, key, QMetaType::QByteArray).toByteArray());
    // A rest shorter than one block is left out: two and a half blocks give two records.
    for (int offset = 0; offset + kButtonListRecordSize <= decoded.size(); offset += kButtonListRecordSize)
        records.append(RecordPtr::create(decoded.mid(offset, kButtonListRecordSize)));
}
