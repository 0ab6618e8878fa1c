#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-only
# Runs a test in a network namespace of its own, with only a loopback
# interface, when the system allows it (as root, as CI runs): the fixed ports
# of the built-in endpoints (3724, 6112, ...) are then the test's alone, and
# another program on the machine that holds one cannot fail it. Otherwise the
# test runs as it is, and says so if it finds a port taken.
#
#   own-network.sh PROGRAM [ARGUMENT]...
if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null 2>&1 && command -v ip >/dev/null 2>&1 \
    && unshare -n true 2>/dev/null; then
    exec unshare -n sh -c 'ip link set lo up && exec "$@"' sh "$@"
fi
echo "own-network.sh: no network namespace of its own (needs root); the built-in ports must be free" >&2
exec "$@"
