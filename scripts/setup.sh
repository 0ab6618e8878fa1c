#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-only
# Installs what building, running and testing the launcher needs on Debian 12.
set -eu

# The bundle's test needs patchelf and desktop-file-utils; the game client
# through Wine needs wine and the MinGW compiler that builds its test client;
# the tests' own file server compresses what it serves with libbz2.
packages="cmake ninja-build g++ clang libclang-rt-dev qt6-base-dev libzeroc-ice-dev zeroc-icepatch2 zeroc-icegrid zeroc-ice-utils \
xdelta libssl-dev libbz2-dev openssl xvfb xauth fonts-liberation python3 clang-format clang-tidy patchelf desktop-file-utils gcc-mingw-w64-x86-64"
# Wine alone, without the sound, video and codec libraries it recommends: a
# quarter of the packages.
lean_packages="wine wine64"

missing() {
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || printf ' %s' "$package"
    done
}
# shellcheck disable=SC2086 # lists of package names
full=$(missing $packages)
# shellcheck disable=SC2086
lean=$(missing $lean_packages)
if [ -n "$full$lean" ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    echo "Installing:$full$lean"
    $sudo apt-get update
    # shellcheck disable=SC2086
    [ -z "$full" ] || DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y $full
    # shellcheck disable=SC2086
    [ -z "$lean" ] || DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends $lean
fi
