#pragma once

#include <QDataStream>
#include <QMetaType>
#include <QString>

// The application settings record. One process-wide instance; other parts read and
// assign its fields directly.
struct SettingsRecord
{
    bool gpsEnabled = false;
    qint32 gpsDistance = 1000; // metres
    qint32 gpsInterval = 30000; // milliseconds
    qint32 languageActive = 0; // check state: 0 unchecked, 2 checked
    qint32 serverTimeout = 10; // seconds
    QString ntpServer;

    SettingsRecord();
};

SettingsRecord& settingsRecord();

// The NTP host the time check asks when nothing else is set.
QString defaultNtpServer();

// Carries no data. Streaming one in records what the store holds (loadSettings takes it
// over into the process-wide record); streaming one out writes the process-wide record
// from saveSettings and otherwise the record the store held, so that the store's writes
// of other keys never replace it with a record that was not saved.
struct SettingsPersistence
{
};
Q_DECLARE_METATYPE(SettingsPersistence)

QDataStream& operator<<(QDataStream& out, const SettingsPersistence& value);
QDataStream& operator>>(QDataStream& in, SettingsPersistence& value);

// Reads "rt750_settings" into the record; the defaults stay when it is absent or unreadable.
void loadSettings();
// Writes the record to "rt750_settings". Refused (and logged) while the record was never
// loaded and the store holds one.
void saveSettings();

// Registers SettingsPersistence and ProfileDataPersistence and their stream operators;
// the entry function calls it before anything reads settings.
void registerPersistenceTypes();
