#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-only
# The load test of the patch servers: many patch runs at once against one
# icepatch2server and against the three-replica IceGrid deployment of
# deploy/icegrid, every run checked; prints the time to serve them all, the
# slowest run and each server's share. Options: bench/load.sh --help.
set -eu
cd "$(dirname "$0")"
exec python3 load.py "$@"
