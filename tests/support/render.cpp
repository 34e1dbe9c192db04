#include "support/render.h"

#include "platform/appearance.h"

#include <QApplication>
#include <QDir>

namespace rt750test {

bool applyTheme(bool dark)
{
    setDarkTheme(dark);
    const bool applied = appearanceApplyStyleSheet(themeStyleSheetName(dark));
    qApp->setPalette(appearancePalette(dark));
    return applied;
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

} // namespace rt750test
