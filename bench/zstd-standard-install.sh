#!/bin/bash
# The install from zstd objects done with standard tools: each object
# unpacked into its file by `zstd -dc` and the file digested by `md5sum`, on
# every core (xargs -P), then the file system flushed (`sync -f`), as the
# launcher flushes what it wrote before it reports the game current.
#   bench/zstd-standard-install.sh SERVER_DIR DEST_DIR
set -euo pipefail
server=$1 dest=$2
rm -rf "$dest"
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)
cd "$server"
find . -name '*.zst' ! -path './patches/*' -printf '%P\0' |
    xargs -0 -P"$(nproc)" -n 8 sh -c '
        dest=$0
        for object; do
            file="$dest/${object%.zst}"
            mkdir -p "${file%/*}"
            zstd -q -d -c "$object" >"$file"
            md5sum "$file" >/dev/null
        done' "$dest"
sync -f "$dest"
