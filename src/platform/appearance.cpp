/*
 * Supplies the program's palette, style sheets and icon paths for a light or dark look, and keeps
 * the theme flag and the operating system version as process-wide state. appearanceIsDarkTheme()
 * refreshes the flag from the desktop, and appearanceIconPath() reads it. The palette functions
 * and themeStyleSheetName() go by their argument instead, so callers must pass the same value as
 * the flag for icons and colours to match.
 */
#include "platform/appearance.h"

#include "core/catalogids.h"
#include "core/protocollog.h"
#include "core/textcatalog.h"
#include "platform/os/theme.h"

#include <QApplication>
#include <QColor>
#include <QFile>
#include <QSysInfo>

namespace {

bool g_darkTheme = false;

OsVersion& osVersionStore()
{
    // A function-local static is built on the first call, so it is ready even for code that runs
    // during static initialisation.
    static OsVersion version{QStringLiteral("6"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("6.0.0")};
    return version;
}

} // namespace

bool darkTheme()
{
    return g_darkTheme;
}

void setDarkTheme(bool dark)
{
    g_darkTheme = dark;
}

bool appearanceIsDarkTheme()
{
    // Overwrites whatever setDarkTheme() stored before.
    g_darkTheme = osPrefersDarkTheme();
    return g_darkTheme;
}

QPalette appearancePalette(bool dark, const QPalette& start)
{
    // The themes mirror each other: dark puts text of grey 202 on a base of 35, light puts 35 on
    // 202.
    const QColor base = dark ? QColor(35, 35, 35) : QColor(202, 202, 202);
    const QColor window = dark ? QColor(53, 53, 53) : QColor(212, 212, 212);
    const QColor text = dark ? QColor(202, 202, 202) : QColor(35, 35, 35);
    const QColor link(42, 130, 218);

    // Roles not set below keep their look from start. setBrush() without a colour group changes
    // the active, inactive and disabled groups alike.
    QPalette p(start);
    p.setBrush(QPalette::Base, base);
    for (QPalette::ColorRole role :
         {QPalette::Window, QPalette::ToolTipBase, QPalette::AlternateBase, QPalette::Button, QPalette::Light})
        p.setBrush(role, window);
    for (QPalette::ColorRole role :
         {QPalette::Text, QPalette::WindowText, QPalette::BrightText, QPalette::ButtonText, QPalette::ToolTipText})
        p.setBrush(role, text);
    for (QPalette::ColorRole role : {QPalette::Link, QPalette::LinkVisited, QPalette::Highlight})
        p.setBrush(role, link);
    p.setBrush(QPalette::HighlightedText, QColor(Qt::black));
    // Reads Light from p, so it must follow the loop that sets it. In the dark theme Light is grey
    // 53, and a factor of 25 multiplies that by four, giving 212.
    p.setBrush(QPalette::Midlight, p.color(QPalette::Light).darker(25));
    // Mid and Dark both come from the starting Dark colour, before Dark is replaced.
    const QColor startDark = start.color(QPalette::Dark);
    p.setBrush(QPalette::Mid, startDark.darker(50));
    p.setBrush(QPalette::Dark, startDark.darker(75));
    p.setBrush(QPalette::Shadow, start.color(QPalette::Shadow).darker(100));
    return p;
}

QPalette appearancePalette(bool dark)
{
    return appearancePalette(dark, QApplication::palette());
}

QString styleSheetResourcePath(const QString& name)
{
    // Lower-casing lets callers write the name in any case: "Default" gives ":/qss/default.qss".
    return QStringLiteral(":/qss/") + name.toLower() + QStringLiteral(".qss");
}

bool appearanceApplyStyleSheet(const QString& name)
{
    if (name.isEmpty()) {
        qApp->setStyleSheet(QString());
        return true;
    }
    QFile file(styleSheetResourcePath(name));
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
        logLine(ptxFirst(kPtxStyleSheetMissing).arg(name), 'F');
        return false;
    }
    // Setting the same sheet again would re-polish every widget for nothing; the
    // theme is re-applied on every palette change.
    const QString text = QString::fromLatin1(file.readAll());
    if (text != qApp->styleSheet())
        qApp->setStyleSheet(text);
    return true;
}

QString themeStyleSheetName(bool dark)
{
    return dark ? QStringLiteral("default-dark") : QStringLiteral("default");
}

QString appearanceStyleSheetText(const QString& name, StyleSheetCache& cache)
{
    // A fresh cache has an empty name, so asking for an empty name returns empty text without
    // looking for a file. The comparison heeds case although the path does not, so "Default" after
    // "default" reads the resource again.
    if (name == cache.name)
        return cache.text;
    QFile file(styleSheetResourcePath(name));
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return QString();
    // The cache is written after the file has opened, so a failed lookup leaves name and text
    // belonging together.
    cache.text = QString::fromLocal8Bit(file.readAll());
    cache.name = name;
    return cache.text;
}

QString appearanceIconPath(const QString& name)
{
    const QString folder
        = g_darkTheme ? QStringLiteral(":/etc/ico/material/white/") : QStringLiteral(":/etc/ico/material/black/");
    return folder + name + QStringLiteral(".png");
}

OsVersion osVersion()
{
    return osVersionStore();
}

QString minimumOsMajorVersion()
{
    return QStringLiteral("6");
}

void applyOsVersionText(const QString& productVersion)
{
    // "22.04" becomes 22, 04 and 0, with the text "22.04.0"; "12" becomes "12.0.0". Parts after
    // the third are dropped.
    const QStringList parts = productVersion.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return;
    bool isNumber = false;
    // Compared as numbers because as text "10" would sort before "6". A word in place of a number
    // fails the conversion and keeps the stored version.
    const int major = parts.at(0).toInt(&isNumber);
    if (!isNumber || major < minimumOsMajorVersion().toInt())
        return;
    OsVersion& v = osVersionStore();
    v.major = parts.at(0);
    v.minor = parts.value(1, QStringLiteral("0"));
    v.patch = parts.value(2, QStringLiteral("0"));
    v.text = v.major + QLatin1Char('.') + v.minor + QLatin1Char('.') + v.patch;
}

void appearanceReadOsVersion()
{
    applyOsVersionText(QSysInfo::productVersion());
}
