#pragma once

#include <QMetaType>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

// Every read of the settings store goes through these. Qt decodes stored values with
// its own loaders, and corrupted bytes can make them throw (a list that claims billions
// of entries ends in std::bad_alloc); such a value is logged at level F and treated as
// absent instead of ending the program.

// Whether the store holds key. A store that cannot be decoded holds nothing.
bool containsStoredValue(QSettings& settings, const QString& key);

// The value under key, or an invalid QVariant when it is absent or cannot be decoded.
// With expectedType other than QMetaType::UnknownType, a value that is neither of that
// type nor convertible to it counts as undecodable (logged, invalid result); a
// convertible one is returned converted.
QVariant readStoredValue(QSettings& settings, const QString& key, int expectedType = QMetaType::UnknownType);

// Convenience for plain values: defaultValue when absent or undecodable.
QString readStoredString(QSettings& settings, const QString& key, const QString& defaultValue = QString());
int readStoredInt(QSettings& settings, const QString& key, int defaultValue);

// The keys whose values could not be read in this run (dropped as undecodable, of another
// type, or noted by a reader with noteUnreadableStoredValue), in the order met.
QStringList unreadableStoredKeys();
void noteUnreadableStoredValue(const QString& key);
// Where the latest copy of a damaged store file was kept in this run; empty when none was.
QString damagedStoreCopy();
// Copies path to path + ".damaged-" + the local time and returns the copy's path; empty,
// logged, when the copy failed. Never writes through a link.
QString keepDamagedCopy(const QString& path);
