#!/bin/sh
# Symbolic links for the file layer's tests, made on the host: Wine reports
# success for CreateSymbolicLinkW but makes no link. Also a leftover staged
# file beside a name a list could hold.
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
