#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-only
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
# It builds only what it runs (the publisher's tool and the demo's launchers,
# not the tests) in build/, showing one progress line; the whole output of
# apt-get and of the build is kept in out/demo/setup.log and build.log. Each
# step says how long it took.
#
# With --windows the player's launcher is the Windows build
# (scripts/build-windows.sh, whose libraries take about 25 minutes the first
# time on a machine and are cached after), started under Wine in
# out/demo-windows/install from its bundle, against the same kind of server;
# the next release it swaps in is Launcher_new.exe, and the game client a
# Windows program. With a display its window opens there; without one it runs
# under Xvfb until the installation is the release, and is then closed
# (scripts/screenshot.sh --windows saves a picture of that window).
#
#   scripts/demo.sh [--keep] [--windows]    --keep: start from the previous demo installation
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
keep=no
windows=no
for argument in "$@"; do
    case $argument in
    --keep) keep=yes ;;
    --windows) windows=yes ;;
    *) echo "usage: scripts/demo.sh [--keep] [--windows]" >&2; exit 2 ;;
    esac
done
demo="$root/out/demo"
[ "$windows" = yes ] && demo="$root/out/demo-windows"
mkdir -p "$demo"

# Each step says how long it took.
step_start=$(date +%s)
took() {
    now=$(date +%s)
    echo "-- $1: $((now - step_start)) s${2:+ ($2)}"
    step_start=$now
}

# Runs a command with its whole output in a log file, and shows one line on
# the terminal that follows its progress: ninja's "[done/total]" counter, or
# the package apt-get is setting up. On failure the log's end is shown.
#   quietly LABEL LOG COMMAND [ARGUMENT]...
quietly() {
    label=$1
    log=$2
    shift 2
    status="$log.status"
    tty=no
    [ -t 1 ] && tty=yes
    { "$@" 2>&1 && echo 0 >"$status" || echo $? >"$status"; } | tee -a "$log" | awk -v label="$label" -v tty="$tty" '
        function show(text) { if (tty == "yes") { printf "\r\033[K  %s: %s", label, substr(text, 1, 60); fflush() } }
        /^\[[0-9]+\/[0-9]+\]/ { show("building " substr($1, 2, length($1) - 2)); next }
        /^Setting up / { show("setting up " $3); next }
        /^Unpacking / { show("unpacking " $2); next }
        /^Installing:/ { show("installing" substr($0, 12)) }
        END { if (tty == "yes") printf "\r\033[K" }'
    result=$(cat "$status")
    rm -f "$status"
    if [ "$result" -ne 0 ]; then
        tail -n 40 "$log" >&2
        echo "demo.sh: $label failed (the whole output: $log)" >&2
        exit 1
    fi
}

# The Debian packages; apt-get's output goes to the log.
: >"$demo/setup.log"
: >"$demo/build.log"
quietly packages "$demo/setup.log" "$root/scripts/setup.sh"
if grep -q '^Installing:' "$demo/setup.log"; then
    took "packages" "$(grep '^Installing:' "$demo/setup.log" | wc -w | awk '{print $1 - 1}') installed; apt-get's output: $demo/setup.log"
else
    took "packages" "all there"
fi

# Only what the demo runs is built: the publisher's tool, then the launcher
# with the demo's key and its next release; the tests are left alone. The
# configuration is build.sh's, so a developer's build/ is shared, not redone.
configure() {
    ccache=""
    command -v ccache >/dev/null 2>&1 && ccache="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
    # shellcheck disable=SC2086 # empty or one word
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $ccache "$@"
}
quietly "configure" "$demo/build.log" configure
quietly "publisher's tool" "$demo/build.log" cmake --build "$build" -j"$(nproc)" --target tavren-publish
took "build of tavren-publish" "output: $demo/build.log"

[ "$keep" = yes ] || rm -rf "$demo/install" "$demo/config" "$demo/publisher"
mkdir -p "$demo/config"
# The publisher's key pair; an installation kept from an earlier run keeps
# the key it trusts.
publisher_key="$demo/publisher/publisher.pem"
publish_tool="$build/tavren-publish"
if [ ! -f "$publisher_key" ]; then
    rm -rf "$demo/publisher"
    mkdir -p -m 700 "$demo/publisher"
    "$publish_tool" keygen --private "$publisher_key" --public "$demo/publisher/publisher.pub" >/dev/null
fi
. "$root/scripts/demo-server.sh"
if [ "$windows" = yes ]; then
    windows_build="$root/build-windows"
    quietly "Windows build" "$demo/build.log" "$root/scripts/build-windows.sh" "$windows_build" \
        -DTAVREN_DEMO_PUBLISHER_KEY="$demo/publisher/publisher.pub"
    took "Windows libraries and launcher with the demo's publisher key" "$windows_build/demo/Launcher.exe"
    prepare_demo_server "$demo" "$windows_build/demo/LauncherNextRelease.exe" Launcher_new.exe \
        "$windows_build/tests/WindowsTestProgram.exe"
    if [ ! -e "$demo/install/Launcher.exe" ]; then
        # The player's zip unpacked, with the demo's launcher and engine.
        cp -R "$windows_build/bundle/." "$demo/install/"
        cp "$windows_build/demo/Launcher.exe" "$windows_build/demo/TavrenPatch.dll" "$demo/install/"
    fi
    took "signed release and TLS server"
    server=$server_pid
    trap 'kill $server 2>/dev/null || true' EXIT INT TERM
    export WINEPREFIX="$demo/wine" WINEDEBUG=-all
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        timeout 300 wineboot --init >/dev/null 2>&1
        took "Wine folder" "$WINEPREFIX"
    fi
    cd "$demo/install"
    if [ -n "${DISPLAY:-}" ]; then
        echo "Opening the Windows launcher under Wine in $demo/install (close the window to end the demo)"
        wine "$demo/install/Launcher.exe"
        exit 0
    fi
    # A Windows program has no terminal to write its status lines to: the
    # installation tells when the run is over.
    release_in_place() {
        [ -f IcePatch2.sum ] && cmp -s "$demo/server/Launcher_new.exe" Launcher.exe || return 1
        (cd "$demo/server" && find . -type f ! -name '*.bz2' ! -name IcePatch2.sum ! -name Launcher_new.exe) |
            while read -r file; do cmp -s "$demo/server/$file" "$file" || return 1; done
    }
    echo "No display: running the Windows launcher under Wine and Xvfb in $demo/install"
    xvfb-run -a -s "-screen 0 1024x768x24" wine "$demo/install/Launcher.exe" >"$demo/launcher.log" 2>&1 &
    launcher=$!
    trap 'kill $server $launcher 2>/dev/null || true' EXIT INT TERM
    waited=0
    until release_in_place || [ $waited -ge 600 ] || ! kill -0 $launcher 2>/dev/null; do
        sleep 0.2
        waited=$((waited + 1))
    done
    if release_in_place; then
        took "launcher run" "the installation is the release; Launcher_new.exe swapped in, the old one kept as Launcher_old.exe"
    else
        echo "demo.sh: the Windows launcher did not bring $demo/install up to date; Wine's output: $demo/launcher.log" >&2
    fi
    sleep 1
    kill $launcher 2>/dev/null || true
    wineserver -k 2>/dev/null || true
    wait $launcher 2>/dev/null || true
    release_in_place
    exit
fi
quietly "configure" "$demo/build.log" configure -DTAVREN_DEMO_PUBLISHER_KEY="$demo/publisher/publisher.pub"
quietly "launcher" "$demo/build.log" cmake --build "$build" -j"$(nproc)" --target demo_launcher demo_next_launcher
took "build of the launcher with the demo's publisher key" "$build/demo/Launcher"

prepare_demo_server "$demo" "$build/demo/LauncherNextRelease"
if [ ! -e "$demo/install/Launcher" ]; then
    cp "$build/demo/Launcher" "$build/demo/libTavrenPatch.so" "$demo/install/"
fi
took "signed release and TLS server"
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
    took "launcher run"
    echo "Launcher closed (exit status $status). The installation is in $demo/install"
fi
