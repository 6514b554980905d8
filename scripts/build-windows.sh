#!/bin/sh
# Cross-builds the Windows launcher (build-win/vorn-launcher.exe) and its
# tests into ./build-win (or $VORN_WIN_BUILD) with mingw-w64; the tests run
# under Wine (ctest --test-dir build-win).
#
#   sh scripts/build-windows.sh            configure and build everything there is
#   sh scripts/build-windows.sh TARGET...  only these targets
#
# The launcher takes its window's resources (the rendered skin, the font, the
# form) from the Linux build in ${VORN_BUILD:-build}, and the end-to-end test
# drives it with the Linux setwright and vorn-publish; they are built there
# when missing. With VORN_WIN_HOST_TOOLS_LATER=1 the caller builds them
# instead and then the target `launcher` (as scripts/test.sh does): this run
# builds everything else.
#
# The packages of scripts/packages-windows.txt are installed when missing.
# libcurl, bzip2, zstd and pugixml are built once from Debian's source packages into
# ${VORN_WIN_CACHE:-/var/cache/vorn-win}/<key>, the key derived from their
# source versions, the compiler's and libgcrypt's package versions and the
# recipe (scripts/windows-deps.sh); a later run with the same key reuses them.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
VORN_WIN_BUILD=${VORN_WIN_BUILD:-build-win}
cache=${VORN_WIN_CACHE:-/var/cache/vorn-win}
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

missing=""
for p in $(grep -v '^#' scripts/packages-windows.txt | grep -v '^$'); do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    echo "Installing:$missing"
    $sudo apt-get update -q
    # shellcheck disable=SC2086 # one word per package
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends $missing
fi

# apt-get source needs deb-src lines for the archive the binaries come from.
# shellcheck source=scripts/deps-cache.sh
. "$root/scripts/deps-cache.sh"
vorn_ensure_deb_src

version() { dpkg-query -W -f='${Version}' "$1"; }
source_version() { apt-cache showsrc "$1" | sed -n 's/^Version: //p' | sort -V | tail -1; }
key=$({
    for p in bzip2 libzstd pugixml nghttp2 curl gumbo-parser litehtml; do echo "$p $(source_version "$p")"; done
    echo "gcc $(version g++-mingw-w64-x86-64-posix) gcrypt $(version libgcrypt-mingw-w64-dev)"
    cat scripts/windows-deps.sh cmake/toolchain-mingw64.cmake
} | sha256sum | cut -c1-16)
prefix=$cache/$key
if [ -f "$prefix/.complete" ]; then
    echo "Windows dependencies: $prefix (cached)"
else
    echo "Windows dependencies: building into $prefix"
    # shellcheck source=scripts/windows-deps.sh
    . "$root/scripts/windows-deps.sh"
    vorn_build_into_cache "$cache" "$prefix" vorn_build_windows_deps "$root/cmake/toolchain-mingw64.cmake"
fi

# Wine makes its prefix on first use, which takes a while: here, once, rather
# than inside the time of the first test.
[ -d "${WINEPREFIX:-$HOME/.wine}" ] || WINEDEBUG=-all wineboot -i </dev/null >/dev/null 2>&1 || true

host=$root/${VORN_BUILD:-build}
host_targets="setwright vorn-publish vorn-rc vorn_skin_art vorn_gui_resources"
if [ -z "${VORN_WIN_HOST_TOOLS_LATER:-}" ]; then
    echo "Building what the Windows build takes from the Linux build into $host"
    VORN_BUILD=$host sh scripts/build.sh $host_targets
fi

# Dependencies built anew live in a folder of their own: what the last
# configuration found in the old one must be looked for again.
if [ -f "$VORN_WIN_BUILD/CMakeCache.txt" ] && grep -F "$cache/" "$VORN_WIN_BUILD/CMakeCache.txt" | grep -qvF "$prefix"; then
    rm -f "$VORN_WIN_BUILD/CMakeCache.txt"
fi
cmake -S . -B "$VORN_WIN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" -DVORN_WIN_PREFIX="$prefix" \
    -DVORN_HOST_TOOLS="$host"
if [ $# -gt 0 ]; then
    ninja -C "$VORN_WIN_BUILD" -j2 "$@"
elif [ -n "${VORN_WIN_HOST_TOOLS_LATER:-}" ]; then
    ninja -C "$VORN_WIN_BUILD" -j2
else
    ninja -C "$VORN_WIN_BUILD" -j2 all launcher
fi
