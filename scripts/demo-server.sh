# Sourced by the demo scripts: prepare_demo_server <demo dir> [<next launcher>]
# publishes a small Tavren release in <demo dir>/server, starts icepatch2server
# on a free loopback port (its process id in $server_pid) and writes a
# patch.conf that names it into <demo dir>/install. A next launcher given is
# published as the installation's delivered launcher, "Launcher_new".

prepare_demo_server() {
    demo=$1
    next_launcher=${2:-}
    resources=$(cd "$(dirname "$0")/../resources" && pwd)

    rm -rf "$demo/server"
    mkdir -p "$demo/server/q/PublicRelease" "$demo/server/Code/Gameclient/win32/GameClient/Binary"
    cp "$resources/demo/tavrennews.rtf" "$resources/demo/License.rtf" "$resources/demo/RestartLauncher.rtf" \
       "$demo/server/"
    head -c 24000000 /dev/urandom > "$demo/server/q/PublicRelease/assets.q"
    echo 1042 > "$demo/server/q/PublicRelease/assets.ver"
    client="$demo/server/Code/Gameclient/win32/GameClient/Binary/GameClient.exe"
    # The demo client greets the player and ends as a real client would; its
    # version trailer closes the file, without a final line break.
    printf '%s\n' '#!/bin/sh' \
        'echo "Tavren demo client: login '"'"'$1'"'"' on server '"'"'$2'"'"'"' \
        'sleep 2' \
        'exit 0' > "$client"
    printf '# VERSION=2107' >> "$client"
    chmod +x "$client"
    if [ -n "$next_launcher" ] && [ -f "$next_launcher" ]; then
        cp "$next_launcher" "$demo/server/Launcher_new"
    fi
    icepatch2calc "$demo/server" >/dev/null

    port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    endpoint="tcp -h 127.0.0.1 -p $port"
    icepatch2server --IcePatch2.Endpoints="$endpoint" "$demo/server" &
    server_pid=$!

    mkdir -p "$demo/install"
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
    echo "Demo patch server: $endpoint"
}
