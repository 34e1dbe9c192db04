#!/bin/sh
# Builds the Debian package in build-package/ and checks it the way a user's machine would
# see it: the installed files pass the desktop and AppStream validators, the package passes
# lintian and its dependencies resolve, and the unpacked program starts under Xvfb and ends
# cleanly on SIGTERM. Nothing is installed on this machine.
set -e
cd "$(dirname "$0")/.."
tools/deps.sh
ROOT="$PWD"
# RT750_PACKAGE_BUILD names a build folder configured with the same flags (CI's test
# build) to package from instead of building the program once more.
BUILD="${RT750_PACKAGE_BUILD:-$ROOT/build-package}"
STAGE="$BUILD/stage"

fail() {
    echo "package: $*" >&2
    exit 1
}

. tools/debflags.sh
if [ -n "${RT750_PACKAGE_BUILD:-}" ]; then
    # Same flags as that build was configured with, so nothing is compiled again.
    cmake -S . -B "$BUILD" -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
else
    launcher=""
    if command -v ccache >/dev/null; then launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"; fi
    cmake -S . -B "$BUILD" -G Ninja $DEB_CMAKE_ARGS \
        -DCMAKE_CXX_FLAGS="$CXXFLAGS" -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" \
        -DCMAKE_INSTALL_PREFIX=/usr -DRT750_TESTS=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON $launcher >/dev/null
fi
cmake --build "$BUILD" --target rt750

rm -rf "$STAGE"
DESTDIR="$STAGE" cmake --install "$BUILD" >/dev/null
desktop-file-validate "$STAGE"/usr/share/applications/*.desktop || fail "desktop entry not valid"
# The one note left is that the id's first part, "example", is no known top-level domain.
report="$(appstreamcli validate-tree --pedantic --no-net "$STAGE" 2>&1)" \
    || { echo "$report" >&2; fail "metainfo not valid"; }
if echo "$report" | grep -E '^[EWIP]: ' | grep -qv 'cid-maybe-not-rdns'; then
    echo "$report" >&2
    fail "metainfo has findings"
fi

version="$(sed -n '1s/^rt750 (\([^)]*\)).*/\1/p' packaging/changelog)"
rm -f "$BUILD"/rt750_*.deb
(cd "$BUILD" && cpack -G DEB >/dev/null)
deb="$BUILD/rt750_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $deb: the changelog's newest version must be the package version"

lintian --fail-on error,warning "$deb" || fail "lintian findings"
apt-get install -s "$deb" >/dev/null || fail "the package's dependencies do not resolve"

# The unpacked program against a fresh home, its data folder in the search path as an
# installed one would be: its protocol log gets the start line, its window appears with the
# desktop entry's class and the installed icon, and SIGTERM ends it within 5 seconds with
# the stop line.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"
mkdir "$work/home"
cat >"$work/start.sh" <<'EOF'
#!/bin/sh
"$1" &
pid=$!
tries=0
until window="$(xdotool search --onlyvisible --pid $pid 2>/dev/null | head -n 1)" && [ -n "$window" ]; do
    tries=$((tries + 1))
    if [ $tries -gt 150 ] || ! kill -0 $pid 2>/dev/null; then
        echo "no window of the program appeared" >&2
        kill $pid 2>/dev/null
        exit 1
    fi
    sleep 0.1
done
# The task bar ties the window to the desktop entry through its class.
class="$(xprop -id "$window" WM_CLASS | sed -n 's/.*", "\(.*\)"$/\1/p')"
if [ "$class" != "$2" ]; then
    echo "the window's class is \"$class\", the desktop entry says \"$2\"" >&2
    kill -KILL $pid
    exit 1
fi
# The installed icon theme's sizes reach the window, not only the bundled 128 px image.
# xprop cuts a property at its default length, before the smaller sizes: read it whole.
if ! xprop -len 100000000 -id "$window" _NET_WM_ICON | grep -q "Icon (32 x 32)"; then
    echo "the window icon does not come from the installed icons" >&2
    kill -KILL $pid
    exit 1
fi
kill -TERM $pid
tries=0
while kill -0 $pid 2>/dev/null; do
    tries=$((tries + 1))
    if [ $tries -gt 50 ]; then
        echo "the program did not end within 5 s of SIGTERM" >&2
        kill -KILL $pid
        exit 1
    fi
    sleep 0.1
done
wait $pid
EOF
HOME="$work/home" XDG_RUNTIME_DIR="$work" XDG_DATA_DIRS="$work/root/usr/share:/usr/share" QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1280x1024x24" sh "$work/start.sh" "$work/root/usr/bin/rt750" \
    "$(sed -n 's/^StartupWMClass=//p' "$work"/root/usr/share/applications/*.desktop)" \
    || fail "the unpacked program did not start and stop cleanly"
logfile="$(ls "$work"/home/RT750/prt/*.txt 2>/dev/null | head -n 1)"
[ -n "$logfile" ] || fail "the program wrote no protocol log"
grep -q "Start RT750 V" "$logfile" || fail "no start line in $logfile"
grep -q "Stop RT750" "$logfile" || fail "no stop line in $logfile"
echo "package: $deb"
