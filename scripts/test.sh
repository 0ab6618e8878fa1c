#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-only
# The test command. Without arguments it is the whole suite, as CI runs it
# (.ci/run): installs what is missing, builds the launcher, runs the unit and
# end-to-end tests, the style check, the sanitizer builds, a short fuzzing run
# and a smoke run of the benchmarks. The options pick a part of it for daily
# work; `scripts/test.sh --help` lists them and the steps.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# The steps of the full suite, in the order they run.
all_steps="setup build tests style sanitize fuzz bench windows"

usage() {
    cat <<'USAGE'
Usage: scripts/test.sh [--quick | --only LABEL] [--skip STEP]... [--changed]

Without options: every step, as CI runs it (.ci/run).

  --quick        setup, build and the unit and end-to-end tests only (no
                 style check, sanitizers, fuzzing, benchmarks or Windows)
  --only LABEL   setup, build and the tests of one ctest label only
  --skip STEP    leave out a step (may be given more than once)
  --changed      the style step checks only the files changed since
                 origin/main (or main), not every file
  --help         this text

Steps, in order:
  setup      scripts/setup.sh: the Debian packages that are missing (apt-get)
  build      scripts/build.sh: CMake + Ninja into build/
  tests      ctest in build/: the unit and end-to-end tests
  style      scripts/check-style.sh: clang-format and clang-tidy
  sanitize   scripts/sanitize.sh: AddressSanitizer, UndefinedBehaviorSanitizer
             and ThreadSanitizer builds and their tests
  fuzz       fuzz/run.sh --ci: each libFuzzer target for 25 s
  bench      bench/run.sh --quick: the benchmarks' smoke run
  windows    scripts/windows-smoke.sh: the Windows libraries (built once per
             machine by scripts/windows-deps.sh, about 25 minutes on an idle
             machine, then cached) proven under Wine against a Linux
             icepatch2server on 127.0.0.1, over tcp and TLS; then
             scripts/windows-tests.sh: Launcher.exe, its bundle and zip
             cross-built, the Windows tests and whole update runs under Wine
USAGE
    if [ -f "$root/build/CTestTestfile.cmake" ]; then
        echo
        echo "ctest labels in build/:"
        (cd "$root/build" && ctest --print-labels | sed -n 's/^  */  /p')
    else
        echo
        echo "ctest labels (once build/ is configured): see tests/*.cmake"
    fi
}

steps=$all_steps
label=""
skipped=""
style_options=""
while [ $# -gt 0 ]; do
    case $1 in
        --help | -h) usage; exit 0 ;;
        --quick) steps="setup build tests" ;;
        --only)
            [ $# -ge 2 ] || { echo "test.sh: --only needs a ctest label" >&2; exit 2; }
            steps="setup build tests"
            label=$2
            shift
            ;;
        --skip)
            [ $# -ge 2 ] || { echo "test.sh: --skip needs a step" >&2; exit 2; }
            case " $all_steps " in
                *" $2 "*) skipped="$skipped $2" ;;
                *) echo "test.sh: no step '$2' (steps: $all_steps)" >&2; exit 2 ;;
            esac
            shift
            ;;
        --changed) style_options="--changed" ;;
        *) echo "test.sh: unknown argument '$1' (see scripts/test.sh --help)" >&2; exit 2 ;;
    esac
    shift
done

# Each step says how long it took, so that the suite's time can be kept in
# check from any run's log.
started=$(date +%s)
step_start=$started
took() {
    now=$(date +%s)
    echo "== $1 took $((now - step_start)) s"
    step_start=$now
}

# A step's script that went missing or lost its mode bit fails the suite
# instead of silently dropping out of it.
script() {
    if [ ! -x "$root/$1" ]; then
        echo "test.sh: $1 is missing or not executable" >&2
        exit 1
    fi
    echo "== $1"
}

run_tests() {
    cd "$root/build"
    if [ -n "$label" ]; then
        # A misspelt label would select nothing and pass.
        if ! ctest --print-labels | sed 's/^ *//' | grep -qx -- "$label"; then
            echo "test.sh: no ctest label '$label'; the labels are:" >&2
            ctest --print-labels | sed -n 's/^  */  /p' >&2
            exit 2
        fi
        QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" -L "^$label\$"
    else
        QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)"
    fi
}

run_step() {
    case $1 in
        setup) script scripts/setup.sh; "$root/scripts/setup.sh" ;;
        build) script scripts/build.sh; "$root/scripts/build.sh" "$root/build" ;;
        tests) echo "== tests${label:+ (label $label)}"; (run_tests) ;;
        # shellcheck disable=SC2086 # no option or one word
        style) script scripts/check-style.sh; "$root/scripts/check-style.sh" $style_options ;;
        sanitize) script scripts/sanitize.sh; "$root/scripts/sanitize.sh" ;;
        fuzz) script fuzz/run.sh; "$root/fuzz/run.sh" --ci ;;
        bench) script bench/run.sh; "$root/bench/run.sh" --quick ;;
        windows)
            script scripts/windows-smoke.sh; "$root/scripts/windows-smoke.sh"
            script scripts/windows-tests.sh; "$root/scripts/windows-tests.sh"
            ;;
    esac
}

for step in $steps; do
    case " $skipped " in
        *" $step "*) echo "== $step skipped"; continue ;;
    esac
    run_step "$step"
    took "$step"
done
echo "== All tests passed in $(($(date +%s) - started)) s (steps: $steps${skipped:+; skipped:$skipped})"
