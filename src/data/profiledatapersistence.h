#pragma once

#include "data/profile.h"

#include <QDataStream>
#include <QList>
#include <QMetaType>
#include <QSharedPointer>

// The stored form of the profile list under "ProfileDataPersistence". Copying it copies
// the pointers, not the records. The records are shared rather than raw because QSettings
// keeps decoded values cached for the next QSettings object: a raw pointer in that cache
// would outlive the record it points to.
struct ProfileDataPersistence
{
    QList<QSharedPointer<Profile>> profiles;
};
Q_DECLARE_METATYPE(ProfileDataPersistence)

// Profiles one after the other, no count; profiles with an empty name are skipped.
QDataStream& operator<<(QDataStream& out, const ProfileDataPersistence& value);
// Appends every profile read until the stream ends; profiles with an empty name are dropped.
QDataStream& operator>>(QDataStream& in, ProfileDataPersistence& value);
