#!/bin/sh
# Builds the signing tool for program updates and runs it with the given arguments:
#   tools/sign-update.sh generate KEYFILE
#   tools/sign-update.sh public KEYFILE
#   tools/sign-update.sh sign --key-file KEYFILE FILE     (writes FILE.sig)
# Keep the private key file outside the repository.
set -e
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
if [ "$1" = generate ] && [ -n "$2" ]; then
    case "$(realpath -m "$2")" in
    "$ROOT"/*)
        echo "sign-update: the private key must not be written into the repository" >&2
        exit 1
        ;;
    esac
fi
BUILD="$(mktemp -d)"
trap 'rm -rf "$BUILD"' EXIT
c++ -std=c++17 -fPIC -O1 -I"$ROOT/src" "$ROOT/tools/sign-update.cpp" "$ROOT/src/platform/updatesignature.cpp" \
    -o "$BUILD/sign-update" $(pkg-config --cflags --libs Qt5Core nettle hogweed)
"$BUILD/sign-update" "$@"
