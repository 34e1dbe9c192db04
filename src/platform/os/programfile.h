#pragma once

#include <QString>
#include <QtGlobal>

// The running program file, for the self-update.

// Absolute path of the running program file. Tests point it at a file of their own;
// an empty path restores the real one.
QString osProgramFilePath();
void osSetProgramFilePathOverride(const QString& path);

// The later of the file's modification and status-change times, in seconds since the
// Unix epoch (UTC). False when the file status cannot be read.
bool osProgramFileTime(const QString& path, qint64* utcSeconds);

// Renames a file. Fails, and changes nothing, when the new name already exists: an
// existing file is never replaced.
bool osRenameFile(const QString& from, const QString& to);
