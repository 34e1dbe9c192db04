#pragma once

#include <QString>

// The process-wide text catalog: numbered entries of two texts each, read from a
// catalog file (":pts/rt750.pts1" German or ":pts/rt750.pts4" English). Loaded once
// before the event loop and read-only afterwards.

// Replaces the catalog with the entries of the file at path; false when the file
// could not be read (the catalog is then empty and the reason is in the protocol log).
bool loadPtx(const QString& path);

// Lookups never fail: an id outside the catalog yields a visible error text instead.
QString ptxFirst(int id);
// With plain false the text is preceded by "(" + id + ")".
QString ptxSecond(int id, bool plain);

// The program's own additions to the catalog (":pts/rt750x.pts1", same format, ids in
// core/xtextids.h): texts of features the shipped catalog has no entry for. Loaded
// like the catalog; an id outside it yields a visible error text.
bool loadXtx(const QString& path);
QString xtxFirst(int id);
QString xtxSecond(int id);

// The editions of the catalog and of its additions in the program's resources.
enum class CatalogEdition
{
    German, // ".pts1"
    English, // ".pts4"
};
QString catalogPath(CatalogEdition edition);
QString catalogAdditionsPath(CatalogEdition edition);
// Loads the catalog and its additions of one edition; false when either could not be read.
bool loadCatalogs(CatalogEdition edition = CatalogEdition::German);
// The edition for a stored choice ("de" or "en"; anything else: none) and the desktop's
// language (a locale name such as "en_GB.UTF-8"): the choice when there is one, else
// English for a desktop in English and German for every other.
CatalogEdition catalogEditionFor(const QString& choice, const QString& desktopLanguage);
// The desktop's language for messages: the first entry of LANGUAGE, else LC_ALL, else
// LC_MESSAGES, else LANG; empty when none is set.
QString desktopLanguage();
// Qt's own texts (context menus, standard buttons) from Qt's translation of the same
// language when it is installed, and the default locale (calendar names) to match.
void applyQtLanguage(CatalogEdition language);
