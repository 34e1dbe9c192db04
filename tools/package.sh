#!/bin/sh
# Builds the Debian package (and its -dbgsym package) in build-package/ with
# dpkg-buildpackage from a copy of the source tree, and checks it the way a user's machine
# would see it: the installed files pass the desktop and AppStream validators, both
# packages pass lintian (pedantic) and the dependencies resolve, and the unpacked program
# starts under Xvfb and ends cleanly on SIGTERM. With RT750_PACKAGE_TWICE=1 (CI) it builds
# a second time from another copy at another path and time: the packages must be equal.
# Nothing is installed on this machine.
set -e
cd "$(dirname "$0")/.."
tools/deps.sh
ROOT="$PWD"
OUT="$ROOT/build-package"

fail() {
    echo "package: $*" >&2
    exit 1
}

# The working tree as it is (tracked and new files, not the ignored ones), and git's
# view of its last commit for the build facts, whose date the info page shows.
export GIT_DIR="$(git rev-parse --absolute-git-dir)"
copy_tree() {
    rm -rf "$1"
    mkdir -p "$1"
    git ls-files -z --cached --others --exclude-standard \
        | tar --null --ignore-failed-read -T - -cf - | tar -xf - -C "$1"
}

# Builds in $1/src; the packages land in $1.
build_in() {
    copy_tree "$1/src"
    (cd "$1/src" && dpkg-buildpackage -us -uc -b -j"$(nproc)" >"$1/build.log" 2>&1) \
        || { tail -n 40 "$1/build.log" >&2; fail "dpkg-buildpackage failed, see $1/build.log"; }
}

rm -rf "$OUT"
mkdir -p "$OUT"
build_in "$OUT"
version="$(dpkg-parsechangelog -l debian/changelog -S Version)"
arch="$(dpkg --print-architecture)"
deb="$OUT/rt750_${version}_${arch}.deb"
dbgsym="$OUT/rt750-dbgsym_${version}_${arch}.deb"
[ -f "$deb" ] || fail "no $deb"
[ -f "$dbgsym" ] || fail "no $dbgsym: the debug information is missing"

if [ "${RT750_PACKAGE_TWICE:-0}" = "1" ]; then
    build_in "$OUT/again/elsewhere"
    for p in "$deb" "$dbgsym"; do
        cmp "$p" "$OUT/again/elsewhere/$(basename "$p")" \
            || fail "$(basename "$p") differs between two builds of the same tree"
    done
    rm -rf "$OUT/again"
fi
unset GIT_DIR

STAGE="$OUT/stage"
dpkg-deb -x "$deb" "$STAGE"
desktop-file-validate "$STAGE"/usr/share/applications/*.desktop || fail "desktop entry not valid"
# The one note left is that the id's first part, "example", is no known top-level domain.
report="$(appstreamcli validate-tree --pedantic --no-net "$STAGE" 2>&1)" \
    || { echo "$report" >&2; fail "metainfo not valid"; }
if echo "$report" | grep -E '^[EWIP]: ' | grep -qv 'cid-maybe-not-rdns'; then
    echo "$report" >&2
    fail "metainfo has findings"
fi

lintian --pedantic --fail-on error,warning "$deb" "$dbgsym" || fail "lintian findings"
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
# Runs the check until it holds, at most $1 tenths of a second; otherwise says $2 and
# ends the program.
within() {
    limit=$1 message=$2
    shift 2
    tries=0
    until "$@"; do
        tries=$((tries + 1))
        if [ $tries -gt "$limit" ]; then
            echo "$message" >&2
            kill -KILL $pid
            exit 1
        fi
        sleep 0.1
    done
}
# The installed icon theme's sizes reach the window, not only the bundled 128 px image;
# the program looks them up once its start has settled, a second after the window shows.
# xprop cuts a property at its default length, before the smaller sizes: read it whole.
installed_icon() { xprop -len 100000000 -id "$window" _NET_WM_ICON | grep -q "Icon (32 x 32)"; }
ended() { ! kill -0 $pid 2>/dev/null; }
within 50 "the window icon does not come from the installed icons" installed_icon
kill -TERM $pid
within 50 "the program did not end within 5 s of SIGTERM" ended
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
