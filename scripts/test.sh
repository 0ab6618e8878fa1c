#!/bin/sh
# Installs what is missing, builds the launcher and runs the whole test suite:
# the unit and end-to-end tests, the sanitizer builds, a short fuzzing run and
# a smoke run of the benchmarks.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# Each step says how long it took, so that the suite's time can be kept in
# check from any run's log.
started=$(date +%s)
step_start=$started
took() {
    now=$(date +%s)
    echo "== $1 took $((now - step_start)) s"
    step_start=$now
}

"$root/scripts/setup.sh"
took "setup"

echo "== Build and tests"
"$root/scripts/build.sh" "$root/build"
took "build"
(cd "$root/build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)")
took "tests"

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
    took "$step"
done
echo "== All tests passed in $(($(date +%s) - started)) s"
