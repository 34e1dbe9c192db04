#pragma once

#include "data/profile.h"

#include <QList>
#include <QObject>

class RiPlatform;

// The profile store: all profiles and the index of the current one. Loads them from the
// settings store when created and writes them back when destroyed.
class ProfileData : public QObject
{
    Q_OBJECT
public:
    explicit ProfileData(RiPlatform* platform);
    ~ProfileData() override;

    int count() const { return m_profiles.size(); }
    Profile* at(int index) const; // null when out of range
    Profile* current() const; // null when there is no current profile
    int currentIndex() const { return m_currentIndex; }
    // Accepted for 0 <= index <= count (count: no current profile); otherwise ignored.
    void setCurrentIndex(int index);
    // Takes ownership; the current index stays.
    void append(Profile* profile);
    // Removes the entry when 0 <= index < count. Removing a profile before the current one
    // keeps that same profile current; removing the current one makes the next one current.
    // The store keeps owning the removed record until it is destroyed, so a caller that
    // still holds the pointer may use it.
    void removeAt(int index);
    // Writes "ProfileDataPersistence" (profiles with a name) and "ProfileDataPersistenceIndex"
    // (the current profile's position among them).
    void save();

    RiPlatform* platform() const { return m_platform; }

private:
    int m_currentIndex = -1;
    RiPlatform* m_platform = nullptr;
    QList<Profile*> m_profiles;
    QList<Profile*> m_removed;
};
