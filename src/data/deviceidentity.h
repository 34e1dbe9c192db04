#pragma once

#include <QByteArray>
#include <QString>

// The device identity: 16 lower-case hexadecimal digits derived from the personnel
// number and a PIN, kept in the settings store under "rt750_device_id".
extern const QString kZeroDeviceId; // "0000000000000000", not set

// SHA3-256 over salt, personnel number and PIN (both as Windows-1252 bytes, no
// separators); the identity is digest bytes 4 to 11 in hexadecimal. The zero identity
// when either value is empty.
QString computeDeviceId(const QString& personnelNumber, const QString& pin, const QByteArray& salt);
// The same with the configured identity salt.
QString computeDeviceId(const QString& personnelNumber, const QString& pin);

// Computes the identity with the configured salt, stores it and returns it.
QString generateAndStoreDeviceId(const QString& personnelNumber, const QString& pin);

bool hasStoredDeviceId();
// The stored text; empty when absent or unreadable.
QString storedDeviceId();
void storeDeviceId(const QString& id);
