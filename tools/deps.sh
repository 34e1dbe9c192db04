#!/bin/sh
# Installs the Debian packages the build, the tests and the demo need.
set -e
# An ordinary user installs through sudo; without sudo, only a machine that has every
# package already can go on.
SUDO=""
if [ "$(id -u)" != "0" ]; then
    if command -v sudo >/dev/null 2>&1; then SUDO="sudo"; else SUDO="none"; fi
fi
PACKAGES="build-essential cmake ninja-build pkg-config clang-14 libclang-rt-14-dev libfuzzer-14-dev clang-format
 qtbase5-dev qtmultimedia5-dev libqt5multimedia5-plugins libqt5sql5-sqlite libqt5svg5
 zlib1g-dev nettle-dev libqrencode-dev libx11-dev libxtst-dev dbus xvfb xauth openbox xdg-utils x11-utils xdotool at-spi2-core python3-pyatspi
 gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav gstreamer1.0-x gstreamer1.0-tools zbar-tools
 weston qtwayland5
 desktop-file-utils appstream lintian librsvg2-bin fakeroot dpkg-dev debhelper file ccache hicolor-icon-theme"
missing=""
for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ "$SUDO" = "none" ]; then
    if [ -n "$missing" ]; then
        echo "deps: these packages are missing, and installing them needs root or sudo:$missing" >&2
        exit 1
    fi
elif [ -n "$missing" ] || [ "${RT750_FORCE_APT:-0}" = "1" ]; then
    $SUDO apt-get update
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $PACKAGES
fi
