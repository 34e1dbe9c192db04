#!/bin/sh
# Renders the pictures the package ships; run after changing what they show and commit
# the results:
#   packaging/render.sh icons               the hicolor PNG sizes from icons/rt750.svg
#   packaging/render.sh screenshots [BUILD] the home screen, light and dark, through the
#                                           render test of a build folder (default build)
set -e
HERE="$(cd "$(dirname "$0")" && pwd)"
case "$1" in
icons)
    command -v rsvg-convert >/dev/null || { echo "missing rsvg-convert: apt-get install librsvg2-bin" >&2; exit 1; }
    for size in 16 22 24 32 48 64 128 256; do
        rsvg-convert --width "$size" --height "$size" --format png \
            --output "$HERE/icons/rt750-$size.png" "$HERE/icons/rt750.svg"
    done
    ;;
screenshots)
    BUILD="${2:-$HERE/../build}"
    cmake --build "$BUILD" --target tst_mainwindow_render
    out="$(mktemp -d)"
    trap 'rm -rf "$out"' EXIT
    RT750_RENDER_DIR="$out" QT_QPA_PLATFORM=offscreen "$BUILD/tests/tst_mainwindow_render" >/dev/null
    for theme in light dark; do
        cp "$out/$theme-1280x960-00-home.png" "$HERE/screenshots/home-$theme.png"
    done
    ;;
*)
    echo "usage: $0 icons | screenshots [build folder]" >&2
    exit 2
    ;;
esac
