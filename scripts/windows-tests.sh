#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-only
# The Windows subset of the tests: cross-builds the launcher, its bundle and
# the Windows test programs (scripts/build-windows.sh), then runs under Wine,
# in a Wine folder of this run's own and with the offscreen platform, the
# tests labelled "windows" and whole update runs against a Linux
# icepatch2server on 127.0.0.1 (scripts/windows/update-run.sh). Says how long
# each step took.
#
#   scripts/windows-tests.sh [BUILD_DIR]     default build-windows
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build-windows"}

step_start=$(date +%s)
took() {
    now=$(date +%s)
    echo "windows-tests: $1 took $((now - step_start)) s"
    step_start=$now
}

"$root/scripts/build-windows.sh" "$build"
took "building Launcher.exe, the bundle and the tests"

scratch=$(mktemp -d)
# shellcheck disable=SC2317 # run by the trap
cleanup() {
    # Only the wineserver of this run's own Wine folder.
    WINEPREFIX="$scratch/wine" wineserver -k 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT INT TERM

# The registry and the temporary folders the tests write are this run's
# alone; scripts/windows/wine-run.sh makes the folder on the first test.
export TAVREN_WINEPREFIX="$scratch/wine"
reports="$build/tests/reports"
rm -f "$reports"/*.txt
status=0
(cd "$build" && ctest --output-on-failure -L '^windows$' --timeout 300) || status=$?
took "the tests under Wine"
if [ "$status" -ne 0 ]; then
    # ctest saw only the exit codes: the reports say what failed.
    for report in "$reports"/*.txt; do
        [ -f "$report" ] || continue
        if grep -q '^FAIL!' "$report"; then
            echo "== $(basename "$report" .txt)"
            grep -A3 '^FAIL!' "$report"
        fi
    done
fi
"$root/scripts/windows/update-run.sh" "$build" || status=1
took "whole update runs under Wine"
exit "$status"
