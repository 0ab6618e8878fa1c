#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-only
# Renders the launcher window under Xvfb, after it has brought a demo
# installation up to date, to docs/launcher.png; with --windows, the Windows
# build's window under Wine (the `windows` platform) to
# docs/launcher-windows.png.
#
#   scripts/screenshot.sh [--windows]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
windows=no
[ "${1:-}" = "--windows" ] && windows=yes

"$root/scripts/setup.sh"
if [ "$windows" = yes ]; then
    demo="$root/out/screenshot-windows"
    picture="$root/docs/launcher-windows.png"
    "$root/scripts/build-windows.sh" >/dev/null
    prefix=$("$root/scripts/windows-deps.sh" | tail -n 1)
else
    demo="$root/out/screenshot"
    picture="$root/docs/launcher.png"
    "$root/scripts/build.sh" "$root/build" >/dev/null
fi

rm -rf "$demo"
mkdir -p "$demo/config"
. "$root/scripts/demo-server.sh"
prepare_demo_server "$demo"
trap 'kill $server_pid 2>/dev/null || true' EXIT INT TERM

cd "$demo/install"
if [ "$windows" = yes ]; then
    # The window as Windows draws it; its settings go to this Wine folder's
    # registry, a throw-away one.
    TAVREN_WINEPREFIX="$demo/wine" xvfb-run -a -s "-screen 0 1024x768x24" \
        "$root/scripts/windows/wine-run.sh" "$prefix/bin" "$root/build-windows/tests/WindowShot.exe" "$picture"
else
    XDG_CONFIG_HOME="$demo/config" QT_QPA_PLATFORM=xcb \
        xvfb-run -a -s "-screen 0 1024x768x24" "$root/build/tests/WindowShot" "$picture"
fi
echo "Saved $picture"
