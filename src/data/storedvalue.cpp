/*
 * Reads values from the settings store so that one undecodable value does not end the program or
 * hide the others. The public reads go through guardedValue, which catches exceptions, has the
 * store files mended by dropping the lines that do not decode on their own, and then tries once
 * more. A mere read can therefore rewrite the store, after a copy of the original was kept.
 * Unreadable keys and the name of the latest copy are remembered for later queries.
 */
#include "data/storedvalue.h"

#include "core/protocollog.h"
#include "platform/os/privatefiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryFile>

#include <exception>

namespace {

QStringList g_unreadableKeys;
QString g_damagedCopy;

template <typename Access>
bool guarded(Access access, QString* reason)
{
    try {
        access();
        return true;
    } catch (const std::exception& e) {
        *reason = QString::fromLocal8Bit(e.what());
    } catch (...) {
        *reason = QStringLiteral("unbekannte Ausnahme");
    }
    return false;
}

// A line of the store decodes when a store that holds only that line can be read.
bool lineDecodes(const QByteArray& section, const QByteArray& line)
{
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/rt750-probe-XXXXXX.ini"));
    // Without a probe file the line counts as decodable, so a full temporary folder does not make
    // the repair drop good values.
    if (!file.open())
        return true;
    file.write(section + '\n' + line + '\n');
    file.close();
    QSettings probe(file.fileName(), QSettings::IniFormat);
    QString reason;
    return guarded([&probe] { probe.allKeys(); }, &reason);
}

bool isSectionLine(const QByteArray& line)
{
    const QByteArray t = line.trimmed();
    return t.startsWith('[') && t.endsWith(']');
}

// Drops the lines of one file that do not decode on their own, keeping a copy of the
// original beside it. True when the file was changed.
bool repairFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray original = file.readAll();
    file.close();

    QByteArray repaired;
    // Lines before the first section header are tested under the group in which Qt's INI format
    // keeps top-level keys.
    QByteArray section = QByteArrayLiteral("[General]");
    QStringList dropped;
    const QList<QByteArray> lines = original.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray& line = lines.at(i);
        if (isSectionLine(line)) {
            section = line.trimmed();
        } else if (!line.trimmed().isEmpty() && !lineDecodes(section, line)) {
            dropped.append(QString::fromUtf8(line.left(line.indexOf('='))).trimmed());
            continue;
        }
        repaired.append(line);
        // split gives one piece more than there are newlines, so the last piece gets none and kept
        // lines retain their exact line ends.
        if (i + 1 < lines.size())
            repaired.append('\n');
    }
    if (dropped.isEmpty())
        return false;
    // Noted before the steps that can fail, so the keys are reported even when the file stays as
    // it was.
    for (const QString& key : qAsConst(dropped))
        noteUnreadableStoredValue(key);
    // QSaveFile writes to where a link points.
    if (osIsSymLink(path)) {
        logLine(QStringLiteral("Einstellungen: %1 ist eine symbolische Verknüpfung, nicht geschrieben").arg(path), 'F');
        return false;
    }

    const QString copy = keepDamagedCopy(path);
    if (copy.isEmpty())
        return false;
    // The new content reaches the store's name only at commit, so a failed write leaves the old
    // file whole.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(repaired) != repaired.size() || !out.commit()) {
        logLine(QStringLiteral("Einstellungen: %1 nicht geschrieben").arg(path), 'F');
        return false;
    }
    logLine(QStringLiteral("Einstellungen: unlesbare Werte entfernt: %1 (Original in %2)")
                .arg(dropped.join(QStringLiteral(", ")), copy),
            'F');
    return true;
}

// Qt parses a whole section at once, so one undecodable value makes every read of the
// store fail and the next write end the program. Mend the files of the user's scope
// that the store reads: the application's and the organisation's fallback.
bool repairStore(QSettings& settings)
{
    const QString fallback = QSettings(settings.scope(), settings.organizationName()).fileName();
    bool repaired = repairFile(settings.fileName());
    // The call stands left of the || so that the fallback is mended even when the first file was
    // already changed.
    if (fallback != settings.fileName())
        repaired = repairFile(fallback) || repaired;
    if (repaired) {
        // sync rereads the mended files. An exception is swallowed here because the caller's
        // second access shows whether the store can be read now.
        QString reason;
        guarded([&settings] { settings.sync(); }, &reason);
    }
    return repaired;
}

// True means that the store could be read, not that the key exists: once the repair has dropped
// the key's line, the second access succeeds with present false.
bool guardedValue(QSettings& settings, const QString& key, QVariant* value, bool* present)
{
    QString reason;
    auto access = [&] {
        *present = settings.contains(key);
        *value = *present ? settings.value(key) : QVariant();
    };
    if (guarded(access, &reason))
        return true;
    logLine(QStringLiteral("Einstellungen: Wert %1 nicht lesbar (%2)").arg(key, reason), 'F');
    noteUnreadableStoredValue(key);
    if (repairStore(settings) && guarded(access, &reason))
        return true;
    *present = false;
    *value = QVariant();
    return false;
}

} // namespace

// Fetches the value as well, so a key whose value throws starts the repair here.
bool containsStoredValue(QSettings& settings, const QString& key)
{
    QVariant value;
    bool present = false;
    guardedValue(settings, key, &value, &present);
    return present;
}

QVariant readStoredValue(QSettings& settings, const QString& key, int expectedType)
{
    QVariant value;
    bool present = false;
    if (!guardedValue(settings, key, &value, &present) || !present)
        return QVariant();
    if (!value.isValid()) {
        logLine(QStringLiteral("Einstellungen: Wert %1 hat einen unbekannten Typ").arg(key), 'F');
        noteUnreadableStoredValue(key);
        return QVariant();
    }
    if (expectedType == QMetaType::UnknownType || value.userType() == expectedType)
        return value;
    // canConvert judges only the types, convert the value itself: for an int, the text "12"
    // becomes 12, while "abc" fails and readStoredInt returns its default.
    if (!value.canConvert(expectedType) || !value.convert(expectedType)) {
        logLine(QStringLiteral("Einstellungen: Wert %1 ist kein %2")
                    .arg(key, QString::fromLatin1(QMetaType::typeName(expectedType))),
                'F');
        noteUnreadableStoredValue(key);
        return QVariant();
    }
    return value;
}

// A stored empty text is valid and comes back empty, not as the default.
QString readStoredString(QSettings& settings, const QString& key, const QString& defaultValue)
{
    const QVariant value = readStoredValue(settings, key, QMetaType::QString);
    return value.isValid() ? value.toString() : defaultValue;
}

int readStoredInt(QSettings& settings, const QString& key, int defaultValue)
{
    const QVariant value = readStoredValue(settings, key, QMetaType::Int);
    return value.isValid() ? value.toInt() : defaultValue;
}

QStringList unreadableStoredKeys()
{
    return g_unreadableKeys;
}

void noteUnreadableStoredValue(const QString& key)
{
    if (!g_unreadableKeys.contains(key))
        g_unreadableKeys.append(key);
}

QString damagedStoreCopy()
{
    return g_damagedCopy;
}

QString keepDamagedCopy(const QString& path)
{
    // The name is exact to the second and QFile::copy refuses an existing target, so the removal
    // below lets a second copy within that second replace the first.
    const QString copy
        = path + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    // QFile::copy writes a temporary file of its own and renames it into place, so a link
    // planted under the copy's name is replaced, not followed.
    QFile::remove(copy);
    QString error;
    // A copy whose mode could not be set counts as failed too, and repairFile then leaves the
    // original alone.
    if (!QFile::copy(path, copy) || !osMakePrivateFile(copy, nullptr, &error)) {
        logLine(QStringLiteral("Einstellungen: Kopie %1 nicht angelegt, %2 bleibt unverändert").arg(copy, path), 'F');
        return QString();
    }
    g_damagedCopy = copy;
    return copy;
}
