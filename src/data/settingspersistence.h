#pragma once

#include <QDataStream>
#include <QMetaType>
#include <QString>
#include <QStringList>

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

// What start-up learns about the settings store before anything reads it.
struct StoreCheck
{
    // The store file or its folder is a symbolic link: the program must not write the
    // store (QSettings would write to wherever it points). Empty when it is not.
    QString throughLink;
    // An existing store that was empty or could not be read as a whole was kept under
    // this name and set aside; the run starts as a fresh installation would, which it is
    // not. Empty when the store was sound or absent.
    QString damagedCopy;
};
// No file at all is a fresh installation, not a damaged one.
StoreCheck checkSettingsStore();

// The data of the store that could not be read in this run, in the user's words (catalog
// additions), for instance "Serverprofile"; the whole store's when damagedCopy was set.
QStringList unreadStoreData(const StoreCheck& check);

// Registers SettingsPersistence and ProfileDataPersistence and their stream operators;
// the entry function calls it before anything reads settings.
void registerPersistenceTypes();
