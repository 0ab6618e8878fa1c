#!/bin/sh
# Checks the C++ sources against .clang-format, and the launcher's own sources
# and tools with clang-tidy (.clang-tidy: bug-prone and performance checks). Needs the
# compile commands of a configured build (build/ unless one is given).
#
#   scripts/check-style.sh [build-directory]
#   scripts/check-style.sh --fix     reformats the sources in place instead
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

sources=$(git ls-files '*.cpp' '*.h')

if [ "${1:-}" = "--fix" ]; then
    # shellcheck disable=SC2086
    clang-format -i $sources
    exit 0
fi
build=${1:-"$root/build"}

echo "clang-format: $(echo "$sources" | wc -l) files"
# shellcheck disable=SC2086
clang-format --dry-run --Werror $sources

[ -f "$build/compile_commands.json" ] || { echo "no compile commands in $build: build first" >&2; exit 1; }
echo "clang-tidy: launcher/ tools/"
# The generated sources (moc, resources) are not ours; only launcher/ and tools/ are checked.
run-clang-tidy -quiet -p "$build" -j"$(nproc)" "$root/(launcher|tools)/.*\.cpp$" >"$build/clang-tidy.log" 2>&1 || {
    sed "s/\x1b\[[0-9;]*m//g" "$build/clang-tidy.log" | grep -E "(warning|error):" | sort -u
    echo "clang-tidy found the problems above (full log: $build/clang-tidy.log)" >&2
    exit 1
}
echo "style checks passed"
