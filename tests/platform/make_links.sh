#!/bin/sh
# Symbolic links for the file layer's tests, made on the host: Wine reports
# success for CreateSymbolicLinkW but makes no link. Also a leftover staged
# file beside a name a list could hold, and links at a staged and at a part
# file's name, which the launcher itself removes, empties and appends to.
set -eu
root=$1
rm -rf "$root"
mkdir -p "$root/outside" "$root/game/inner"
echo outside > "$root/outside/file.txt"
ln -s ../outside "$root/game/folder-link"
ln -s ../outside/file.txt "$root/game/file-link"
ln -s inner "$root/game/inner-link"
ln -s missing "$root/game/dangling"
: > "$root/game/.vorn-staged-99.1."
: > "$root/game/.vorn-staged-99.2"
echo keep > "$root/outside/staged-target.txt"
echo keep > "$root/outside/part-target.txt"
ln -s ../outside/staged-target.txt "$root/game/.vorn-staged-98.1."
ln -s ../outside/part-target.txt "$root/game/.vorn-part-big.dat."
