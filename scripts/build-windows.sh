#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-only
# Cross-builds the launcher for 64-bit Windows in build-windows/ (or the
# directory given first; further arguments go to cmake): Launcher.exe, its
# patch engine module TavrenPatch.dll and the test programs as .exe files,
# then the player's bundle in build-windows/bundle and its zip beside it.
#
# The Windows libraries come from scripts/windows-deps.sh, which builds them
# once per machine (about half an hour) and keeps them in the user's cache.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build-windows"}
[ $# -gt 0 ] && shift

started=$(date +%s)
prefix=$("$root/scripts/windows-deps.sh" | tail -n 1)
[ -d "$prefix/lib/cmake/Qt6" ] || { echo "build-windows.sh: no Windows Qt in $prefix" >&2; exit 1; }

launcher=""
command -v ccache >/dev/null 2>&1 && launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
# Qt's build tools (moc, rcc, uic) are the host's own, of the same version as
# the Windows Qt.
# shellcheck disable=SC2086 # empty or one word
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $launcher \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DTAVREN_WINDOWS_PREFIX="$prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"

rm -rf "$build/bundle"
cmake --install "$build" --prefix "$build/bundle" >/dev/null
(cd "$build" && cpack -G ZIP >/dev/null)
echo "build-windows.sh: bundle in $build/bundle, zip $(ls "$build"/Tavren-Launcher-*-windows-x64.zip)"
echo "build-windows.sh: took $(($(date +%s) - started)) s"
