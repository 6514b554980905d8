#!/bin/bash
# The install done with standard tools, one object after another: curl
# fetches it, bzip2 unpacks it into its file, md5sum digests the file.
#   bench/standard-install.sh BASE_ADDRESS LIST_FILE DEST_DIR
# LIST_FILE comes from bench/manifest-list.py; the digests go to
# DEST_DIR.md5 (md5sum format, paths relative to DEST_DIR).
set -euo pipefail
base=$1 list=$2 dest=$3
mkdir -p "$dest"
cd "$dest"
while IFS=$'\t' read -r address path; do
    case $path in */*) mkdir -p "${path%/*}" ;; esac
    curl -fsS "$base$address" | bzip2 -dc >"$path"
    md5sum "$path"
done <"$list" >"$dest.md5"
