/*
 * Switches the whole application between its light and dark look and saves pictures of widgets.
 * applyTheme changes state that outlives the calling test, so resetTheme has to follow, or the
 * next test starts in the wrong theme. saveRender asks renderDir for its folder at each call.
 */
#include "support/render.h"

#include "platform/appearance.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTest>
#include <QWidget>

namespace rt750test {

bool applyTheme(bool dark)
{
    // In the program's order: the palette, then the style sheet that goes with it.
    setDarkTheme(dark);
    qApp->setPalette(appearancePalette(dark));
    return appearanceApplyStyleSheet(themeStyleSheetName(dark));
}

void resetTheme()
{
    setDarkTheme(false);
    appearanceApplyStyleSheet(QString());
    qApp->setPalette(appearancePalette(false));
}

QString renderDir()
{
    QString dir = qEnvironmentVariable("RT750_RENDER_DIR");
    if (dir.isEmpty())
        dir = qEnvironmentVariable("RT750_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/render");
    QDir().mkpath(dir);
    return dir;
}

QString themeName(bool dark)
{
    return dark ? QStringLiteral("dark") : QStringLiteral("light");
}

void addThemeRows()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

bool saveRender(QWidget* widget, const QString& fileName)
{
    return widget->grab().save(renderDir() + QLatin1Char('/') + fileName);
}

// Sets the global dark flag at each query, so the flag agrees with the answer given.
bool ThemePlatform::isDarkTheme()
{
    setDarkTheme(m_dark);
    return m_dark;
}

} // namespace rt750test
