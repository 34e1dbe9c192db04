#pragma once

#include <QString>

namespace rt750test {

// The theme as the desktop would switch it: the dark flag, the matching style sheet and
// palette. resetTheme() puts the test back as it started.
bool applyTheme(bool dark);
void resetTheme();

// Where pictures for a look by eye go: RT750_RENDER_DIR, else "render" in the build
// folder (RT750_BUILD_DIR), else in the temporary folder. Created when missing.
QString renderDir();

} // namespace rt750test
