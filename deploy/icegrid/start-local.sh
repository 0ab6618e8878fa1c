#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-only
# Starts an IceGrid registry and three nodes on 127.0.0.1, publishes a release
# tree (and a prepatch tree) to every replica's data directory, deploys the
# patch servers of tavren-patch.xml and waits until all six serve; then prints
# the three lines of a launcher's patch.conf for the grid (and writes them to
# DIR/patch.conf, beside the stock client's DIR/client.conf). Everything it
# started is stopped, by pid, on "stop", on Ctrl-C or when it is terminated.
#
#   deploy/icegrid/start-local.sh start [options] PATCH_TREE [PREPATCH_TREE]
#   deploy/icegrid/start-local.sh stop [--dir DIR]
#   deploy/icegrid/start-local.sh --help
#
# Options of start:
#   --dir DIR    where the registry, the nodes and the published trees live
#                (default $TAVREN_GRID_DIR, else ${TMPDIR:-/tmp}/tavren-icegrid);
#                made anew on every start
#   --port PORT  the registry's client port on 127.0.0.1 (default 4061)
#   --trace      every patch server logs each connection and request
#                (Ice.Trace.Network and Ice.Trace.Protocol) into
#                DIR/nodeN/out/<server>.err
#   --detach     return once the servers are up and leave them running until
#                "stop"; without it the script stays in the foreground
#
# Without PREPATCH_TREE the prepatch servers serve an empty tree. "stop"
# without --dir stops the grid in $TAVREN_GRID_DIR when that is set, else the
# last grid "start" started (recorded in
# ${XDG_STATE_HOME:-~/.local/state}/tavren-icegrid/last-grid).
#
# A replica down and up again (servers are activated always, so a stopped one
# is started again at once unless it is disabled first):
#   icegridadmin --Ice.Config=DIR/admin.conf -e "server disable TavrenPatch-2" -e "server stop TavrenPatch-2"
#   icegridadmin --Ice.Config=DIR/admin.conf -e "server enable TavrenPatch-2"
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
descriptor="$here/tavren-patch.xml"
instance=TavrenGrid
nodes=(node1 node2 node3)
groups=(TavrenPatch TavrenPrepatch)
# Bounds of the waits, in seconds.
start_wait=20
stop_wait=15

dir=${TAVREN_GRID_DIR:-${TMPDIR:-/tmp}/tavren-icegrid}
dir_named=${TAVREN_GRID_DIR:+yes}
last_grid="${XDG_STATE_HOME:-${HOME:-/tmp}/.local/state}/tavren-icegrid/last-grid"
port=4061
trace=0
detach=0

die() {
    echo "start-local.sh: $*" >&2
    exit 1
}

# usage [CODE]: the comment above, on the standard output when asked for
# (code 0), else on the error output.
usage() {
    local code=${1:-2}
    if [ "$code" -eq 0 ]; then
        sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'
    else
        sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
    fi
    exit "$code"
}

# A process counts as running until it has ended; a zombie nobody reaps yet
# has ended.
running() {
    local state
    state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1) || return 1
    [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}

# Only a process whose command line names this grid's directory is ours: a
# pid recorded earlier may since have been given to another process.
ours() {
    running "$1" && { tr '\0' ' ' <"/proc/$1/cmdline"; } 2>/dev/null | grep -qF -- "$dir/"
}

# The patch servers the nodes started, found by their configuration beneath
# this grid's node directories, so that those a node left behind when it was
# killed are found too.
server_pids() {
    local pid
    for pid in $(pgrep -x icepatch2server || true); do
        { tr '\0' ' ' <"/proc/$pid/cmdline"; } 2>/dev/null | grep -qF -- "$dir/node" && echo "$pid"
    done
    return 0
}

# Ends the given processes of ours: SIGTERM, then SIGKILL after the bound.
end_processes() {
    local pid waited=0 left
    for pid in "$@"; do
        if ours "$pid"; then
            kill -TERM "$pid" 2>/dev/null || true
        fi
    done
    while :; do
        left=()
        for pid in "$@"; do
            ours "$pid" && left+=("$pid")
        done
        [ ${#left[@]} -eq 0 ] && return 0
        if [ "$waited" -ge $((stop_wait * 10)) ]; then
            echo "start-local.sh: ${left[*]} did not end in ${stop_wait} s; killing" >&2
            kill -KILL "${left[@]}" 2>/dev/null || true
            return 0
        fi
        sleep 0.1
        waited=$((waited + 1))
    done
}

recorded() {
    [ -f "$dir/pids" ] && awk -v name="$1" '$1 == name { print $2 }' "$dir/pids"
    return 0
}

stop_grid() {
    [ -f "$dir/pids" ] || { echo "nothing started in $dir"; return 0; }
    local servers=() node_pids=() registry_pids=() node
    mapfile -t servers < <(server_pids)
    for node in "${nodes[@]}"; do
        mapfile -t -O ${#node_pids[@]} node_pids < <(recorded "$node")
    done
    mapfile -t registry_pids < <(recorded registry)
    # A node stops its servers when it ends; those of a node that was killed
    # are ended here.
    end_processes "${node_pids[@]}"
    end_processes "${servers[@]}"
    end_processes "${registry_pids[@]}"
    rm -f "$dir/pids"
    echo "stopped the grid in $dir"
}

admin() {
    icegridadmin --Ice.Config="$dir/admin.conf" -e "$1" </dev/null
}

# wait_until SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds,
# at most SECONDS long.
wait_until() {
    local limit=$(($1 * 10)) tries=0
    shift
    until "$@" >/dev/null 2>&1; do
        tries=$((tries + 1))
        [ "$tries" -ge "$limit" ] && return 1
        sleep 0.1
    done
}

# Our registry, not another one on the same port, answers.
registry_answers() {
    ours "$(recorded registry)" && admin "node list"
}

port_taken() {
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null
}

node_registered() {
    admin "node list" | grep -qx "$1"
}

# Every replica of both groups registered its endpoints with the registry.
servers_up() {
    local group listing
    for group in "${groups[@]}"; do
        listing=$(admin "adapter endpoints $group") || return 1
        [ "$(echo "$listing" | grep -c ' -p ')" -eq ${#nodes[@]} ] || return 1
        echo "$listing" | grep -q '<inactive>' && return 1
    done
    return 0
}

start_daemon() {
    local name=$1
    shift
    # A session of its own: Ctrl-C in the terminal reaches this script, which
    # then stops everything in order, and not the daemons directly.
    setsid "$@" >"$dir/$name.log" 2>&1 </dev/null &
    echo "$name $!" >>"$dir/pids"
}

write_configs() {
    local locator="$instance/Locator:tcp -h 127.0.0.1 -p $port" node
    cat >"$dir/registry.conf" <<EOF
IceGrid.InstanceName=$instance
IceGrid.Registry.Client.Endpoints=tcp -h 127.0.0.1 -p $port
IceGrid.Registry.Server.Endpoints=tcp -h 127.0.0.1
IceGrid.Registry.Internal.Endpoints=tcp -h 127.0.0.1
IceGrid.Registry.LMDB.Path=$dir/registry
# No multicast discovery: clients and nodes are given the locator.
IceGrid.Registry.Discovery.Enabled=0
# Anyone who reaches 127.0.0.1 may administer this throw-away grid.
IceGrid.Registry.PermissionsVerifier=$instance/NullPermissionsVerifier
IceGrid.Registry.AdminPermissionsVerifier=$instance/NullPermissionsVerifier
EOF
    for node in "${nodes[@]}"; do
        cat >"$dir/$node/node.conf" <<EOF
Ice.Default.Locator=$locator
IceGrid.Node.Name=$node
IceGrid.Node.Endpoints=tcp -h 127.0.0.1
IceGrid.Node.Data=$dir/$node/data
IceGrid.Node.Output=$dir/$node/out
EOF
    done
    cat >"$dir/admin.conf" <<EOF
Ice.Default.Locator=$locator
IceGridAdmin.Username=tavren
IceGridAdmin.Password=unused
EOF
    cat >"$dir/client.conf" <<EOF
Ice.Default.Locator=$locator
IcePatch2Client.Proxy=IcePatch2/server@TavrenPatch
EOF
    launcher_conf >"$dir/patch.conf"
}

# What a launcher's patch.conf needs for the grid: the locator and the two
# replica groups, in place of endpoints.
launcher_conf() {
    cat <<EOF
Ice.Default.Locator=$instance/Locator:tcp -h 127.0.0.1 -p $port
IcePatch2.ReplicaGroup=${groups[0]}
IcePatch2.PrepatchReplicaGroup=${groups[1]}
EOF
}

# Remembered for a "stop" without --dir.
record_last_grid() {
    { mkdir -p "$(dirname "$last_grid")" && echo "$dir" >"$last_grid"; } 2>/dev/null || true
}

# publish TREE PHASE: the tree, prepared once by icepatch2calc, into every
# node's data directory of the phase (patch or prepatch).
publish() {
    local tree=$1 phase=$2 node
    local first="$dir/${nodes[0]}/$phase"
    mkdir -p "$first"
    if [ -n "$tree" ]; then
        # Links are copied as what they point to: the servers serve exactly
        # the files published here.
        cp -RL --preserve=mode,timestamps "$tree/." "$first/" || die "cannot copy $tree"
    fi
    icepatch2calc "$first" >/dev/null || die "icepatch2calc failed on $first"
    for node in "${nodes[@]:1}"; do
        mkdir -p "$dir/$node/$phase"
        cp -a "$first/." "$dir/$node/$phase/"
    done
}

failed_start() {
    echo "start-local.sh: $1" >&2
    local log
    for log in "$dir"/*.log "$dir"/node*/out/*.err; do
        [ -s "$log" ] && { echo "--- $log" >&2; grep -v '^   ' "$log" | tail -n 5 >&2; }
    done
    stop_grid >&2
    exit 1
}

start_grid() {
    local patch_tree=$1 prepatch_tree=$2 node group
    [ -d "$patch_tree" ] || die "no such directory: $patch_tree"
    [ -z "$prepatch_tree" ] || [ -d "$prepatch_tree" ] || die "no such directory: $prepatch_tree"
    for program in icegridregistry icegridnode icegridadmin icepatch2server icepatch2calc; do
        command -v "$program" >/dev/null || die "$program is missing (Debian: zeroc-icegrid, zeroc-icepatch2, zeroc-ice-utils)"
    done
    if [ -f "$dir/pids" ]; then
        while read -r _ pid; do
            if ours "$pid"; then
                die "a grid is already running in $dir: stop it first"
            fi
        done <"$dir/pids"
    fi
    port_taken && die "127.0.0.1:$port is in use: choose another --port"
    # The directory is made anew; one that was not made here is left alone.
    if [ -e "$dir" ]; then
        [ -f "$dir/.tavren-icegrid" ] || [ -z "$(ls -A "$dir")" ] || die "$dir exists and was not made by this script"
        rm -rf "$dir"
    fi
    mkdir -p "$dir"
    chmod 755 "$dir"
    dir=$(cd "$dir" && pwd)
    touch "$dir/.tavren-icegrid"
    record_last_grid
    mkdir -p "$dir/registry"
    for node in "${nodes[@]}"; do
        mkdir -p "$dir/$node/data" "$dir/$node/out"
    done
    publish "$patch_tree" patch
    publish "$prepatch_tree" prepatch
    if [ "$(id -u)" -eq 0 ]; then
        # A node running as root starts its servers as "nobody", which must
        # read the trees and write the servers' output.
        chmod -R a+rX "$dir"/node*/patch "$dir"/node*/prepatch
        for node in "${nodes[@]}"; do
            chown nobody "$dir/$node/out"
        done
    fi
    write_configs
    : >"$dir/pids"

    start_daemon registry icegridregistry --Ice.Config="$dir/registry.conf"
    wait_until $start_wait registry_answers || failed_start "the registry did not answer in $start_wait s"
    for node in "${nodes[@]}"; do
        start_daemon "$node" icegridnode --Ice.Config="$dir/$node/node.conf"
    done
    for node in "${nodes[@]}"; do
        wait_until $start_wait node_registered "$node" ||
            failed_start "$node did not register with the registry in $start_wait s"
    done
    admin "application add \"$descriptor\" data-root=\"$dir\" trace=$trace" >"$dir/deploy.log" 2>&1 ||
        failed_start "icegridadmin could not deploy $descriptor: $(cat "$dir/deploy.log")"
    wait_until $start_wait servers_up || failed_start "the patch servers were not all up in $start_wait s"

    cat <<EOF
The patch servers are up: three replicas of each group, on 127.0.0.1.

A launcher's patch.conf for this grid (written to $dir/patch.conf):

$(launcher_conf)

  full patch:    IcePatch2/server@${groups[0]}
  prepatch:      IcePatch2/server@${groups[1]}
  stock client:  icepatch2client --Ice.Config=$dir/client.conf DIRECTORY
  administer:    icegridadmin --Ice.Config=$dir/admin.conf
  replica down:  icegridadmin --Ice.Config=$dir/admin.conf -e "server disable ${groups[0]}-2" -e "server stop ${groups[0]}-2"
  and up again:  icegridadmin --Ice.Config=$dir/admin.conf -e "server enable ${groups[0]}-2"
  stop:          $here/start-local.sh stop
EOF
}

[ $# -ge 1 ] || usage
command=$1
shift
case $command in
    -h | --help | help) usage 0 ;;
esac
args=()
while [ $# -gt 0 ]; do
    case $1 in
        --dir) [ $# -ge 2 ] || usage; dir=$2; dir_named=yes; shift 2 ;;
        --port) [ $# -ge 2 ] || usage; port=$2; shift 2 ;;
        --trace) trace=1; shift ;;
        --detach) detach=1; shift ;;
        -h | --help) usage 0 ;;
        -*) usage ;;
        *) args+=("$1"); shift ;;
    esac
done
[[ $port =~ ^[0-9]+$ ]] || die "not a port: $port"

case $command in
    start)
        if [ ${#args[@]} -lt 1 ] || [ ${#args[@]} -gt 2 ]; then
            usage
        fi
        trap 'stop_grid; exit 130' INT
        trap 'stop_grid; exit 143' TERM
        start_grid "${args[0]}" "${args[1]:-}"
        if [ "$detach" -eq 1 ]; then
            trap - INT TERM
            exit 0
        fi
        echo "Ctrl-C stops them."
        # Waiting in the background keeps the traps prompt.
        while ours "$(recorded registry)"; do
            sleep 1 &
            wait $! || true
        done
        echo "start-local.sh: the registry ended" >&2
        stop_grid
        exit 1
        ;;
    stop)
        [ ${#args[@]} -eq 0 ] || usage
        if [ -z "$dir_named" ] && [ -s "$last_grid" ]; then
            dir=$(cat "$last_grid")
        fi
        [ -d "$dir" ] || die "no grid to stop: $dir does not exist (name the grid's directory with --dir)"
        dir=$(cd "$dir" && pwd)
        stop_grid
        ;;
    *) usage ;;
esac
