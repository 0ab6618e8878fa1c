#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-only
# Configures and builds the launcher in build/ (or the directory given first;
# further arguments go to cmake).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
[ $# -gt 0 ] && shift
# A developer's ccache, when there is one, makes rebuilds of other trees cheap.
launcher=""
command -v ccache >/dev/null 2>&1 && launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
# shellcheck disable=SC2086 # empty or one word
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $launcher "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
