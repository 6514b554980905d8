#!/bin/sh
# What the scripts that build dependencies from Debian's source packages into
# a cache share. Sourced; they set $sudo ("" as root).

# Adds deb-src lines for the Debian archive the binaries come from, when
# apt-get source cannot find source packages yet (a fresh machine has none).
vorn_ensure_deb_src() {
    apt-cache showsrc bzip2 2>/dev/null | grep -q '^Package:' && return 0
    echo "Adding deb-src lines to /etc/apt/sources.list.d/vorn-deb-src.*"
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && case $f in *vorn-deb-src*) ;; *) grep -q '^URIs:.*debian' "$f" &&
            sed 's/^Types: deb$/Types: deb-src/' "$f" ;; esac
    done | $sudo tee /etc/apt/sources.list.d/vorn-deb-src.sources >/dev/null
    if [ -f /etc/apt/sources.list ]; then
        sed -n 's/^deb \(.*debian.*\)$/deb-src \1/p' /etc/apt/sources.list |
            $sudo tee /etc/apt/sources.list.d/vorn-deb-src.list >/dev/null
    fi
    $sudo apt-get update -q
}

# vorn_build_into_cache CACHE PREFIX RECIPE [ARGUMENT...]: runs
# `RECIPE STAGING WORKDIR ARGUMENT...` in a work folder of CACHE and moves
# STAGING to PREFIX whole once it is done, so that an interrupted build is
# never taken for a finished one (PREFIX/.complete marks it).
vorn_build_into_cache() {
    cache=$1 prefix=$2 recipe=$3
    shift 3
    $sudo mkdir -p "$cache"
    [ -z "$sudo" ] || $sudo chown "$(id -u)" "$cache"
    work=$(mktemp -d "$cache/.work-XXXXXX")
    chmod 755 "$work"  # apt-get source downloads as the _apt user
    staging=$work/prefix
    ("$recipe" "$staging" "$work/src" "$@")
    # CMake packages and pkg-config files record the prefix they were installed to.
    grep -rl "$staging" "$staging" | while read -r f; do sed -i "s|$staging|$prefix|g" "$f"; done
    touch "$staging/.complete"
    rm -rf "$prefix"
    mv "$staging" "$prefix"
    rm -rf "$work"
}
