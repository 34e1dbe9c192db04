/*
 * Switches the program's start at login on or off by writing or removing one desktop entry in the
 * user's autostart folder. The file's existence is the whole state, so isEnabled() needs no
 * setting of its own. Its name comes from applicationId(), so the desktop file name or the
 * organisation domain and application name must be set before these functions are used, and must
 * stay the same, or an earlier entry is no longer found.
 */
#include "platform/autostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>
#include <algorithm>

namespace {

// Exec quoting of the desktop entry format: a path with reserved characters goes in
// double quotes with `"`, "`", "$" and "\" escaped.
QString quotedExec(const QString& path)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needsQuotes = false;
    for (const QChar c : path)
        needsQuotes = needsQuotes || reserved.contains(c);
    if (!needsQuotes)
        return path;
    // The path /opt/My App/a$b becomes "/opt/My App/a\$b": the space calls for the quotes, the
    // dollar sign also for a backslash.
    QString quoted;
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Values of the entry are one line each; a line break would start a key of its own.
QString oneLine(QString value)
{
    return value.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
}

} // namespace

namespace Autostart {

QString applicationId()
{
    // A desktop file name that was set wins and is returned unchanged, without lower-casing.
    const QString set = QGuiApplication::desktopFileName();
    if (!set.isEmpty())
        return set;
    // The domain is reversed before the name is appended: example.org with the name Demo gives
    // org.example.demo. Without a domain the name stands alone.
    QStringList parts = QCoreApplication::organizationDomain().split(QLatin1Char('.'), Qt::SkipEmptyParts);
    std::reverse(parts.begin(), parts.end());
    parts.append(QCoreApplication::applicationName());
    // The id the package installs its desktop entry under is all lower case.
    return parts.join(QLatin1Char('.')).toLower();
}

QString entryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart/")
        + applicationId() + QStringLiteral(".desktop");
}

bool isEnabled()
{
    // The content is not read, so an entry edited by hand still counts as enabled.
    return QFileInfo::exists(entryPath());
}

QByteArray entryText()
{
    QString name = QGuiApplication::applicationDisplayName();
    if (name.isEmpty())
        name = QCoreApplication::applicationName();
    const QString program = QCoreApplication::applicationFilePath();
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Name=") + oneLine(name) + QLatin1Char('\n');
    text += QStringLiteral("Icon=") + oneLine(applicationId()) + QLatin1Char('\n');
    // TryExec takes a plain path, while Exec is parsed as a command line; that is why the next
    // line quotes it and this one does not.
    text += QStringLiteral("TryExec=") + oneLine(program) + QLatin1Char('\n');
    text += QStringLiteral("Exec=") + oneLine(quotedExec(program)) + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\n");
    text += QStringLiteral("NoDisplay=true\n");
    text += QStringLiteral("X-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

bool setEnabled(bool enabled, QString* error)
{
    const QString path = entryPath();
    if (!enabled) {
        // An entry that is already gone counts as success, so switching off twice does no harm.
        if (!QFileInfo::exists(path) || QFile::remove(path))
            return true;
        if (error)
            *error = path;
        return false;
    }
    // mkpath() also succeeds when the folder exists already.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        if (error)
            *error = QFileInfo(path).absolutePath();
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the entry on commit(), so a failed write
    // keeps the previous entry whole. The chain below stops at the first failing step, and
    // errorString() then describes that one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(entryText()) < 0 || !file.commit()) {
        if (error)
            *error = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    return true;
}

} // namespace Autostart
