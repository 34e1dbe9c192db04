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

// Carries no data: streaming one out writes the process-wide record, streaming one in
// overwrites it.
struct SettingsPersistence
{
};
Q_DECLARE_METATYPE(SettingsPersistence)

QDataStream& operator<<(QDataStream& out, const SettingsPersistence& value);
QDataStream& operator>>(QDataStream& in, SettingsPersistence& value);

// Reads "rt750_settings" into the record; the defaults stay when it is absent or unreadable.
void loadSettings();
// Writes the record to "rt750_settings".
void saveSettings();

// Registers SettingsPersistence and ProfileDataPersistence and their stream operators;
// the entry function calls it before anything reads settings.
void registerPersistenceTypes();
