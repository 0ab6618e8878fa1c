#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-only
# The launcher's benchmarks: builds the release binary and the programs the
# benchmarks time, prepares the scenarios' data under bench/data/, runs the
# launcher and its reference alternately and prints medians and ratios.
#
#   bench/run.sh [--quick] [--runs N] [--delta-mib M --delta-blocks B] [--clean] [scenario...]
#
# --quick uses small sizes and the test build in build/; it is the smoke check
# the test command runs.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)

# The timed build is a release build of its own, without the tests.
build="$root/build-bench"
options="-DCMAKE_BUILD_TYPE=Release -DTAVREN_BUILD_TESTS=OFF"
for arg in "$@"; do
    if [ "$arg" = "--quick" ]; then
        build="$root/build"
        options=""
    fi
done

# shellcheck disable=SC2086
cmake -S "$root" -B "$build" -G Ninja $options -DTAVREN_BENCH=ON >/dev/null
cmake --build "$build" -j2 >"$build/bench-build.log" 2>&1 || { cat "$build/bench-build.log"; exit 1; }

cd "$root/bench"
# The smoke check also checks where the link relay cuts a stream, which its
# calibration cannot see, and runs the load test small.
if [ "$build" = "$root/build" ]; then
    python3 -m unittest -q tavrenbench.test_link
    # The load test's own smoke check: the launcher's run without its window,
    # a few at once, against one server and the three-replica grid.
    python3 load.py --client launcher --build "$build" --runs 10 --at-once 5 >/dev/null
fi
exec python3 bench.py --build "$build" "$@"
