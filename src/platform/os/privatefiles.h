#pragma once

#include <QString>

// What the program keeps (settings with the device identity, bookings, logs) is the
// user's alone: its folders are 0700 and its files 0600 whatever the umask, and nothing
// is written through a symbolic link that someone else could have planted.

// Creates the folder (its parent must exist) with mode 0700, or narrows an existing one
// to 0700. False, with the reason, when it is a symbolic link, not a folder, not the
// user's, or cannot be made; *tightened tells whether an existing one was narrowed.
bool osMakePrivateFolder(const QString& path, bool* tightened, QString* error);

// Narrows an existing regular file to 0600 without following a link. True when there is
// nothing to do or it was done; *tightened tells whether it was narrowed.
bool osMakePrivateFile(const QString& path, bool* tightened, QString* error);

// The path itself (not what it points to) is a symbolic link.
bool osIsSymLink(const QString& path);

// Opens base + "/" + relative for appending, creating the file with mode 0600 and
// narrowing an existing one to it. No component of relative is followed when it is a
// symbolic link, and only a regular file of the user's is opened. The descriptor, or -1
// with the reason; *throughLink tells whether a link was the reason.
int osOpenPrivateAppend(const QString& base, const QString& relative, QString* error, bool* throughLink = nullptr);
