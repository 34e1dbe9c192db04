#!/bin/sh
# Regenerates the icon sets and page images under src/resources from the Material
# Design icon font that Debian packages (fonts-material-design-icons-iconfont).
set -e
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
FONT="${FONT:-/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf}"
DOC=/usr/share/doc/fonts-material-design-icons-iconfont
if [ ! -f "$FONT" ]; then
    echo "missing $FONT: apt-get install fonts-material-design-icons-iconfont" >&2
    exit 1
fi
BUILD="$(mktemp -d)"
trap 'rm -rf "$BUILD"' EXIT
c++ -std=c++17 -fPIC -O1 "$ROOT/tools/gen_icons.cpp" -o "$BUILD/gen_icons" $(pkg-config --cflags --libs Qt5Gui)
"$BUILD/gen_icons" "$FONT" "$ROOT/src/resources"
# The licence of the icon set goes beside the rendered files.
licence() {
    echo "$1 rendered from the Material Design icon font"
    echo "(Debian package fonts-material-design-icons-iconfont). Its copyright notice:"
    echo
    cat "$DOC/copyright"
    echo
    echo "Full text of the Apache License, Version 2.0:"
    echo
    cat /usr/share/common-licenses/Apache-2.0
}
licence "The icons in black/ and white/ are" >"$ROOT/src/resources/etc/ico/material/LICENSE"
licence "The glyphs in these images are" >"$ROOT/src/resources/images/LICENSE"
