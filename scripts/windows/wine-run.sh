#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-only
# Runs a program of the Windows build under Wine: the cross build's emulator
# (cmake/mingw-w64-x86_64.cmake), through which CMake runs the programs the
# build itself uses (tavren-publish making the tests' keys) and ctest runs the
# tests.
#
#   wine-run.sh DLL_FOLDER PROGRAM.exe [ARGUMENT...]
#
# The program finds Qt, Ice, OpenSSL and the MinGW runtime in DLL_FOLDER (the
# bin folder of scripts/windows-deps.sh's prefix) and Qt's plugins beside it.
# Every run shares one Wine folder of the user's, made on the first run.
set -eu
dlls=$1
shift
# Windows spells the same folder through Wine's drive Z:, which is /.
windows_path() { printf 'Z:%s' "$1" | sed 's|/|\\|g'; }

export WINEPREFIX="${TAVREN_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/tavren-windows/wine}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEPATH
WINEPATH="$(windows_path "$dlls")"
export QT_PLUGIN_PATH
QT_PLUGIN_PATH="$(windows_path "$dlls/../plugins")"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    timeout 300 wineboot --init >/dev/null 2>&1 || { echo "wine-run.sh: wineboot failed for $WINEPREFIX" >&2; exit 1; }
fi
# Wine may leave a console host behind that outlives the program and holds its
# output open, and ctest would wait for that until its time limit: the program
# writes into files, shown once it has ended. Stopping this script stops it.
output=$(mktemp -d)
wine "$@" >"$output/out" 2>"$output/err" &
program=$!
trap 'kill "$program" 2>/dev/null' INT TERM
status=0
wait "$program" || status=$?
if kill -0 "$program" 2>/dev/null; then
    status=0
    wait "$program" || status=$?
fi
cat "$output/out"
cat "$output/err" >&2
rm -rf "$output"
exit "$status"
