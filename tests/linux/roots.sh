#!/bin/sh
# Minimal Debian systems for the launcher's start-up checks, made once by
# debootstrap --variant=minbase from Debian's own archive into a cache outside
# the tree (${VORN_ROOTS:-/var/cache/vorn-roots}/<key>; the key follows the
# suite, the packages added, the mirror, debootstrap's version and the recipe's
# number below: raise it when the recipe changes what a root holds).
# Sourced by minimal-systems.sh.
#   vorn_root SUITE [PACKAGE,...]   prints the root's folder, made when missing
vorn_roots_cache=${VORN_ROOTS:-/var/cache/vorn-roots}
vorn_roots_mirror=${VORN_ROOTS_MIRROR:-http://deb.debian.org/debian}
vorn_roots_recipe=1

vorn_root() {
    suite=$1 include=${2:-}
    key=$({
        echo "$suite $include $vorn_roots_mirror"
        dpkg-query -W -f='${Version}\n' debootstrap
        echo "recipe $vorn_roots_recipe"
    } | sha256sum | cut -c1-16)
    root=$vorn_roots_cache/$suite-$key
    if [ ! -f "$root/.complete" ]; then
        mkdir -p "$vorn_roots_cache"
        rm -rf "$root.part"
        started=$(date +%s)
        # shellcheck disable=SC2086 # the option is one word or none
        debootstrap --variant=minbase ${include:+--include=$include} "$suite" "$root.part" \
            "$vorn_roots_mirror" >"$root.log" 2>&1 || {
            echo "debootstrap of $suite${include:+ with $include} failed; see $root.log" >&2
            return 1
        }
        # Only what the checks look at: the package lists and downloads go.
        rm -rf "$root.part/var/cache/apt/archives/"*.deb "$root.part/var/lib/apt/lists/"*_Packages
        touch "$root.part/.complete"
        rm -rf "$root"
        mv "$root.part" "$root"
        echo "made $suite${include:+ with $include} in $(($(date +%s) - started)) s: $root" >&2
    fi
    echo "$root"
}
