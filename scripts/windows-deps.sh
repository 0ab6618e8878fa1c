#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-only
# Builds the 64-bit Windows libraries the launcher needs, cross-compiled with
# Debian's MinGW-w64 (posix threads) from Debian's own source packages:
# bzip2, OpenSSL 3, Qt (qtbase) and ZeroC Ice (Ice, IceSSL, IcePatch2).
#
#   scripts/windows-deps.sh [PART...]     parts: bzip2 ice openssl qt (default all)
#
# The result lands in
#   ${XDG_CACHE_HOME:-~/.cache}/tavren-windows/<key>/prefix
# where the key names the source versions, the compiler and a digest of the
# flags, so that a change of any of them builds a new prefix beside the old one.
# Each part leaves a stamp when it is complete; a run skips the parts that have
# one and redoes any part that was cut off. From nothing it takes about half an
# hour on two idle cores and well over an hour on a busy machine (Qt is most of
# it); run it under `nice`. The last line printed is the prefix.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cache_root=${XDG_CACHE_HOME:-$HOME/.cache}/tavren-windows
jobs=$(nproc)

all_parts="bzip2 ice openssl qt"
parts=${*:-$all_parts}
for part in $parts; do
    case " $all_parts " in
        *" $part "*) ;;
        *) echo "windows-deps.sh: unknown part '$part' (parts: $all_parts)" >&2; exit 2 ;;
    esac
done

target=x86_64-w64-mingw32
cc=/usr/bin/$target-gcc-posix
cxx=/usr/bin/$target-g++-posix

# Qt without what the launcher does not use. Two of these settings are not
# choices: Debian's source leaves out wintab (so no tablet events), and with
# OpenGL off the Windows platform only builds without dynamic GL. The tests'
# loopback servers need Qt Network, but no TLS backend.
qt_flags="-DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
-DFEATURE_pkg_config=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_icu=OFF \
-DFEATURE_network=ON -DFEATURE_ssl=OFF -DFEATURE_openssl=OFF -DINPUT_openssl=no -DFEATURE_schannel=OFF \
-DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_dynamicgl=OFF \
-DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_printsupport=OFF -DFEATURE_zstd=OFF \
-DFEATURE_androiddeployqt=OFF -DFEATURE_tabletevent=OFF \
-DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_doubleconversion=OFF \
-DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF"
openssl_flags="mingw64 shared no-tests"
bzip2_flags="-O2 -D_FILE_OFFSET_BITS=64"
ice_project="$root/scripts/windows/ice/CMakeLists.txt"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"

say() { echo "windows-deps: $*"; }
fail() { echo "windows-deps: $*" >&2; exit 1; }

# --- Build dependencies ------------------------------------------------------
# The cross compilers, and the host's own Qt tools and slice2cpp of exactly the
# versions whose sources are built.
needed="g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev \
cmake ninja-build make perl dpkg-dev xz-utils qt6-base-dev qt6-base-dev-tools zeroc-ice-compilers"
missing=""
for package in $needed; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing="$missing $package"
done
if [ -n "$missing" ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    say "installing:$missing"
    $sudo apt-get update
    # shellcheck disable=SC2086 # a list of package names
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends $missing
fi

# --- Source packages -----------------------------------------------------------
# A private apt setup whose only entries are deb-src twins of the machine's own
# deb entries: the machine's configuration stays as it is, and the package
# host is whatever this machine already uses.
apt_dir="$cache_root/apt"
mkdir -p "$apt_dir/sources" "$apt_dir/lists/partial"
rm -f "$apt_dir/sources/"*
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$file" >>"$apt_dir/sources/machine.list"
done
for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    # Every stanza that has deb among its types becomes a deb-src stanza.
    sed 's/^Types:.*\bdeb\b.*$/Types: deb-src/' "$file" >"$apt_dir/sources/$(basename "$file")"
done
apt_options="-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts=$apt_dir/sources \
-o Dir::State::Lists=$apt_dir/lists -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache= \
-o APT::Sandbox::User=root -o Acquire::Retries=3"

downloads="$cache_root/downloads"

refresh_source_lists() {
    say "reading the source package lists"
    # shellcheck disable=SC2086 # options
    apt-get $apt_options -qq update || fail "apt-get update of the deb-src entries failed (see above)"
    rm -f "$apt_dir/chosen-"*
}
# Downloads the files of source package NAME at VERSION once, into
# $downloads/NAME_VERSION, shared by every prefix; says nothing when it fails.
download_source() {
    download_dir="$downloads/$1_$2"
    [ -f "$download_dir/.complete" ] && return 0
    rm -rf "$download_dir" && mkdir -p "$download_dir"
    # shellcheck disable=SC2086
    if ! (cd "$download_dir" && apt-get $apt_options -qq source --download-only "$1=$2") >"$download_dir.log" 2>&1; then
        rm -rf "$download_dir"
        return 1
    fi
    touch "$download_dir/.complete"
}
# The versions of a source package the lists offer, newest first.
offered_versions() {
    # shellcheck disable=SC2086
    apt-cache $apt_options showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -rV | uniq
}
# OpenSSL and bzip2: the newest version on offer whose files the archive
# still serves (a mirror may list a security update before it carries its
# source). The choice is kept until the lists are read again, so that the
# prefix's key stays the same from run to run without the network.
chosen_version() {
    name=$1
    if [ -s "$apt_dir/chosen-$name" ]; then
        cat "$apt_dir/chosen-$name"
        return 0
    fi
    for version in $(offered_versions "$name"); do
        if download_source "$name" "$version"; then
            echo "$version" >"$apt_dir/chosen-$name"
            echo "$version"
            return 0
        fi
        say "the $name $version source cannot be fetched (see $downloads/${name}_$version.log); trying an older one" >&2
    done
    return 1
}
# Qt and Ice must be the versions of the host's moc and slice2cpp.
installed_source_version() {
    dpkg-query -W -f='${source:Version}' "$1"
}
qt_version=$(installed_source_version qt6-base-dev-tools)
ice_version=$(installed_source_version zeroc-ice-compilers)
have_source_lists() {
    for list in "$apt_dir/lists/"*_Sources*; do
        [ -e "$list" ] && return 0
    done
    return 1
}
have_source_lists || refresh_source_lists
openssl_version=$(chosen_version openssl) || fail "no openssl source can be fetched through the deb-src entries"
bzip2_version=$(chosen_version bzip2) || fail "no bzip2 source can be fetched through the deb-src entries"
compiler_version=$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)

# Readable upstream versions, and a digest of the exact Debian versions and
# the flags.
upstream() { echo "$1" | sed 's/^[0-9]*://; s/[-+~].*$//'; }
digest=$(printf '%s\n' "$qt_version" "$ice_version" "$openssl_version" "$bzip2_version" "$compiler_version" \
    "$qt_flags" "$openssl_flags" "$bzip2_flags" | sha256sum | cut -c1-10)
key="qt$(upstream "$qt_version")-ice$(upstream "$ice_version")-openssl$(upstream "$openssl_version")"
key="$key-bzip2-$(upstream "$bzip2_version")-gcc$(upstream "$compiler_version")-posix-$digest"
base="$cache_root/$key"
prefix="$base/prefix"
work="$base/work"
mkdir -p "$prefix/bin" "$prefix/lib" "$prefix/include" "$prefix/share/licenses" "$work"

# Unpacks one source package (with Debian's patches applied) into
# $work/src/NAME; a partial unpack is started again.
fetch_source() {
    name=$1 version=$2
    dir="$work/src/$name"
    [ -f "$dir/.unpacked" ] && return 0
    rm -rf "$dir"
    mkdir -p "$work/src"
    if ! download_source "$name" "$version"; then
        # The lists may be older than the archive: read them again once.
        refresh_source_lists
        download_source "$name" "$version" ||
            fail "cannot fetch the $name $version source, see $downloads/${name}_$version.log"
    fi
    dpkg-source --no-check -q -x "$downloads/${name}_$version/"*.dsc "$dir" >/dev/null
    touch "$dir/.unpacked"
}

# --- Parts ---------------------------------------------------------------------
stamp() { echo "$base/.done-$1"; }
source_package() {
    case $1 in
        qt) echo qt6-base ;;
        ice) echo zeroc-ice ;;
        *) echo "$1" ;;
    esac
}
# A stamp holds the digest of the part's recipe, then how long it took; a
# stamp of another recipe counts as none.
recipe_digest() {
    case $1 in
        bzip2) printf '%s' "$bzip2_flags" ;;
        openssl) printf '%s' "$openssl_flags" ;;
        qt) printf '%s' "$qt_flags" ;;
        ice) cat "$ice_project" ;;
    esac | sha256sum | cut -c1-16
}
is_done() {
    [ -f "$(stamp "$1")" ] && [ "$(head -n 1 "$(stamp "$1")")" = "$(recipe_digest "$1")" ]
}

# Licence texts travel with the libraries into the player's bundle.
keep_licences() {
    name=$1 dir=$2
    shift 2
    mkdir -p "$prefix/share/licenses/$name"
    cp "$dir/debian/copyright" "$prefix/share/licenses/$name/copyright"
    for file in "$@"; do
        cp "$dir/$file" "$prefix/share/licenses/$name/"
    done
}

build_bzip2() {
    fetch_source bzip2 "$bzip2_version"
    src="$work/src/bzip2"
    out="$work/build/bzip2"
    rm -rf "$out" && mkdir -p "$out"
    # The seven files of the library itself; Debian's source has no MinGW build.
    for file in blocksort huffman crctable randtable compress decompress bzlib; do
        # shellcheck disable=SC2086 # flags
        $cc $bzip2_flags -c "$src/$file.c" -o "$out/$file.o"
    done
    rm -f "$prefix/lib/libbz2.a"
    "/usr/bin/$target-ar" rcs "$prefix/lib/libbz2.a" "$out/"*.o
    cp "$src/bzlib.h" "$prefix/include/"
    keep_licences bzip2 "$src" LICENSE
}

build_openssl() {
    fetch_source openssl "$openssl_version"
    out="$work/build/openssl"
    # OpenSSL builds in its own tree; a copy keeps the unpacked source clean.
    rm -rf "$out" && mkdir -p "$work/build" && cp -a "$work/src/openssl" "$out"
    # shellcheck disable=SC2086 # flags
    (cd "$out" && CC=gcc-posix ./Configure $openssl_flags --cross-compile-prefix=$target- \
        --prefix="$prefix" --libdir=lib >"$out/configure.log" 2>&1) ||
        fail "OpenSSL's Configure failed, see $out/configure.log"
    make -C "$out" -j"$jobs" build_libs >"$out/build.log" 2>&1 || fail "OpenSSL's build failed, see $out/build.log"
    make -C "$out" install_dev >"$out/install.log" 2>&1 || fail "OpenSSL's install failed, see $out/install.log"
    keep_licences openssl "$out" LICENSE.txt
}

build_qt() {
    fetch_source qt6-base "$qt_version"
    out="$work/build/qt"
    # ninja carries on where an interrupted build stopped.
    if [ ! -f "$out/build.ninja" ]; then
        mkdir -p "$out"
        # shellcheck disable=SC2086 # flags
        cmake -G Ninja -S "$work/src/qt6-base" -B "$out" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
            -DTAVREN_WINDOWS_PREFIX="$prefix" \
            -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
            -DCMAKE_INSTALL_PREFIX="$prefix" $qt_flags >"$work/qt-configure.log" 2>&1 ||
            { rm -f "$out/build.ninja"; fail "Qt's configure failed, see $work/qt-configure.log"; }
    fi
    cmake --build "$out" -j"$jobs" >"$work/qt-build.log" 2>&1 || fail "Qt's build failed, see $work/qt-build.log"
    cmake --install "$out" >"$work/qt-install.log" 2>&1 || fail "Qt's install failed, see $work/qt-install.log"
    keep_licences qt "$work/src/qt6-base" LICENSES/LGPL-3.0-only.txt LICENSES/GPL-3.0-only.txt LICENSES/GPL-2.0-only.txt
}

build_ice() {
    fetch_source zeroc-ice "$ice_version"
    out="$work/build/ice"
    if [ ! -f "$out/build.ninja" ]; then
        mkdir -p "$out"
        cmake -G Ninja -S "$(dirname "$ice_project")" -B "$out" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
            -DTAVREN_WINDOWS_PREFIX="$prefix" -DICE_SOURCE_DIR="$work/src/zeroc-ice" \
            -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release >"$work/ice-configure.log" 2>&1 ||
            { rm -f "$out/build.ninja"; fail "Ice's configure failed, see $work/ice-configure.log"; }
    fi
    cmake --build "$out" -j"$jobs" >"$work/ice-build.log" 2>&1 || fail "Ice's build failed, see $work/ice-build.log"
    cmake --install "$out" >"$work/ice-install.log" 2>&1 || fail "Ice's install failed, see $work/ice-install.log"
    keep_licences ice "$work/src/zeroc-ice" LICENSE ICE_LICENSE
}

# The MinGW runtime that every program built with this compiler needs beside
# it, with its licence texts.
keep_runtime() {
    for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
        file=$($cxx -print-file-name=$dll)
        [ -f "$file" ] || fail "the MinGW runtime's $dll is missing"
        cp "$file" "$prefix/bin/$dll"
    done
    mkdir -p "$prefix/share/licenses/mingw-w64-runtime"
    cp /usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright \
        "$prefix/share/licenses/mingw-w64-runtime/copyright-gcc-runtime"
    cp /usr/share/doc/mingw-w64-x86-64-dev/copyright "$prefix/share/licenses/mingw-w64-runtime/copyright-winpthreads"
}

say "prefix $prefix"
keep_runtime
for part in $parts; do
    if is_done "$part"; then
        continue
    fi
    # Ice links bzip2 into its DLL.
    if [ "$part" = ice ] && ! is_done bzip2; then
        fail "build bzip2 before ice"
    fi
    say "building $part"
    rm -f "$(stamp "$part")"
    started=$(date +%s)
    "build_$part"
    printf '%s\n%s\n' "$(recipe_digest "$part")" "$(($(date +%s) - started))" >"$(stamp "$part")"
    # The build tree and the source are only needed to carry on after an
    # interruption.
    package=$(source_package "$part")
    rm -rf "${work:?}/build/$part" "$work/src/$package" "$work/src/${package}_"*
done

total=0
for part in $all_parts; do
    if is_done "$part"; then
        seconds=$(sed -n 2p "$(stamp "$part")")
        total=$((total + seconds))
        say "$(printf '%-8s built in %4d s (%d min %02d s)' "$part" "$seconds" $((seconds / 60)) $((seconds % 60)))"
    else
        say "$(printf '%-8s not built' "$part")"
    fi
done
say "all parts took $total s of building"
echo "$prefix"
