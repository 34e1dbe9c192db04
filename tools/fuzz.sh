#!/bin/sh
# Builds the libFuzzer targets with clang into build-fuzz and runs each one for a
# bounded time on a fresh copy of its seed corpus. Any crash, sanitizer report or
# broken check fails the script; the input that caused it is left in
# build-fuzz/fuzz-work/artifacts/.
#
#   FUZZ_TIME      seconds per target (default 60)
#   FUZZ_BUILD_DIR build folder (default build-fuzz)
#   FUZZ_TARGETS   targets to run (default all five)
set -e
cd "$(dirname "$0")/.."

BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
FUZZ_TIME=${FUZZ_TIME:-60}
FUZZ_TARGETS=${FUZZ_TARGETS:-"fuzz_reply_receiver fuzz_unpack_reply fuzz_list_reply fuzz_parameters fuzz_queue_journal"}
CLANGXX=${CLANGXX:-clang++-14}

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER="$CLANGXX" \
    -DRT750_FUZZ=ON -DRT750_TESTS=OFF
# Only the fuzz targets: they need nothing but the protocol library.
cmake --build "$BUILD_DIR" --target rt750_fuzz

bin="$BUILD_DIR/fuzz"
work="$BUILD_DIR/fuzz-work"
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"
for target in $FUZZ_TARGETS; do
    mkdir -p "$work/corpus/$target"
    if [ -d "fuzz/corpus/$target" ]; then
        cp fuzz/corpus/"$target"/* "$work/corpus/$target/"
    fi
done
"$bin/fuzz_make_seeds" "$work/corpus"

failed=0
for target in $FUZZ_TARGETS; do
    # Inputs that once broke the library run first, each once.
    if [ -d "fuzz/regressions/$target" ] && [ -n "$(ls "fuzz/regressions/$target")" ]; then
        if ! "$bin/$target" fuzz/regressions/"$target"/* >"$work/$target-regressions.log" 2>&1; then
            echo "fuzz: $target fails on a regression input" >&2
            tail -n 40 "$work/$target-regressions.log" >&2
            failed=1
        fi
    fi
done
[ "$failed" = 0 ] || exit 1

# The targets run side by side, so the step takes FUZZ_TIME once, not three times.
pids=""
for target in $FUZZ_TARGETS; do
    "$bin/$target" -max_total_time="$FUZZ_TIME" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$work/artifacts/$target-" "$work/corpus/$target" >"$work/$target.log" 2>&1 &
    pids="$pids $!:$target"
done
for entry in $pids; do
    pid=${entry%%:*}
    target=${entry#*:}
    if wait "$pid"; then
        echo "fuzz: $target: $(grep -E '^stat::number_of_executed_units' "$work/$target.log" | cut -d: -f4 | tr -d ' ') runs, no crash"
    else
        echo "fuzz: $target crashed; input in $work/artifacts/" >&2
        tail -n 60 "$work/$target.log" >&2
        failed=1
    fi
done
exit "$failed"
