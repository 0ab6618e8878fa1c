#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-only
# Renders the launcher window under Xvfb, after it has brought a demo
# installation up to date, to docs/launcher.png.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
demo="$root/out/screenshot"

"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build" >/dev/null

rm -rf "$demo"
mkdir -p "$demo/config"
. "$root/scripts/demo-server.sh"
prepare_demo_server "$demo"
trap 'kill $server_pid 2>/dev/null || true' EXIT INT TERM

cd "$demo/install"
XDG_CONFIG_HOME="$demo/config" QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1024x768x24" "$root/build/tests/WindowShot" "$root/docs/launcher.png"
echo "Saved $root/docs/launcher.png"
