#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-only
# Runs a program in a mount namespace of its own in which the system's copies
# of what a bundle carries are hidden: ICU, Ice, Qt and its plugins, every
# library whose name the bundle holds, and the delta tool xdelta. Each such file
# is covered by an empty one and Qt's plugin folder by an empty folder, so a
# program that still reaches for the system's copy fails to load it. The
# namespace ends with the program; the machine's own view never changes.
# Needs root (a mount namespace).
#
#   hide-system-libraries.sh BUNDLE PROGRAM [ARGUMENT]...
set -eu
[ $# -ge 2 ] || { echo "usage: $0 BUNDLE PROGRAM [ARGUMENT]..." >&2; exit 2; }
if [ "${TAVREN_LIBRARIES_HIDDEN:-}" != yes ]; then
    # Mounts made in the new namespace stay private to it (unshare's default).
    TAVREN_LIBRARIES_HIDDEN=yes exec unshare --mount --propagation private sh "$0" "$@"
fi
unset TAVREN_LIBRARIES_HIDDEN
bundle=$1
shift

empty_file=$(mktemp)
empty_folder=$(mktemp -d)
trap 'rm -f "$empty_file"; rmdir "$empty_folder" 2>/dev/null || true' EXIT
chmod 644 "$empty_file"
names="libicu libIce libQt6"
for library in "$bundle"/lib*.so*; do
    [ -f "$library" ] || continue
    names="$names $(basename "$library")"
done
hidden=0
seen=""
for folder in /lib/*-linux-gnu /usr/lib/*-linux-gnu /lib64 /usr/lib64; do
    [ -d "$folder" ] || continue
    # /lib is /usr/lib on a merged system: each folder once.
    real=$(readlink -f "$folder")
    case " $seen " in *" $real "*) continue ;; esac
    seen="$seen $real"
    for name in $names; do
        for file in "$folder/$name"*; do
            # A link leads to a file the loop covers itself, and a file
            # covered already is empty (a second cover would land on the
            # empty file's own name).
            if [ -f "$file" ] && [ ! -L "$file" ] && [ -s "$file" ]; then
                mount --bind "$empty_file" "$file"
                hidden=$((hidden + 1))
            fi
        done
    done
    if [ -d "$folder/qt6" ]; then
        mount --bind "$empty_folder" "$folder/qt6"
    fi
done
for tool in /usr/bin/xdelta /usr/local/bin/xdelta; do
    if [ -f "$tool" ]; then
        mount --bind "$empty_file" "$tool"
    fi
done
# The mounts keep what they cover in place; the names can go.
rm -f "$empty_file"
rmdir "$empty_folder"
trap - EXIT
echo "hide-system-libraries.sh: $hidden files hidden" >&2
exec "$@"
