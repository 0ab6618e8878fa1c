#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-only
# Builds the libFuzzer targets in build-fuzz/ (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a fixed time, starting from its
# seed corpus in fuzz/corpus/<target>/. Inputs that reach new code are kept in
# fuzz/corpus-run/<target>/ for the next run (not in git). An input that crashes,
# hangs or breaks a target's checks fails the script; it is left in
# build-fuzz/findings/ and belongs, once understood, in a regular test.
#
#   fuzz/run.sh --ci             25 s per target, as the test command runs it
#   fuzz/run.sh --seconds N      N s per target (default 300)
#   fuzz/run.sh ... TARGET...    only these targets
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
seconds=300
targets=""
while [ $# -gt 0 ]; do
    case $1 in
        --ci) seconds=25 ;;
        --seconds) seconds=$2; shift ;;
        -*) echo "usage: $0 [--ci | --seconds N] [target...]" >&2; exit 2 ;;
        *) targets="$targets $1" ;;
    esac
    shift
done
[ -n "$targets" ] || targets="rtf_reader_fuzz version_readers_fuzz patch_configuration_fuzz"

# A unity build, as for the sanitizer builds: each library's headers parsed once.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DTAVREN_FUZZ=ON -DTAVREN_BUILD_TESTS=OFF -DTAVREN_SANITIZE=address,undefined -DCMAKE_UNITY_BUILD=ON >/dev/null
# shellcheck disable=SC2086 # one word per target
cmake --build "$build" -j"$(nproc)" --target $targets

export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$root/sanitizers/lsan.supp:print_suppressions=0"
export QT_QPA_PLATFORM=offscreen

mkdir -p "$build/findings" "$build/logs"
# The targets run side by side: each runs for its wall-clock time whatever the
# others do, so the whole run takes one target's time rather than the sum.
for target in $targets; do
    name=${target%_fuzz}
    corpus="$root/fuzz/corpus-run/$name"
    mkdir -p "$corpus"
    (
        if "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
            -dict="$root/fuzz/$name.dict" -artifact_prefix="$build/findings/$target-" \
            "$corpus" "$root/fuzz/corpus/$name" >"$build/logs/$target.log" 2>&1; then
            echo 0 >"$build/logs/$target.status"
        else
            echo 1 >"$build/logs/$target.status"
        fi
    ) &
done
wait
failed=""
for target in $targets; do
    log="$build/logs/$target.log"
    if [ "$(cat "$build/logs/$target.status")" = 0 ]; then
        executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        echo "$target: ${executions:-?} executions in $seconds s, no finding"
    else
        echo "$target: FINDING (log: $log)"
        grep -E "^(==[0-9]+==ERROR|SUMMARY|FINDING|artifact_prefix|Test unit written|[^ ]*runtime error)" "$log" || tail -n 30 "$log"
        failed="$failed $target"
    fi
done
if [ -n "$failed" ]; then
    echo "Fuzzing found problems in:$failed" >&2
    echo "Reproduce with: $build/fuzz/<target> <input from $build/findings>" >&2
    exit 1
fi
