#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-only
# Prints the window's load figures: the UI thread's longest pause while a worker
# floods it with 100,000 progress updates, and the cost of a status log line at
# 1,000 and at 100,000 lines. Builds the figure program in build/ first.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target ui_load >/dev/null
QT_QPA_PLATFORM=offscreen "$build/tests/ui_load"
