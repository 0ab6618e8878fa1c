#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-only
# Proves that the Windows libraries of scripts/windows-deps.sh work: builds
# PrefixSmoke.exe (scripts/windows/smoke) against them and runs it under Wine,
# as a client of a Linux icepatch2server on 127.0.0.1 over tcp and over TLS
# with certificates made here. Qt is tried on the offscreen platform, and on
# the windows platform when xvfb-run is there. Says how long each step took.
#
#   scripts/windows-smoke.sh [BUILD_DIR]     default build-windows/prefix-smoke
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build-windows/prefix-smoke"}

step_start=$(date +%s)
took() {
    now=$(date +%s)
    echo "windows-smoke: $1 took $((now - step_start)) s"
    step_start=$now
}

prefix=$("$root/scripts/windows-deps.sh" | tail -n 1)
took "the Windows libraries (cached or built)"

cmake -S "$root/scripts/windows/smoke" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DTAVREN_WINDOWS_PREFIX="$prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake >/dev/null
cmake --build "$build" >/dev/null
rm -rf "$build/run"
cmake --install "$build" --prefix "$build/run" >/dev/null
took "building PrefixSmoke.exe"

scratch=$(mktemp -d)
server_pid=""
# shellcheck disable=SC2317 # run by the trap
cleanup() {
    [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
    # Only the wineserver of this run's own Wine folder.
    WINEPREFIX="$scratch/wine" wineserver -k 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT INT TERM

# A throw-away authority signs the server's certificate for 127.0.0.1.
tls="$scratch/tls"
mkdir -p "$tls"
ec="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
# shellcheck disable=SC2086 # the key options are words
openssl req -x509 $ec -keyout "$tls/ca.key" -out "$tls/ca.pem" -days 2 -subj "/CN=Tavren smoke CA" \
    -addext "basicConstraints=critical,CA:true" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
# shellcheck disable=SC2086
openssl req -new $ec -keyout "$tls/server.key" -out "$tls/server.csr" -subj "/CN=127.0.0.1" 2>/dev/null
printf '%s\n' "basicConstraints=CA:false" "extendedKeyUsage=serverAuth" \
    "subjectAltName=IP:127.0.0.1,DNS:localhost" >"$tls/server.ext"
openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" -CAcreateserial -days 2 \
    -extfile "$tls/server.ext" -out "$tls/server.pem" 2>/dev/null
cp "$tls/ca.pem" "$build/run/ca.pem"

mkdir -p "$scratch/data"
echo "a file to serve" >"$scratch/data/file.txt"
icepatch2calc "$scratch/data" >/dev/null
free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
tcp="tcp -h 127.0.0.1 -p $(free_port)"
ssl="ssl -h 127.0.0.1 -p $(free_port)"
icepatch2server --IcePatch2.Endpoints="$tcp:$ssl" --Ice.PrintAdapterReady=1 \
    --Ice.Plugin.IceSSL=IceSSL:createIceSSL --IceSSL.DefaultDir="$tls" --IceSSL.CertFile=server.pem \
    --IceSSL.KeyFile=server.key --IceSSL.VerifyPeer=0 "$scratch/data" >"$scratch/server.log" 2>&1 &
server_pid=$!
waited=0
until grep -q "ready" "$scratch/server.log"; do
    if [ $waited -ge 100 ] || ! kill -0 "$server_pid" 2>/dev/null; then
        echo "windows-smoke: icepatch2server did not come up:" >&2
        cat "$scratch/server.log" >&2
        exit 1
    fi
    sleep 0.1
    waited=$((waited + 1))
done
took "certificates and the patch server"

export WINEPREFIX="$scratch/wine" WINEDEBUG=-all
timeout 300 wineboot --init >/dev/null 2>&1 || { echo "windows-smoke: wineboot failed" >&2; exit 1; }
took "a fresh Wine folder"

cd "$build/run"
status=0
QT_QPA_PLATFORM=offscreen timeout 300 wine PrefixSmoke.exe "$tcp" "$ssl" || status=1
took "PrefixSmoke.exe under Wine (offscreen platform)"

# The same server seen through an authority that did not sign its
# certificate: SChannel must refuse it, so the TLS check above verified.
# shellcheck disable=SC2086
openssl req -x509 $ec -keyout "$tls/other.key" -out "$build/run/ca.pem" -days 2 -subj "/CN=Another CA" \
    -addext "basicConstraints=critical,CA:true" 2>/dev/null
if QT_QPA_PLATFORM=offscreen timeout 300 wine PrefixSmoke.exe "$ssl" >"$scratch/untrusted.log" 2>&1 ||
    ! grep -q "certificate verification failure" "$scratch/untrusted.log"; then
    echo "FAILED  a server certificate of an untrusted authority was not refused:" >&2
    cat "$scratch/untrusted.log" >&2
    status=1
else
    echo "ok      a server certificate of an untrusted authority is refused"
fi
cp "$tls/ca.pem" "$build/run/ca.pem"
took "PrefixSmoke.exe under Wine against an untrusted server"
if command -v xvfb-run >/dev/null 2>&1; then
    QT_QPA_PLATFORM=windows timeout 300 xvfb-run -a wine PrefixSmoke.exe || status=1
    took "PrefixSmoke.exe under Wine and Xvfb (windows platform)"
fi
exit $status
