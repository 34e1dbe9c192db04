/*
 * Reads numbered pairs of texts from catalog files into two process-wide vectors and answers
 * lookups by position. Both loaders go through one parser, and every lookup passes a range check
 * that turns a bad id into readable text. The vectors have no lock, so loading must not overlap
 * with lookups. The rest picks the language edition from a stored choice or the environment and
 * sets Qt's own texts and default locale to match.
 */
#include "core/textcatalog.h"

#include "core/protocollog.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QVector>

namespace {

struct PtxEntry
{
    QString first;
    QString second;
};

// The shipped catalog and the program's own additions, kept apart so the shipped
// files stay exactly as they are.
QVector<PtxEntry>& catalog(bool additions = false)
{
    // Created on first use, so a lookup before any load finds an empty vector and gets the error
    // text.
    static QVector<PtxEntry> entries[2];
    return entries[additions ? 1 : 0];
}

// Text mode has already turned the line end into a single line feed. A last line
// without a line break keeps all of its characters.
QByteArray withoutLineEnd(QByteArray line)
{
    if (line.endsWith('\n'))
        line.chop(1);
    return line;
}

// Empty when id is a valid entry number, the visible error text otherwise.
QString outOfRangeText(int id, bool additions = false)
{
    const QString prefix = additions ? QStringLiteral("Xtx") : QStringLiteral("Ptx");
    if (id < 0)
        return prefix + QStringLiteral(" id cannot be negative:") + QString::number(id);
    // With 3 entries the valid ids are 0 to 2, and id 3 yields "Ptx id to high:3". An empty
    // catalog rejects every id here.
    if (id >= catalog(additions).size())
        return prefix + QStringLiteral(" id to high:") + QString::number(id);
    return QString();
}

bool loadCatalog(const QString& path, bool additions)
{
    QVector<PtxEntry>& entries = catalog(additions);
    // Emptied before the file is checked, so a failed load never leaves the previous edition's
    // texts in place.
    entries.clear();
    entries.squeeze();

    QFile file(path);
    if (!file.exists()) {
        logLine(QStringLiteral("No pts File: ") + path + QLatin1Char(' ') + file.errorString(), 'F');
        return false;
    }
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        logLine(QStringLiteral("Open Error ptx File:") + path + QLatin1Char(' ') + file.errorString(), 'F');
        return false;
    }

    file.readLine(); // generator note
    const QByteArray countLine = withoutLineEnd(file.readLine());
    bool isNumber = false;
    const int count = countLine.toInt(&isNumber);
    // A bad count is only logged; reading goes on and the load still returns true.
    if (!isNumber || count < 1) {
        logLine(QStringLiteral("pts count(line 2) is wrong:") + QString::fromUtf8(countLine) + QLatin1Char(' ') + path
                    + QLatin1Char(' ') + file.errorString(),
                'F');
    }

    // The entries come from the lines themselves; the count line is only a check.
    while (!file.atEnd()) {
        const QByteArray firstLine = withoutLineEnd(file.readLine());
        if (file.atEnd())
            break; // a first text without its second text makes no entry
        const QByteArray secondLine = withoutLineEnd(file.readLine());
        entries.append(PtxEntry{QString::fromUtf8(firstLine), QString::fromUtf8(secondLine)});
    }
    file.close();
    return true;
}

} // namespace

bool loadPtx(const QString& path)
{
    return loadCatalog(path, false);
}

bool loadXtx(const QString& path)
{
    return loadCatalog(path, true);
}

QString catalogPath(CatalogEdition edition)
{
    return edition == CatalogEdition::English ? QStringLiteral(":pts/rt750.pts4") : QStringLiteral(":pts/rt750.pts1");
}

QString catalogAdditionsPath(CatalogEdition edition)
{
    return edition == CatalogEdition::English ? QStringLiteral(":pts/rt750x.pts4") : QStringLiteral(":pts/rt750x.pts1");
}

bool loadCatalogs(CatalogEdition edition)
{
    const bool catalog = loadPtx(catalogPath(edition));
    // loadXtx stands first in the condition so that the additions are loaded even when the main
    // catalog failed.
    return loadXtx(catalogAdditionsPath(edition)) && catalog;
}

QString xtxFirst(int id)
{
    const QString error = outOfRangeText(id, true);
    return error.isEmpty() ? catalog(true).at(id).first : error;
}

QString xtxSecond(int id)
{
    const QString error = outOfRangeText(id, true);
    return error.isEmpty() ? catalog(true).at(id).second : error;
}

QString ptxFirst(int id)
{
    const QString error = outOfRangeText(id);
    if (!error.isEmpty())
        return error;
    return catalog().at(id).first;
}

QString ptxSecond(int id, bool plain)
{
    // The error text is returned without the "(id)" prefix, whatever plain says.
    const QString error = outOfRangeText(id);
    if (!error.isEmpty())
        return error;
    const QString& text = catalog().at(id).second;
    if (plain)
        return text;
    return QLatin1Char('(') + QString::number(id) + QLatin1Char(')') + text;
}

CatalogEdition catalogEditionFor(const QString& choice, const QString& desktopLanguage)
{
    const QString chosen = choice.trimmed().toLower();
    if (chosen == QLatin1String("en"))
        return CatalogEdition::English;
    if (chosen == QLatin1String("de"))
        return CatalogEdition::German;
    // "en", "en_GB.UTF-8", "en-US"; "C" and "POSIX" are no language.
    const QString language = desktopLanguage.section(QLatin1Char('_'), 0, 0).section(QLatin1Char('-'), 0, 0);
    // The cut at the dot is still needed: "en.UTF-8" has no underscore, and the cut at the hyphen
    // leaves "en.UTF". An empty language ends up as German.
    return language.section(QLatin1Char('.'), 0, 0).toLower() == QLatin1String("en") ? CatalogEdition::English
                                                                                     : CatalogEdition::German;
}

QString desktopLanguage()
{
    const QString list = qEnvironmentVariable("LANGUAGE");
    // LANGUAGE is a colon-separated list in order of preference: "en_GB:de" yields "en_GB". An
    // empty first entry falls through to the variables below.
    const QString first = list.section(QLatin1Char(':'), 0, 0);
    if (!first.isEmpty())
        return first;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(name);
        // A variable that is set but empty counts as unset.
        if (!value.isEmpty())
            return value;
    }
    return QString();
}

void applyQtLanguage(CatalogEdition language)
{
    const bool english = language == CatalogEdition::English;
    QLocale::setDefault(english ? QLocale(QLocale::English, QLocale::UnitedStates)
                                : QLocale(QLocale::German, QLocale::Germany));
    // Qt's texts are English without a translation.
    static QTranslator* translator = nullptr;
    // The previous translator goes first, so switching to English or failing to load leaves Qt's
    // built-in texts.
    if (translator) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
        translator = nullptr;
    }
    // Installing a translator needs the application object; without one only the default locale is
    // set.
    if (english || !QCoreApplication::instance())
        return;
    auto* german = new QTranslator();
    if (!german->load(QStringLiteral("qtbase_de"), QLibraryInfo::location(QLibraryInfo::TranslationsPath))) {
        logLine(QStringLiteral("Qts deutsche Texte sind nicht installiert (qtbase_de in %1)")
                    .arg(QLibraryInfo::location(QLibraryInfo::TranslationsPath)),
                'D');
        delete german;
        return;
    }
    QCoreApplication::installTranslator(german);
    // installTranslator takes no ownership, so the pointer is kept for the next call to remove and
    // delete.
    translator = german;
}
