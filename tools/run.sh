#!/bin/sh
# Installs what is missing, builds into build/, starts the reference time server with
# its demo scenario on a free port, gives a fresh installation a demo profile for it
# and starts the program. The server ends with the program.
set -e
cd "$(dirname "$0")/.."
tools/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target rt750 rt750-refserver rt750-seed-demo

# The demo's "Video Rundgang" button plays a small video made here on first use; the
# scenario handed to the server carries its path (a button's address has 64 characters).
video="${XDG_CACHE_HOME:-$HOME/.cache}/rt750/demo-video.ogv"
if [ ${#video} -gt 64 ]; then video="/tmp/rt750-demo-video-$(id -u).ogv"; fi
if [ ! -s "$video" ]; then
    mkdir -p "$(dirname "$video")"
    if gst-launch-1.0 -q videotestsrc num-buffers=250 pattern=ball ! video/x-raw,width=320,height=240,framerate=25/1 \
        ! theoraenc ! oggmux ! filesink location="$video.part" >/dev/null 2>&1; then
        mv "$video.part" "$video"
    else
        rm -f "$video.part"
        echo "no demo video (gst-launch-1.0 failed); its button shows the error" >&2
    fi
fi
scenario=build/demo-scenario.json
escaped=$(printf '%s' "$video" | sed 's/[\\&|]/\\&/g')
sed "s|\"/tmp/rt750-demo-video.ogv\"|\"$escaped\"|" refserver/scenarios/demo.json >"$scenario"

out=$(mktemp)
build/refserver/rt750-refserver --port 0 --db "$HOME/.rt750-demo-server.sqlite" --scenario "$scenario" >"$out" 2>"$out.log" &
server=$!
trap 'kill $server 2>/dev/null; rm -f "$out" "$out.log"' EXIT INT TERM
tries=0
until grep -q '^listening on ' "$out"; do
    tries=$((tries + 1))
    if [ $tries -gt 100 ] || ! kill -0 $server 2>/dev/null; then
        echo "the reference time server did not start:" >&2
        cat "$out.log" >&2
        exit 1
    fi
    sleep 0.1
done
line=$(grep '^listening on ' "$out")
port=${line##*:}
echo "reference time server $line; personnel number 1002 with PIN 1234 is a demo employee"
build/tools/rt750-seed-demo --host 127.0.0.1 --port "$port"
build/src/rt750 "$@"
