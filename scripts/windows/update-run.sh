#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-only
# Whole update runs of the Windows launcher's engine (WindowsPatchRun.exe of
# tests/windows) under Wine, against a Linux icepatch2server on 127.0.0.1:
#
#   fallback     over tcp, the first configured endpoint dead: the run falls
#                back to the second, delivers Launcher_new.exe while
#                Launcher.exe runs and swaps it in, keeping the running one
#                as Launcher_old.exe; the installation then equals the release
#   launcher     the bundle's own Launcher.exe (build-windows/bundle, with
#                its DLLs alone) unpacked into a game folder: started there on
#                the offscreen platform, it brings the installation up to date
#                and swaps in the delivered Launcher_new.exe while it runs
#   tls          over ssl to a server whose certificate an authority made here
#                signed, into an empty installation; then the same server seen
#                through another authority is refused and nothing is written
#
#   scripts/windows/update-run.sh BUILD_DIR
#
# Runs in the Wine folder of TAVREN_WINEPREFIX (see wine-run.sh). Prints one
# "ok"/"FAILED" line per check and exits non-zero when any failed.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
prefix=$("$here/../windows-deps.sh" | tail -n 1)
patch_run="$build/tests/WindowsPatchRun.exe"
: "${TAVREN_WINEPREFIX:=${XDG_CACHE_HOME:-$HOME/.cache}/tavren-windows/wine}"
export TAVREN_WINEPREFIX
program="$build/tests/WindowsTestProgram.exe"

scratch=$(mktemp -d)
server_pid=""
running_pid=""
# shellcheck disable=SC2317 # run by the trap
cleanup() {
    [ -z "$running_pid" ] || kill "$running_pid" 2>/dev/null || true
    [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT INT TERM

status=0
check() { # check NAME COMMAND...
    name=$1
    shift
    if "$@"; then
        echo "ok      $name"
    else
        echo "FAILED  $name"
        status=1
        return 1
    fi
}
free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
windows_path() { printf 'Z:%s' "$1"; }

# The release: the news and licence every run fetches first, a game client in
# a deep folder, an archive, and the next launcher.
release="$scratch/release"
mkdir -p "$release/Code/Gameclient/win32/GameClient/Binary" "$release/q/PublicRelease"
printf '{\\rtf1 Tavren news under Wine.}' >"$release/tavrennews.rtf"
printf '{\\rtf1 Licence agreement, version 1.}' >"$release/License.rtf"
cp "$program" "$release/Code/Gameclient/win32/GameClient/Binary/GameClient.exe"
echo "detail=high" >"$release/Code/Gameclient/win32/GameClient/client.cfg"
echo 1041 >"$release/q/PublicRelease/assets.ver"
seq 1 50000 >"$release/q/PublicRelease/assets.q"
printf 'the next launcher, %s\n' "$(date +%s)" >"$release/Launcher_new.exe"
icepatch2calc "$release" >/dev/null

# A throw-away authority signs the server's certificate for 127.0.0.1; another
# one signs nothing the server has.
tls="$scratch/tls"
mkdir -p "$tls"
ec="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
# shellcheck disable=SC2086 # the key options are words
openssl req -x509 $ec -keyout "$tls/ca.key" -out "$tls/ca.pem" -days 2 -subj "/CN=Tavren test CA" \
    -addext "basicConstraints=critical,CA:true" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
# shellcheck disable=SC2086
openssl req -x509 $ec -keyout "$tls/other.key" -out "$tls/other.pem" -days 2 -subj "/CN=Another CA" \
    -addext "basicConstraints=critical,CA:true" 2>/dev/null
# shellcheck disable=SC2086
openssl req -new $ec -keyout "$tls/server.key" -out "$tls/server.csr" -subj "/CN=127.0.0.1" 2>/dev/null
printf '%s\n' "basicConstraints=CA:false" "extendedKeyUsage=serverAuth" \
    "subjectAltName=IP:127.0.0.1,DNS:localhost" >"$tls/server.ext"
openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" -CAcreateserial -days 2 \
    -extfile "$tls/server.ext" -out "$tls/server.pem" 2>/dev/null

tcp="tcp -h 127.0.0.1 -p $(free_port)"
ssl="ssl -h 127.0.0.1 -p $(free_port)"
dead="tcp -h 127.0.0.1 -p $(free_port)"
icepatch2server --IcePatch2.Endpoints="$tcp:$ssl" --Ice.PrintAdapterReady=1 \
    --Ice.Plugin.IceSSL=IceSSL:createIceSSL --IceSSL.DefaultDir="$tls" --IceSSL.CertFile=server.pem \
    --IceSSL.KeyFile=server.key --IceSSL.VerifyPeer=0 "$release" >"$scratch/server.log" 2>&1 &
server_pid=$!
waited=0
until grep -q "ready" "$scratch/server.log"; do
    if [ $waited -ge 100 ] || ! kill -0 "$server_pid" 2>/dev/null; then
        echo "update-run: icepatch2server did not come up:" >&2
        cat "$scratch/server.log" >&2
        exit 1
    fi
    sleep 0.1
    waited=$((waited + 1))
done

# configuration FILE ENDPOINT [LINE...]: the given endpoint second, after a
# dead one; every prepatch server dead.
configuration() {
    file=$1
    endpoint=$2
    shift 2
    {
        echo "Ice.Default.Timeout=3000"
        echo "IcePatch2.Endpoints=$dead"
        echo "IcePatch2.Endpoints2=$endpoint"
        echo "IcePatch2.Endpoints3=$dead"
        echo "IcePatch2.Endpoints4=$dead"
        for suffix in "" 2 3 4; do echo "IcePatch2.PrepatchEndpoints$suffix=$dead"; done
        for line in "$@"; do echo "$line"; done
    } >"$file"
}
# update INSTALLATION LOG: one run in the installation, its status lines in LOG.
update() {
    (cd "$1" && QT_QPA_PLATFORM=offscreen timeout 300 "$here/wine-run.sh" "$prefix/bin" "$patch_run" 2>"$2" >/dev/null) ||
        true
}
# These checks run through check().
# shellcheck disable=SC2317
# A Windows program ends its lines with CR LF.
finished() { tr -d '\r' <"$1" | grep -qx "Update finished sucessfully."; }
# The installation holds exactly the release's files, beside the run's own
# records and the launcher's swapped files.
# shellcheck disable=SC2317
same_as_release() {
    diff -r -x '*.bz2' -x IcePatch2.sum -x IcePatch2.log -x patch.conf -x Launcher.exe -x Launcher_old.exe \
        "$release" "$1" >"$scratch/difference" 2>&1
}
show_log() {
    echo "-- status lines of the run:"
    cat "$1"
}

# Fallback and self-update: Launcher.exe runs throughout the run.
install="$scratch/fallback"
mkdir -p "$install"
cp "$program" "$install/Launcher.exe"
configuration "$install/patch.conf" "$tcp"
(cd "$install" && exec "$here/wine-run.sh" "$prefix/bin" "$install/Launcher.exe" sleep 120000 >/dev/null) &
running_pid=$!
sleep 2
update "$install" "$scratch/fallback.log"
check "a whole update run over tcp falls back past a dead first endpoint" finished "$scratch/fallback.log" ||
    show_log "$scratch/fallback.log"
check "the installation equals the release" same_as_release "$install" || cat "$scratch/difference"
check "Launcher_new.exe was swapped in while Launcher.exe ran" cmp -s "$release/Launcher_new.exe" "$install/Launcher.exe"
check "the running launcher was kept as Launcher_old.exe" cmp -s "$program" "$install/Launcher_old.exe"
kill "$running_pid" 2>/dev/null || true
wait "$running_pid" 2>/dev/null || true
running_pid=""

# The player's launcher: the bundle in the game folder, nothing from the
# prefix. Its window shows no more than the offscreen platform draws; the
# files tell when the run is over.
install="$scratch/game folder"
mkdir -p "$install"
cp -R "$build/bundle/." "$install/"
bundled_launcher="$scratch/bundled-Launcher.exe"
cp "$install/Launcher.exe" "$bundled_launcher"
configuration "$install/patch.conf" "$tcp"
# shellcheck disable=SC2317
release_in_place() {
    [ -f "$1/IcePatch2.sum" ] && cmp -s "$release/Launcher_new.exe" "$1/Launcher.exe" || return 1
    (cd "$release" && find . -type f ! -name '*.bz2' ! -name IcePatch2.sum) | while read -r file; do
        cmp -s "$release/$file" "$1/$file" || return 1
    done
}
(cd "$install" && WINEPREFIX="$TAVREN_WINEPREFIX" WINEDEBUG=-all QT_QPA_PLATFORM=offscreen \
    exec wine "$install/Launcher.exe" >"$scratch/launcher.log" 2>&1) &
running_pid=$!
waited=0
until release_in_place "$install" || [ $waited -ge 120 ] || ! kill -0 "$running_pid" 2>/dev/null; do
    sleep 0.5
    waited=$((waited + 1))
done
sleep 1
check "the bundle's Launcher.exe brought its game folder up to date and swapped in Launcher_new.exe" \
    release_in_place "$install" || cat "$scratch/launcher.log"
check "the bundle's Launcher.exe was still running while it was swapped" kill -0 "$running_pid"
check "the running Launcher.exe was kept as Launcher_old.exe" cmp -s "$bundled_launcher" "$install/Launcher_old.exe"
kill "$running_pid" 2>/dev/null || true
wait "$running_pid" 2>/dev/null || true
running_pid=""

# TLS: an empty installation brought up to date over ssl only.
install="$scratch/tls-run"
mkdir -p "$install"
configuration "$install/patch.conf" "$ssl" "Ice.Plugin.IceSSL=IceSSL:createIceSSL" \
    "IceSSL.CAs=$(windows_path "$tls/ca.pem")"
update "$install" "$scratch/tls.log"
check "a whole update run over ssl, the certificate's authority trusted" finished "$scratch/tls.log" ||
    show_log "$scratch/tls.log"
check "the installation brought up over ssl equals the release" same_as_release "$install" ||
    cat "$scratch/difference"

install="$scratch/untrusted"
mkdir -p "$install"
configuration "$install/patch.conf" "$ssl" "Ice.Plugin.IceSSL=IceSSL:createIceSSL" \
    "IceSSL.CAs=$(windows_path "$tls/other.pem")"
update "$install" "$scratch/untrusted.log"
# shellcheck disable=SC2317
refused() {
    ! finished "$1" && grep -q "certificate verification failure" "$1" && [ ! -e "$2/tavrennews.rtf" ]
}
check "a server certificate of another authority is refused" refused "$scratch/untrusted.log" "$install" ||
    show_log "$scratch/untrusted.log"
exit $status
