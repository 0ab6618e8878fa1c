#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-only
# Builds the launcher and every test with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan/ and runs them all; then builds what
# the threaded tests need (ctest label "threaded": the bridge, the patch worker,
# the client watcher) with ThreadSanitizer in build-tsan/ and runs those. A
# finding ends the test it occurs in with a failure, and with it this script.
# The few suppressions, each with the reason why it lies outside our code, are
# in sanitizers/.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
suppressions="$root/sanitizers"
export QT_QPA_PLATFORM=offscreen
step_start=$(date +%s)
took() {
    now=$(date +%s)
    echo "-- $1 took $((now - step_start)) s"
    step_start=$now
}

# -O1 with line tables only: the sanitizers' own advice, readable reports, and
# a third less compile time than the default -O2 -g. A unity build compiles
# each library's files together, so Qt's and Ice's headers are parsed once per
# library rather than once per file: most of the sanitizer builds' time. The
# test build (build/) stays file by file, so that clang-tidy sees every file.
configure() {
    cmake -S "$root" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
        -DCMAKE_UNITY_BUILD=ON -DTAVREN_SANITIZE="$2" >/dev/null
}

echo "== AddressSanitizer and UndefinedBehaviorSanitizer: every test (build-asan)"
configure "$root/build-asan" address,undefined
cmake --build "$root/build-asan" -j"$jobs"
took "AddressSanitizer build"
(
    cd "$root/build-asan"
    export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:check_initialization_order=1:strict_init_order=1"
    export LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0"
    # Our code is built with -fno-sanitize-recover: undefined behaviour aborts.
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
    ctest --output-on-failure -j"$jobs"
)
took "AddressSanitizer tests"

echo "== ThreadSanitizer: the threaded tests (build-tsan)"
configure "$root/build-tsan" thread
threaded=$(cd "$root/build-tsan" && ctest -L threaded -N | sed -n 's/^ *Test *#[0-9]*: //p')
# shellcheck disable=SC2086 # one word per test program
cmake --build "$root/build-tsan" -j"$jobs" --target $threaded
took "ThreadSanitizer build"
(
    cd "$root/build-tsan"
    # die_after_fork=0: Qt starts the servers and tools a test needs with a
    # vfork-like clone while Qt's and Ice's threads run, and the sanitizer then
    # at times refuses the test any new thread ("starting new threads after
    # multi-threaded fork"); the started child only calls exec.
    export TSAN_OPTIONS="halt_on_error=1:die_after_fork=0:second_deadlock_stack=1:suppressions=$suppressions/tsan.supp"
    ctest -L threaded --output-on-failure -j"$jobs"
)
took "ThreadSanitizer tests"
echo "== No sanitizer finding"
