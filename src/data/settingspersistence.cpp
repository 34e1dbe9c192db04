#include "data/settingspersistence.h"

#include "core/protocollog.h"
#include "core/textcatalog.h"
#include "core/xtextids.h"
#include "data/buchungpersistence.h"
#include "data/profiledatapersistence.h"
#include "data/settingskeys.h"
#include "data/storedvalue.h"
#include "data/streamread.h"
#include "platform/os/privatefiles.h"

#include <QFile>
#include <QFileInfo>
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

// Never destroyed, like the live record below: an abrupt end saves from an exit handler,
// which runs after every static made later than it was set up is gone.
StoredRecord& storedRecord()
{
    static auto* instance = new StoredRecord;
    return *instance;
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
    static auto* instance = new SettingsRecord;
    return *instance;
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
    // A store Qt created itself took its mode from the umask; it holds the device identity.
    QString error;
    if (!osMakePrivateFile(settings.fileName(), nullptr, &error))
        logLine(QStringLiteral("Einstellungen: Rechte von %1 nicht gesetzt (%2)").arg(settings.fileName(), error), 'F');
    storedRecord() = {r, true};
    g_recordLoaded = true;
}

namespace {

// The keys of the program's own values: a store with none of them is not the program's.
QStringList ownKeys()
{
    namespace k = SettingsKeys;
    return {k::settingsRecord,
            k::profileList,
            k::profileIndex,
            k::bookingQueue,
            k::bookingQueueSerial,
            k::deviceId,
            k::attendeesView,
            k::tableZoom,
            k::colourModel,
            k::identitySalt,
            k::cipherKeySuffix,
            k::updatePublicKey};
}

bool storeIsSound(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.readAll().trimmed().isEmpty())
        return false;
    file.close();
    QSettings probe(path, QSettings::IniFormat);
    bool ownKeyFound = false;
    for (const QString& key : ownKeys())
        ownKeyFound = containsStoredValue(probe, key) || ownKeyFound;
    return ownKeyFound && probe.status() != QSettings::FormatError;
}

} // namespace

StoreCheck checkSettingsStore()
{
    StoreCheck check;
    const QString path = QSettings().fileName();
    for (const QString& candidate : {QFileInfo(path).path(), path}) {
        if (osIsSymLink(candidate)) {
            logLine(QStringLiteral("Einstellungen: %1 ist eine symbolische Verknüpfung, wird nicht beschrieben")
                        .arg(candidate),
                    'F');
            check.throughLink = candidate;
            return check;
        }
    }
    if (!QFileInfo::exists(path) || storeIsSound(path))
        return check;
    // Read as it is, the run would start with a "Default" profile and no identity and
    // overwrite the store at its end: the original is kept, the run starts without it.
    const QString copy = keepDamagedCopy(path);
    if (copy.isEmpty() || !QFile::remove(path)) {
        logLine(QStringLiteral("Einstellungen: %1 unlesbar und nicht beiseitegelegt").arg(path), 'F');
        return check;
    }
    logLine(QStringLiteral("Einstellungen: %1 leer oder unlesbar, aufbewahrt als %2").arg(path, copy), 'F');
    check.damagedCopy = copy;
    return check;
}

QStringList unreadStoreData(const StoreCheck& check)
{
    const QStringList all = {
        xtxFirst(kXtxStorePartsA), xtxSecond(kXtxStorePartsA), xtxFirst(kXtxStorePartsB), xtxSecond(kXtxStorePartsB)};
    if (!check.damagedCopy.isEmpty())
        return all;
    QStringList parts;
    for (const QString& key : unreadableStoredKeys()) {
        QString part = key;
        if (key == SettingsKeys::profileList || key == SettingsKeys::profileIndex)
            part = all.at(0);
        else if (key == SettingsKeys::deviceId)
            part = all.at(1);
        else if (key == SettingsKeys::bookingQueue || key == SettingsKeys::bookingQueueSerial)
            part = all.at(2);
        else if (key == SettingsKeys::settingsRecord)
            part = all.at(3);
        if (!parts.contains(part))
            parts.append(part);
    }
    return parts;
}

void registerPersistenceTypes()
{
    qRegisterMetaType<SettingsPersistence>("SettingsPersistence");
    qRegisterMetaTypeStreamOperators<SettingsPersistence>("SettingsPersistence");
    qRegisterMetaType<ProfileDataPersistence>("ProfileDataPersistence");
    qRegisterMetaTypeStreamOperators<ProfileDataPersistence>("ProfileDataPersistence");
    registerBuchungPersistence();
}
