/*
 * Searches the desktop entries in the standard application folders, subfolders included, and stops
 * at the first one that carries the wanted name and is not hidden. Each candidate is parsed line
 * by line by a small reader that knows just the two keys it needs.
 */
#include "platform/os/phoneclient.h"

#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>

namespace {

// A desktop entry is a few hundred bytes; anything far larger is not one.
constexpr qint64 kMaxEntrySize = 1024 * 1024;

bool entryNamed(const QString& path, const QString& name)
{
    QFile file(path);
    // A file that cannot be opened counts as no match, and the search goes on.
    if (file.size() > kMaxEntrySize || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    bool inMainGroup = false;
    bool named = false;
    bool hidden = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // Other groups, such as those for actions, have Name keys of their own that must not
        // count.
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup)
            continue;
        const int equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        // The whole key is compared, so a translated Name[de] does not match. Splitting at the
        // first equals sign keeps later ones in the value.
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QLatin1String("Name"))
            named = value == name;
        else if (key == QLatin1String("Hidden"))
            hidden = value == QLatin1String("true");
    }
    // Decided after the last line because Hidden may come after Name.
    return named && !hidden;
}

} // namespace

bool osPhoneClientRegistered(const QString& name)
{
    if (name.isEmpty())
        return false;
    const QStringList folders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    for (const QString& folder : folders) {
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            if (entryNamed(it.next(), name))
                return true;
        }
    }
    return false;
}
