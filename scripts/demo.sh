#!/bin/sh
# Builds the launcher, starts a local demo patch server on 127.0.0.1 and opens
# the launcher in an empty installation directory, which it brings up to date.
#
# With a display, the window stays open until you close it. Without one, the
# launcher runs on the offscreen platform, its status lines show the run in
# this terminal, and it is closed after the run's final line.
#
# The launcher runs from the installation, as a player's does. A new
# installation gets the launcher of this build; the server offers the next
# release (the same launcher with release 10434), which the first run swaps in
# with the restart notice. A run with --keep then starts that new launcher: its
# title bar says "Release 10434".
#
# The demo is a publisher too: it makes a throw-away key pair in
# out/demo/publisher/ with tavren-publish, builds its launcher with that public
# key (build/demo/), and signs the release it serves. The launcher checks the
# signature before it changes anything, installs only files the signed manifest
# lists, and starts the game client only as signed.
#
#   scripts/demo.sh [--keep]    --keep: start from the previous demo installation
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
demo="$root/out/demo"
keep=no
[ "${1:-}" = "--keep" ] && keep=yes

"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build" >/dev/null

[ "$keep" = yes ] || rm -rf "$demo/install" "$demo/config" "$demo/publisher"
mkdir -p "$demo/config"
# The publisher's key pair; an installation kept from an earlier run keeps
# the key it trusts.
publisher_key="$demo/publisher/publisher.pem"
publish_tool="$root/build/tavren-publish"
if [ ! -f "$publisher_key" ]; then
    rm -rf "$demo/publisher"
    mkdir -p -m 700 "$demo/publisher"
    "$publish_tool" keygen --private "$publisher_key" --public "$demo/publisher/publisher.pub" >/dev/null
fi
cmake -S "$root" -B "$root/build" -DTAVREN_DEMO_PUBLISHER_KEY="$demo/publisher/publisher.pub" >/dev/null
cmake --build "$root/build" --target demo_launcher demo_next_launcher >/dev/null
echo "Launcher built with the demo's publisher key: $root/build/demo/Launcher"

. "$root/scripts/demo-server.sh"
prepare_demo_server "$demo" "$root/build/demo/LauncherNextRelease"
if [ ! -e "$demo/install/Launcher" ]; then
    cp "$root/build/demo/Launcher" "$root/build/demo/libTavrenPatch.so" "$demo/install/"
fi
server=$server_pid
trap 'kill $server 2>/dev/null || true' EXIT INT TERM
export XDG_CONFIG_HOME="$demo/config"

cd "$demo/install"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "Opening the launcher in $demo/install (close the window to end the demo)"
    "$demo/install/Launcher"
else
    echo "No display: running the launcher offscreen in $demo/install"
    export QT_QPA_PLATFORM=offscreen
    export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$demo/runtime}"
    mkdir -p -m 700 "$XDG_RUNTIME_DIR"
    # Wait for the run's final line in the launcher's own output, then close
    # the window as its close button would.
    finished() {
        grep -q -E "Update finished sucessfully\.|No new updates on server\.|update failed!|Library update|Please restart" \
            "$demo/launcher.log"
    }
    : > "$demo/launcher.log"
    "$demo/install/Launcher" >"$demo/launcher.log" 2>&1 &
    launcher=$!
    tail -n +1 -f --pid=$launcher "$demo/launcher.log" &
    follower=$!
    trap 'kill $server $launcher $follower 2>/dev/null || true' EXIT INT TERM
    while kill -0 $launcher 2>/dev/null && ! finished; do sleep 0.2; done
    sleep 0.5
    kill -TERM $launcher 2>/dev/null || true
    wait $launcher && status=0 || status=$?
    kill $follower 2>/dev/null || true
    echo "Launcher closed (exit status $status). The installation is in $demo/install"
fi
