#!/bin/sh
# Installs what is missing, builds the launcher and runs the whole test suite:
# the unit and end-to-end tests, the sanitizer builds, a short fuzzing run and
# a smoke run of the benchmarks.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

"$root/scripts/setup.sh"

echo "== Build and tests"
"$root/scripts/build.sh" "$root/build"
(cd "$root/build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)")

for step in scripts/check-style.sh scripts/sanitize.sh fuzz/run.sh bench/run.sh; do
    # A step that went missing or lost its mode bit fails the suite instead of
    # silently dropping out of it.
    if [ ! -x "$root/$step" ]; then
        echo "test.sh: $step is missing or not executable" >&2
        exit 1
    fi
    echo "== $step"
    case $step in
        fuzz/run.sh) "$root/$step" --ci ;;
        bench/run.sh) "$root/$step" --quick ;;
        *) "$root/$step" ;;
    esac
done
echo "== All tests passed"
