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
    const SettingsRecord& r = settingsRecord();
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
    if (in.status() == QDataStream::ReadCorruptData) {
        logLine(QStringLiteral("Einstellungen: %1 beschädigt, Standardwerte bleiben").arg(SettingsKeys::settingsRecord),
                'F');
        storedRecord().valid = false;
        return in;
    }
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
    QSettings settings;
    if (!containsStoredValue(settings, SettingsKeys::settingsRecord))
        return;
    const QVariant value = readStoredValue(settings, SettingsKeys::settingsRecord, qMetaTypeId<SettingsPersistence>());
    if (value.isValid() && storedRecord().valid)
        settingsRecord() = storedRecord().record;
}

void saveSettings()
{
    SettingsRecord& r = settingsRecord();
    if (r.serverTimeout <= 0)
        r.serverTimeout = 10;
    QSettings settings;
    settings.setValue(SettingsKeys::settingsRecord, QVariant::fromValue(SettingsPersistence()));
    storedRecord() = {r, true};
}

void registerPersistenceTypes()
{
    qRegisterMetaType<SettingsPersistence>("SettingsPersistence");
    qRegisterMetaTypeStreamOperators<SettingsPersistence>("SettingsPersistence");
    qRegisterMetaType<ProfileDataPersistence>("ProfileDataPersistence");
    qRegisterMetaTypeStreamOperators<ProfileDataPersistence>("ProfileDataPersistence");
    registerBuchungPersistence();
}
