#pragma once

#include "support/testplatform.h"

#include <QString>

class QWidget;

namespace rt750test {

// The theme as the desktop would switch it: the dark flag, the matching style sheet and
// palette. resetTheme() puts the test back as it started.
bool applyTheme(bool dark);
void resetTheme();

// Where pictures for a look by eye go: RT750_RENDER_DIR, else "render" in the build
// folder (RT750_BUILD_DIR), else in the temporary folder. Created when missing.
QString renderDir();

// "dark" or "light", as the picture names carry it.
QString themeName(bool dark);

// The "dark" column with a "light" and a "dark" row, for a render test's _data().
void addThemeRows();

// Grabs widget as it stands and saves it as renderDir()/fileName; false when the file
// could not be written.
bool saveRender(QWidget* widget, const QString& fileName);

// The desktop's theme, as a render test chooses it.
class ThemePlatform : public TestPlatform
{
public:
    explicit ThemePlatform(bool dark = false)
        : m_dark(dark)
    { }
    void setDark(bool dark) { m_dark = dark; }
    bool isDarkTheme() override;

private:
    bool m_dark;
};

} // namespace rt750test
