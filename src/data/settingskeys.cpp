/*
 * Defines the keys of the settings store and the built-in deployment values, and reads those
 * values with a fallback. The three accessors at the end share one helper that opens the store at
 * each call, so nothing is cached here. The cipher suffix is then brought to a fixed byte length.
 */
#include "data/settingskeys.h"

#include "data/storedvalue.h"
#include "server/wire/cipher.h"

#include <QSettings>

namespace SettingsKeys {

const QString settingsRecord = QStringLiteral("rt750_settings");
const QString profileList = QStringLiteral("ProfileDataPersistence");
const QString profileIndex = QStringLiteral("ProfileDataPersistenceIndex");
const QString bookingQueue = QStringLiteral("rt750_buchung_rq");
const QString bookingQueueSerial = QStringLiteral("rt750_buchung_rq_serial");
const QString deviceId = QStringLiteral("rt750_device_id");
const QString buttonListPrefix = QStringLiteral("rt750_tevak_list");
const QString attendeesView = QStringLiteral("rt750_ansicht");
const QString tableZoom = QStringLiteral("libqt_ritablewidget_zoom");
const QString colourModel = QStringLiteral("rt750_farbmodell");
const QString language = QStringLiteral("rt750_language");

const QString identitySalt = QStringLiteral("rt750_identity_salt");
const QString cipherKeySuffix = QStringLiteral("rt750_cipher_key_suffix");
const QString updatePublicKey = QStringLiteral("rt750_update_public_key");

} // namespace SettingsKeys

const char* const kDefaultIdentitySalt = "RT750_TEV_ONLINE_DEVICE_IDENTITY_SALT_2019";
const char* const kDefaultCipherKeySuffix = wire::kDefaultKeySuffix;
const char* const kDefaultUpdatePublicKey = "FGH/3GQToGfeZgQYE8jr+Uovs48xLC/W5D9QeYv372A=";

// sizeof counts the closing NUL too, so 12 characters give 13.
static_assert(sizeof(wire::kDefaultKeySuffix) == kCipherKeySuffixLength + 1, "the key suffix has 12 characters");

// Host "srv" with port 8080 gives "rt750_tevak_listsrv:8080". The host goes in as spelled, so
// another spelling makes another key.
QString buttonListKey(const QString& host, int port)
{
    return SettingsKeys::buttonListPrefix + host + QLatin1Char(':') + QString::number(port);
}

namespace {

QString readDeploymentValue(const QString& key, const char* builtIn)
{
    QSettings settings;
    const QString value = readStoredString(settings, key);
    return value.isEmpty() ? QString::fromLatin1(builtIn) : value;
}

} // namespace

QString identitySalt()
{
    return readDeploymentValue(SettingsKeys::identitySalt, kDefaultIdentitySalt);
}

QByteArray cipherKeySuffix()
{
    QByteArray suffix = readDeploymentValue(SettingsKeys::cipherKeySuffix, kDefaultCipherKeySuffix).toUtf8();
    // Cutting first keeps the fill count below from going negative: "abc" gets 9 blanks, while 15
    // bytes lose 3 and get none. The limit counts UTF-8 bytes, not characters.
    suffix = suffix.left(kCipherKeySuffixLength);
    suffix.append(kCipherKeySuffixLength - suffix.size(), ' ');
    return suffix;
}

QString updatePublicKey()
{
    return readDeploymentValue(SettingsKeys::updatePublicKey, kDefaultUpdatePublicKey);
}
