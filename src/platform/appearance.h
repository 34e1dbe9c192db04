#pragma once

#include <QPalette>
#include <QString>

// Light or dark look of the program: the theme flag, the application palette, the
// style sheets under ":/qss/" and the two icon sets. RiPlatform's appearance
// operations are thin wrappers around these functions.

// The process-wide dark-theme flag; false until the theme was first asked for.
bool darkTheme();
void setDarkTheme(bool dark);

// Asks the desktop for its theme, stores the answer in the flag and returns it.
bool appearanceIsDarkTheme();

// The application palette of the theme, built on start (normally the application
// palette at the time of the call, whose Dark and Shadow colours it derives from).
QPalette appearancePalette(bool dark, const QPalette& start);
QPalette appearancePalette(bool dark);

// ":/qss/" + name in lower case + ".qss".
QString styleSheetResourcePath(const QString& name);

// Makes the named style sheet the application's; an empty name clears it. A missing
// resource keeps the current sheet, writes the catalog line to the protocol log and
// gives false.
bool appearanceApplyStyleSheet(const QString& name);

// The light or dark desktop sheet for the current theme, "default" or "default-dark".
QString themeStyleSheetName(bool dark);

// One-entry cache of appearanceStyleSheetText.
struct StyleSheetCache
{
    QString name;
    QString text;
};

// Text of a style sheet resource, served from the cache when the name matches.
// Empty for a name without resource; the cache then keeps its entry.
QString appearanceStyleSheetText(const QString& name, StyleSheetCache& cache);

// Path of a named icon in the set of the current theme (white for dark).
QString appearanceIconPath(const QString& name);

// The operating system's version, split into parts.
struct OsVersion
{
    QString major;
    QString minor;
    QString patch;
    QString text; // major.minor.patch
};

// The process-wide version strings, "6", "0", "0", "6.0.0" until read.
OsVersion osVersion();
QString minimumOsMajorVersion();

// Takes the parts from a product version text such as "12" or "22.04"; a text
// whose first part is not a number of at least the minimum major version changes
// nothing.
void applyOsVersionText(const QString& productVersion);

// applyOsVersionText with the running system's product version.
void appearanceReadOsVersion();
