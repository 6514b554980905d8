#!/bin/sh
# Prints the folder of the Linux build's static libcurl, nghttp2 and libzstd, built
# once from Debian's source packages (scripts/linux-deps.sh) into
# ${VORN_LINUX_CACHE:-/var/cache/vorn-linux}/<key>; the key follows their
# source versions, the compiler's, OpenSSL's and zlib's package versions and
# the recipe. A later run with the same key reuses them. Progress goes to stderr.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
cache=${VORN_LINUX_CACHE:-/var/cache/vorn-linux}
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# shellcheck source=scripts/deps-cache.sh
. "$root/scripts/deps-cache.sh"
vorn_ensure_deb_src >&2

version() { dpkg-query -W -f='${Version}' "$1"; }
source_version() { apt-cache showsrc "$1" | sed -n 's/^Version: //p' | sort -V | tail -1; }
key=$({
    for p in nghttp2 curl libzstd; do echo "$p $(source_version "$p")"; done
    echo "gcc $(version gcc) openssl $(version libssl-dev) zlib $(version zlib1g-dev)"
    cat scripts/linux-deps.sh
} | sha256sum | cut -c1-16)
prefix=$cache/$key
if [ ! -f "$prefix/.complete" ]; then
    echo "Linux libraries: building into $prefix" >&2
    started=$(date +%s)
    # shellcheck source=scripts/linux-deps.sh
    . "$root/scripts/linux-deps.sh"
    vorn_build_into_cache "$cache" "$prefix" vorn_build_linux_deps >&2
    echo "Linux libraries: built in $(($(date +%s) - started)) s" >&2
fi
echo "$prefix"
