#include "data/profiledata.h"

#include "data/profiledatapersistence.h"
#include "data/settingskeys.h"
#include "data/storedvalue.h"

#include <QSettings>

ProfileData::ProfileData(RiPlatform* platform)
    : m_platform(platform)
{
    QSettings settings;
    if (!containsStoredValue(settings, SettingsKeys::profileList))
        return;
    const QVariant stored = readStoredValue(settings, SettingsKeys::profileList, qMetaTypeId<ProfileDataPersistence>());
    // The decoded records stay in QSettings' cache; the store works on its own copies.
    for (const QSharedPointer<Profile>& p : stored.value<ProfileDataPersistence>().profiles) {
        if (p)
            m_profiles.append(new Profile(*p));
    }
    const QVariant index = readStoredValue(settings, SettingsKeys::profileIndex);
    if (index.isValid())
        m_currentIndex = index.toInt();
    else if (!m_profiles.isEmpty())
        m_currentIndex = 0;
}

ProfileData::~ProfileData()
{
    save();
    qDeleteAll(m_profiles);
    qDeleteAll(m_removed);
}

Profile* ProfileData::at(int index) const
{
    return index >= 0 && index < m_profiles.size() ? m_profiles.at(index) : nullptr;
}

Profile* ProfileData::current() const
{
    return at(m_currentIndex);
}

void ProfileData::setCurrentIndex(int index)
{
    if (index >= 0 && index <= m_profiles.size())
        m_currentIndex = index;
}

void ProfileData::append(Profile* profile)
{
    if (!profile || m_profiles.contains(profile))
        return;
    m_removed.removeAll(profile);
    m_profiles.append(profile);
}

void ProfileData::removeAt(int index)
{
    if (index < 0 || index >= m_profiles.size())
        return;
    m_removed.append(m_profiles.takeAt(index));
    if (index < m_currentIndex)
        --m_currentIndex;
}

void ProfileData::save()
{
    // Profiles without a name are not stored; the stored index follows the current
    // profile among those that are, and points past the end when the current one is
    // not stored. The list handed to the store holds only what it stores: the store keeps
    // it cached for later reads in this run.
    ProfileDataPersistence list;
    int storedIndex = m_currentIndex < 0 ? m_currentIndex : -1;
    for (int i = 0; i < m_profiles.size(); ++i) {
        const Profile* p = m_profiles.at(i);
        if (i == m_currentIndex && !p->name.isEmpty())
            storedIndex = list.profiles.size();
        if (!p->name.isEmpty())
            list.profiles.append(QSharedPointer<Profile>::create(*p));
    }
    if (m_currentIndex >= 0 && storedIndex < 0)
        storedIndex = list.profiles.size();
    QSettings settings;
    settings.setValue(SettingsKeys::profileList, QVariant::fromValue(list));
    settings.setValue(SettingsKeys::profileIndex, storedIndex);
}
