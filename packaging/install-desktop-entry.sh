#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-only
# Puts Tavren into the desktop menu: writes a desktop entry that starts the
# launcher lying beside this script, in this folder (the game folder, where the
# launcher works), and copies the icon into the user's data folder. Run it
# again after moving the game folder.
#
#   install-desktop-entry.sh            puts Tavren into the menu
#   install-desktop-entry.sh --remove   takes the entry and the icon out again
set -eu

here=$(cd "$(dirname "$0")" && pwd -P)
data=${XDG_DATA_HOME:-$HOME/.local/share}
entry="$data/applications/tavren-launcher.desktop"
icon="$data/icons/hicolor/256x256/apps/tavren-launcher.png"

case ${1:-} in
"") ;;
--remove)
    rm -f "$entry" "$icon"
    echo "Tavren is out of the desktop menu. What the launcher keeps besides the game folder:"
    echo "  settings:    ${XDG_CONFIG_HOME:-$HOME/.config}/Norvane/Tavren.conf"
    echo "  Wine prefix: $data/Norvane/Tavren/wine"
    exit 0
    ;;
*)
    echo "usage: $0 [--remove]" >&2
    exit 2
    ;;
esac
case $here in
*'
'*)
    echo "The game folder's path holds a line break, which a desktop entry cannot name: move the folder first." >&2
    exit 1
    ;;
esac

# A desktop entry quotes an argument in double quotes with \, ", ` and $
# escaped by a backslash; the value as a whole then doubles each backslash,
# and a percent sign is written twice.
program=$(printf '%s' "$here/Launcher" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g' -e 's/%/%%/g')
folder=$(printf '%s' "$here" | sed -e 's/\\/\\\\/g')

mkdir -p "$data/applications" "$data/icons/hicolor/256x256/apps"
cp "$here/share/icons/hicolor/256x256/apps/tavren-launcher.png" "$icon"
{
    grep -v -e '^Exec=' -e '^Path=' "$here/share/applications/tavren-launcher.desktop"
    printf 'Exec="%s"\n' "$program"
    printf 'Path=%s\n' "$folder"
} > "$entry.new"
mv "$entry.new" "$entry"
echo "Tavren is in the desktop menu: $entry"
