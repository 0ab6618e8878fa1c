#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-only
# Checks the C++ sources against .clang-format, and the launcher's own sources
# and tools with clang-tidy (.clang-tidy: bug-prone and performance checks). Needs the
# compile commands of a configured build (build/ unless one is given).
#
#   scripts/check-style.sh [--changed] [build-directory]
#   scripts/check-style.sh --fix [--changed]     reformats the sources in place instead
#
# Every file by default, as CI checks. --changed checks only the files changed
# since the branch left origin/main (or main), committed or not: clang-format
# those files, clang-tidy the launcher's sources among them and those that
# include a changed header (as the build's dependency records say).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

fix=no
changed=no
build="$root/build"
while [ $# -gt 0 ]; do
    case $1 in
        --fix) fix=yes ;;
        --changed) changed=yes ;;
        -*) echo "usage: $0 [--fix] [--changed] [build-directory]" >&2; exit 2 ;;
        *) build=$1 ;;
    esac
    shift
done

if [ "$changed" = yes ]; then
    base=""
    for branch in origin/main main; do
        if git rev-parse -q --verify "$branch^{commit}" >/dev/null; then
            base=$(git merge-base HEAD "$branch")
            echo "checking the files changed since $branch ($(git rev-parse --short "$base"))"
            break
        fi
    done
    [ -n "$base" ] || { echo "neither origin/main nor main is known: cannot tell what changed" >&2; exit 1; }
    sources=$({
        git diff --name-only --diff-filter=d "$base" -- '*.cpp' '*.h'
        git ls-files --others --exclude-standard -- '*.cpp' '*.h'
    } | sort -u)
    if [ -z "$sources" ]; then
        echo "no C++ file changed: style checks passed"
        exit 0
    fi
else
    sources=$(git ls-files '*.cpp' '*.h')
fi

if [ "$fix" = yes ]; then
    # shellcheck disable=SC2086
    clang-format -i $sources
    exit 0
fi

echo "clang-format: $(echo "$sources" | wc -l) files"
# shellcheck disable=SC2086
clang-format --dry-run --Werror $sources

# Every source, build and script file names its licence in its first lines.
unlicensed=$(git ls-files '*.cpp' '*.h' '*.cpp.in' '*.sh' '*.py' '*.cmake' 'CMakeLists.txt' '*/CMakeLists.txt' .ci/run |
    grep -v '^resources/' | while read -r file; do
        head -n 2 "$file" | grep -q 'SPDX-License-Identifier: GPL-2.0-only' || echo "$file"
    done)
if [ -n "$unlicensed" ]; then
    echo "files without the line 'SPDX-License-Identifier: GPL-2.0-only' in their first two lines:" >&2
    echo "$unlicensed" >&2
    exit 1
fi

[ -f "$build/compile_commands.json" ] || { echo "no compile commands in $build: build first" >&2; exit 1; }

# The generated sources (moc, resources) are not ours; only launcher/ and tools/ are checked.
if [ "$changed" = yes ]; then
    # The launcher's sources whose object depends on a changed file: ninja
    # records every header a source included when it was last built.
    [ -f "$build/.ninja_deps" ] || { echo "no dependency records in $build: build first" >&2; exit 1; }
    # A changed source is checked even when it has not been built yet.
    units=$({
        echo "$sources" | grep -E '^(launcher|tools)/.*\.cpp$' | sed "s|^|$root/|" || true
        build=$(cd "$build" && pwd)
        # Ninja names the files as the compiler was given them: relative to the build directory.
        ninja -C "$build" -t deps | awk -v root="$root" -v build="$build" -v changed="$(echo "$sources" | sed "s|^|$root/|")" '
        BEGIN { n = split(changed, list, "\n"); for (i = 1; i <= n; i++) wanted[list[i]] = 1 }
        /^[^ \t]/ { source = ""; next }
        /^[ \t]+/ {
            sub(/^[ \t]+/, "")
            if ($0 !~ /^\//) $0 = build "/" $0
            while (sub(/\/[^\/]+\/\.\.\//, "/")) {}
            if (source == "") source = $0
            if ($0 in wanted && source ~ ("^" root "/(launcher|tools)/.*\\.cpp$")) print source
        }'
    } | sort -u)
    if [ -z "$units" ]; then
        echo "clang-tidy: no changed source of launcher/ or tools/"
        echo "style checks passed"
        exit 0
    fi
    # The runner takes regular expressions: each path, anchored and escaped.
    # shellcheck disable=SC2016 # the $ anchors the expression
    patterns=$(echo "$units" | sed -e 's/[].*^$()+?{}|\\[]/\\&/g' -e 's/^/^/' -e 's/$/$/')
    echo "clang-tidy: $(echo "$units" | wc -l) sources"
else
    patterns="$root/(launcher|tools)/.*\.cpp$"
    echo "clang-tidy: launcher/ tools/"
fi
# One clang-tidy per core; a source whose whole input (the preprocessed text
# with its comments, its flags, .clang-tidy, clang-tidy's version) passed
# before, in any checkout, is not checked again (the record of passes is in
# ~/.cache/tavren-clang-tidy; removing it checks everything anew).
# shellcheck disable=SC2086 # one expression per line, none with a blank
"$root/scripts/clang-tidy-cached.py" "$build" $patterns --jobs "$(nproc)" --log "$build/clang-tidy.log" || {
    echo "clang-tidy found the problems above (full log: $build/clang-tidy.log)" >&2
    exit 1
}
echo "style checks passed"
