#!/bin/sh
# Installs what is missing, builds into build/ and starts the program.
set -e
cd "$(dirname "$0")/.."
tools/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
exec build/src/rt750 "$@"
