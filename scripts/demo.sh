#!/bin/sh
# Builds the launcher, starts a local demo patch server on 127.0.0.1 and opens
# the launcher in an empty installation directory, which it brings up to date.
#
# With a display, the window stays open until you close it. Without one, the
# launcher runs on the offscreen platform, its status lines show the run in
# this terminal, and it is closed after the run's final line.
#
#   scripts/demo.sh [--keep]    --keep: start from the previous demo installation
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
demo="$root/out/demo"
keep=no
[ "${1:-}" = "--keep" ] && keep=yes

"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build" >/dev/null
echo "Launcher built: $root/build/Launcher"

# The release the demo server publishes.
rm -rf "$demo/server"
mkdir -p "$demo/server/q/PublicRelease" "$demo/server/Code/Gameclient/win32/GameClient/Binary"
cp "$root/resources/demo/tavrennews.rtf" "$root/resources/demo/License.rtf" \
   "$root/resources/demo/RestartLauncher.rtf" "$demo/server/"
head -c 24000000 /dev/urandom > "$demo/server/q/PublicRelease/assets.q"
echo 1042 > "$demo/server/q/PublicRelease/assets.ver"
client="$demo/server/Code/Gameclient/win32/GameClient/Binary/GameClient.exe"
cat > "$client" <<'CLIENT'
#!/bin/sh
# Tavren demo client: greets the player and ends as a real client would.
echo "Tavren demo client: login '$1' on server '$2'"
sleep 2
exit 0
# VERSION=2107
CLIENT
printf '%s' "$(cat "$client")" > "$client.tmp" && mv "$client.tmp" "$client"   # no final line break
chmod +x "$client"
icepatch2calc "$demo/server" >/dev/null

# A free loopback port for the server.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
endpoint="tcp -h 127.0.0.1 -p $port"
icepatch2server --IcePatch2.Endpoints="$endpoint" "$demo/server" &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT INT TERM
echo "Demo patch server: $endpoint"

# The player's installation and a settings store of its own.
[ "$keep" = yes ] || rm -rf "$demo/install" "$demo/config"
mkdir -p "$demo/install" "$demo/config"
cat > "$demo/install/patch.conf" <<CONF
# Tavren demo patch configuration: every server is the local demo server.
IcePatch2.Endpoints=$endpoint
IcePatch2.Endpoints2=$endpoint
IcePatch2.Endpoints3=$endpoint
IcePatch2.Endpoints4=$endpoint
IcePatch2.PrepatchEndpoints=$endpoint
IcePatch2.PrepatchEndpoints2=$endpoint
IcePatch2.PrepatchEndpoints3=$endpoint
IcePatch2.PrepatchEndpoints4=$endpoint
# A server that stops answering must not hold the run: connections are given
# up after 5 s, each request after 60 s.
Ice.Override.ConnectTimeout=5000
Ice.Default.Timeout=20000
Ice.Default.InvocationTimeout=60000
CONF
export XDG_CONFIG_HOME="$demo/config"

cd "$demo/install"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "Opening the launcher in $demo/install (close the window to end the demo)"
    "$root/build/Launcher"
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
    "$root/build/Launcher" >"$demo/launcher.log" 2>&1 &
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
