# SPDX-License-Identifier: GPL-2.0-only
# Sourced by the demo scripts: prepare_demo_server <demo dir> [<next launcher>]
# publishes a small Tavren release in <demo dir>/server, makes a throw-away
# certificate authority and a certificate for 127.0.0.1 in <demo dir>/tls,
# starts icepatch2server over TLS on a free loopback port (its process id in
# $server_pid) and writes a patch.conf that names it, trusting that authority,
# into <demo dir>/install. A next launcher given is published as the
# installation's delivered launcher, "Launcher_new". With $publisher_key (a
# private key file) and $publish_tool (tavren-publish) set, the release is
# signed with that key as a publisher signs it; otherwise it is left unsigned.

prepare_demo_server() {
    demo=$1
    next_launcher=${2:-}
    # The Windows demo's: the delivered launcher's name, and a Windows game
    # client in place of the shell script.
    next_launcher_name=${3:-Launcher_new}
    client_program=${4:-}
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
    if [ -n "$client_program" ]; then
        cp "$client_program" "$client"
    else
        printf '%s\n' '#!/bin/sh' \
            'echo "Tavren demo client: login '"'"'$1'"'"' on server '"'"'$2'"'"'"' \
            'sleep 2' \
            'exit 0' > "$client"
    fi
    printf '# VERSION=2107' >> "$client"
    chmod +x "$client"
    if [ -n "$next_launcher" ] && [ -f "$next_launcher" ]; then
        cp "$next_launcher" "$demo/server/$next_launcher_name"
    fi
    if [ -n "${publisher_key:-}" ]; then
        # The seconds since 1970 rise with every demo run, as a release number
        # must; a jump that large from nothing is what the demo means.
        "${publish_tool:?the publisher key needs publish_tool}" release --key "$publisher_key" --channel "Public Release" --number "$(date +%s)" \
            --allow-jump "$demo/server" >/dev/null
    else
        icepatch2calc "$demo/server" >/dev/null
    fi

    # The authority's key signs the server's certificate and is then thrown
    # away: nothing else can ever be signed with it.
    tls="$demo/tls"
    rm -rf "$tls"
    mkdir -p -m 700 "$tls"
    ec="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
    # shellcheck disable=SC2086 # the key options are words
    openssl req -x509 $ec -keyout "$tls/ca.key" -out "$tls/ca.pem" -days 30 -subj "/CN=Tavren demo CA" \
        -addext "basicConstraints=critical,CA:true" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
    # shellcheck disable=SC2086
    openssl req -new $ec -keyout "$tls/server.key" -out "$tls/server.csr" -subj "/CN=127.0.0.1" 2>/dev/null
    printf '%s\n' "basicConstraints=CA:false" "extendedKeyUsage=serverAuth" \
        "subjectAltName=IP:127.0.0.1,DNS:localhost" > "$tls/server.ext"
    openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" -CAcreateserial -days 30 \
        -extfile "$tls/server.ext" -out "$tls/server.pem" 2>/dev/null
    rm -f "$tls/ca.key" "$tls/ca.srl" "$tls/server.csr" "$tls/server.ext"

    port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    endpoint="ssl -h 127.0.0.1 -p $port"
    icepatch2server --IcePatch2.Endpoints="$endpoint" --Ice.Plugin.IceSSL=IceSSL:createIceSSL \
        --IceSSL.DefaultDir="$tls" --IceSSL.CertFile=server.pem --IceSSL.KeyFile=server.key \
        --IceSSL.VerifyPeer=0 "$demo/server" &
    server_pid=$!

    mkdir -p "$demo/install"
    cat > "$demo/install/patch.conf" <<CONF
# Tavren demo patch configuration: the local demo server over TLS, trusted
# through the demo's own throw-away authority. Host names are checked.
Ice.Plugin.IceSSL=IceSSL:createIceSSL
IceSSL.CAs=$tls/ca.pem
IcePatch2.Endpoints=$endpoint
IcePatch2.PrepatchEndpoints=$endpoint
CONF
    echo "Demo patch server: $endpoint (TLS, certificate authority $tls/ca.pem)"
}
