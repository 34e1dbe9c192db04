/*
 * Derives the device identity by hashing and keeps it in the settings store, with
 * generateAndStoreDeviceId joining the two steps.
 */
#include "data/deviceidentity.h"

#include "data/settingskeys.h"
#include "data/storedvalue.h"
#include "server/wire/codepage.h"

#include <QCryptographicHash>
#include <QSettings>

const QString kZeroDeviceId = QStringLiteral("0000000000000000");

QString computeDeviceId(const QString& personnelNumber, const QString& pin, const QByteArray& salt)
{
    if (personnelNumber.isEmpty() || pin.isEmpty())
        return kZeroDeviceId;
    // The order salt, number, PIN is part of the result; swapping calls would change every
    // identity.
    QCryptographicHash hash(QCryptographicHash::Sha3_256);
    hash.addData(salt);
    // The installations that share identities share Windows-1252, whatever this
    // machine's local encoding is.
    hash.addData(wire::toCodePage(personnelNumber));
    hash.addData(wire::toCodePage(pin));
    // The digest has 64 hexadecimal digits: skipping 8 drops bytes 0 to 3, and the next 16 are
    // bytes 4 to 11.
    return QString::fromLatin1(hash.result().toHex().mid(8, 16));
}

QString computeDeviceId(const QString& personnelNumber, const QString& pin)
{
    return computeDeviceId(personnelNumber, pin, identitySalt().toUtf8());
}

// An empty number or PIN stores the zero identity over an earlier one.
QString generateAndStoreDeviceId(const QString& personnelNumber, const QString& pin)
{
    const QString id = computeDeviceId(personnelNumber, pin);
    storeDeviceId(id);
    return id;
}

bool hasStoredDeviceId()
{
    QSettings settings;
    return containsStoredValue(settings, SettingsKeys::deviceId);
}

QString storedDeviceId()
{
    QSettings settings;
    return readStoredString(settings, SettingsKeys::deviceId);
}

void storeDeviceId(const QString& id)
{
    QSettings settings;
    settings.setValue(SettingsKeys::deviceId, id);
}
