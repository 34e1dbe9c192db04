#pragma once

#include <QByteArray>
#include <QString>

// Every key of the settings store, in one place. The store keeps all of them at the
// top level.
namespace SettingsKeys {

// Values the program remembers between runs.
extern const QString settingsRecord; // "rt750_settings", SettingsPersistence
extern const QString profileList; // "ProfileDataPersistence", ProfileDataPersistence
extern const QString profileIndex; // "ProfileDataPersistenceIndex", int
extern const QString bookingQueue; // "rt750_buchung_rq", BuchungPersistence
extern const QString bookingQueueSerial; // "rt750_buchung_rq_serial", qint64: generation of the stored queue
extern const QString deviceId; // "rt750_device_id", QString
extern const QString buttonListPrefix; // "rt750_tevak_list" + host + ':' + port
extern const QString attendeesView; // "rt750_ansicht", int
extern const QString tableZoom; // "libqt_ritablewidget_zoom"
extern const QString colourModel; // "rt750_farbmodell", int: the colour model tab's choice, 0 to 7
extern const QString language; // "rt750_language", QString: "de" or "en" over the desktop's language

// Settings that hold keys or deployment values. Each has a built-in default that a
// deployment may override in the store.
extern const QString identitySalt; // "rt750_identity_salt"
extern const QString cipherKeySuffix; // "rt750_cipher_key_suffix"
extern const QString updatePublicKey; // "rt750_update_public_key"

} // namespace SettingsKeys

// Built-in defaults of the deployment settings.
extern const char* const kDefaultIdentitySalt; // 42 characters
extern const char* const kDefaultCipherKeySuffix; // 12 characters, shared with the wire library
extern const char* const kDefaultUpdatePublicKey; // Ed25519 public key, base64; empty: none built in

constexpr int kIdentitySaltLength = 42;
constexpr int kCipherKeySuffixLength = 12;

// The key under which the button lists of one server are kept.
QString buttonListKey(const QString& host, int port);

// Accessors: each reads its setting, falling back to the built-in default when the
// setting is absent, empty or unreadable.
QString identitySalt();
// Always exactly 12 bytes: a shorter value is filled with blanks, a longer one cut.
QByteArray cipherKeySuffix();
QString updatePublicKey();
