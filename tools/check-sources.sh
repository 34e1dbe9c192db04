#!/bin/sh
# Source checks CI runs before building: the formatting of every tracked C++ file, and
# the direction of includes between the source folders.
#   - every folder of src/ includes only folders on a floor below its own, so there is
#     no circle between folders (tools/floors.sh holds the order and finds circles);
#   - the protocol library (src/server/wire) includes only its own headers, besides
#     Qt, zlib, nettle and the standard library.
# Exit code 0 when everything holds; every violation is listed.
set -u
cd "$(dirname "$0")/.."
status=0

format=${CLANG_FORMAT:-clang-format}
files=$(git ls-files '*.cpp' '*.h')
if [ -n "$files" ]; then
    # shellcheck disable=SC2086
    if ! $format --dry-run --Werror $files; then
        echo "check-sources: formatting differs (run $format -i on the files above)" >&2
        status=1
    fi
fi

# The quoted project includes of the files under a folder, as "file:line:header".
quoted_includes() {
    git ls-files "$1/*.cpp" "$1/*.h" | while read -r f; do
        grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$f" \
            | sed -e 's/^\([0-9]*\):[^"]*"\([^"]*\)".*/\1:\2/' -e "s|^|$f:|"
    done
}

if ! tools/floors.sh; then
    echo "check-sources: an include goes against the floors of src/ (see tools/floors.sh)" >&2
    status=1
fi

# In wire, a quoted include names a header of wire itself: "server/wire/x.h" or, from
# inside the folder, "x.h" of a file that is there.
bad=$(quoted_includes src/server/wire | while IFS=: read -r f line header; do
    case "$header" in
    server/wire/*) target="src/$header" ;;
    */*) target="" ;;
    *) target="$(dirname "$f")/$header" ;;
    esac
    if [ -z "$target" ] || [ ! -f "$target" ] || [ "${target#src/server/wire/}" = "$target" ]; then
        echo "$f:$line:$header"
    fi
done)
# Angle-bracket includes in wire: Qt, zlib, nettle and the standard library only.
bad_system=$(git ls-files 'src/server/wire/*.cpp' 'src/server/wire/*.h' | while read -r f; do
    grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*<' "$f" \
        | sed -e 's/^\([0-9]*\):[^<]*<\([^>]*\)>.*/\1:\2/' -e "s|^|$f:|" \
        | grep -Ev ':(Q[A-Za-z0-9_]*|Qt[A-Za-z]*/[A-Za-z0-9_.]*|zlib\.h|zconf\.h|nettle/[a-z0-9_-]*\.h|[a-z_]+|c[a-z]+|[a-z]+\.h)$'
done)
if [ -n "$bad$bad_system" ]; then
    echo "check-sources: src/server/wire includes something outside the protocol library:" >&2
    [ -n "$bad" ] && echo "$bad" >&2
    [ -n "$bad_system" ] && echo "$bad_system" >&2
    status=1
fi

exit $status
