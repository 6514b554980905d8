#!/bin/sh
# Adds deb-src lines for the Debian archive the binaries come from, when
# apt-get source cannot find source packages yet (a fresh machine has none).
# Sourced by the scripts that build dependencies from Debian's sources; uses
# $sudo ("" as root).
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
