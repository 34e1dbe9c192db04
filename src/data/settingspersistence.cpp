#include "data/settingspersistence.h"

#include "core/protocollog.h"
#include "data/buchungpersistence.h"
#include "data/profiledatapersistence.h"
#include "data/settingskeys.h"
#include "data/storedvalue.h"
#include "data/streamread.h"

#include <QSettings>

namespace {

const char kNtpPoolHost[] = "pool.ntp.org";

// What the store holds, as last decoded or written. QSettings decodes the whole store
// whenever it reads it afresh (for any key, and before every write), so the load operator
// must not touch the live record: that would undo changes not yet saved.
struct StoredRecord
{
    SettingsRecord record;
    bool valid = false;
};

StoredRecord& storedRecord()
{
    static StoredRecord instance;
    return instance;
}

// QSettings also writes every value it decoded back with each later write of any key.
// Only saveSettings hands the live record to the store; every other write reproduces what
// the store held, so a process that never loaded the record cannot replace the user's.
bool g_writingLiveRecord = false;
// Set once the live record has been loaded from the store or saved to it.
bool g_recordLoaded = false;

} // namespace

SettingsRecord::SettingsRecord()
    : ntpServer(defaultNtpServer())
{ }

SettingsRecord& settingsRecord()
{
    static SettingsRecord instance;
    return instance;
}

QString defaultNtpServer()
{
    return QString::fromLatin1(kNtpPoolHost);
}

QDataStream& operator<<(QDataStream& out, const SettingsPersistence&)
{
    const StoredRecord& stored = storedRecord();
    const SettingsRecord& r = g_writingLiveRecord || !stored.valid ? settingsRecord() : stored.record;
    out << qint32(0) << r.gpsEnabled << r.gpsDistance << r.gpsInterval << r.languageActive << r.serverTimeout
        << r.ntpServer;
    return out;
}

QDataStream& operator>>(QDataStream& in, SettingsPersistence&)
{
    SettingsRecord r;
    qint32 version = 0;
    in >> version >> r.gpsEnabled >> r.gpsDistance >> r.gpsInterval >> r.languageActive >> r.serverTimeout;
    readBoundedString(in, r.ntpServer);
    // The fields read before a damaged one stay, as missing ones read as defaults.
    if (in.status() == QDataStream::ReadCorruptData)
        logLine(
            QStringLiteral("Einstellungen: %1 beschädigt, die Felder davor bleiben").arg(SettingsKeys::settingsRecord),
            'F');
    if (!r.ntpServer.isEmpty()) {
        if (r.serverTimeout < 1)
            r.serverTimeout = 10;
    } else {
        r.ntpServer = defaultNtpServer();
    }
    storedRecord() = {r, true};
    return in;
}

void loadSettings()
{
    g_recordLoaded = true;
    QSettings settings;
    if (!containsStoredValue(settings, SettingsKeys::settingsRecord))
        return;
    const QVariant value = readStoredValue(settings, SettingsKeys::settingsRecord, qMetaTypeId<SettingsPersistence>());
    if (value.isValid() && storedRecord().valid)
        settingsRecord() = storedRecord().record;
}

void saveSettings()
{
    QSettings settings;
    if (!g_recordLoaded && containsStoredValue(settings, SettingsKeys::settingsRecord)) {
        logLine(QStringLiteral("Einstellungen: nicht geladen, %1 bleibt unverändert").arg(SettingsKeys::settingsRecord),
                'F');
        return;
    }
    SettingsRecord& r = settingsRecord();
    if (r.serverTimeout <= 0)
        r.serverTimeout = 10;
    g_writingLiveRecord = true;
    settings.setValue(SettingsKeys::settingsRecord, QVariant::fromValue(SettingsPersistence()));
    settings.sync();
    g_writingLiveRecord = false;
    storedRecord() = {r, true};
    g_recordLoaded = true;
}

void registerPersistenceTypes()
{
    qRegisterMetaType<SettingsPersistence>("SettingsPersistence");
    qRegisterMetaTypeStreamOperators<SettingsPersistence>("SettingsPersistence");
    qRegisterMetaType<ProfileDataPersistence>("ProfileDataPersistence");
    qRegisterMetaTypeStreamOperators<ProfileDataPersistence>("ProfileDataPersistence");
    registerBuchungPersistence();
}
