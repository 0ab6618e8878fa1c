#!/bin/sh
# Installs what building, running and testing the launcher needs on Debian 12.
set -eu

packages="cmake ninja-build g++ clang libclang-rt-dev qt6-base-dev libzeroc-ice-dev zeroc-icepatch2 zeroc-ice-utils \
xdelta libssl-dev openssl xvfb xauth fonts-liberation python3 clang-format clang-tidy"

missing=""
for package in $packages; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing="$missing $package"
done
if [ -n "$missing" ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    echo "Installing:$missing"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y $missing
fi
