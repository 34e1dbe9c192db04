#pragma once

#include "data/profiledatapersistence.h"
#include "data/settingskeys.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QVariant>

namespace rt750test {

// A value as the store file holds it on disk, read from a copy of the file so that no
// cached state of this process answers: what a new run would find after a crash.
inline QVariant valueInStoreFile(const QString& storeFile, const QString& key)
{
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("store.ini"));
    if (!QFile::copy(storeFile, copy))
        return QVariant();
    return QSettings(copy, QSettings::IniFormat).value(key);
}

// The profiles the store file holds, as "name:kind:ownName:timeType|timeType" with the
// current one marked by a trailing "*", one entry per profile.
inline QStringList profilesInStoreFile(const QString& storeFile)
{
    const QVariant list = valueInStoreFile(storeFile, SettingsKeys::profileList);
    const int current = valueInStoreFile(storeFile, SettingsKeys::profileIndex).toInt();
    QStringList entries;
    for (const QSharedPointer<Profile>& p : list.value<ProfileDataPersistence>().profiles) {
        if (!p)
            continue;
        QString entry = p->name + QLatin1Char(':') + QChar(p->kind) + QLatin1Char(':') + p->ownName + QLatin1Char(':')
            + p->timeTypes.join(QLatin1Char('|'));
        if (entries.size() == current)
            entry += QLatin1Char('*');
        entries.append(entry);
    }
    return entries;
}

} // namespace rt750test
