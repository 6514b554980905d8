#!/bin/bash
# A fresh install from zstd objects, against standard tools on the same
# objects and against the install of the same game from bzip2 objects.
#
#   VORN_BUILD=build bench/zstd-install.sh
#
# The game is release 1 of bench/make-releases.py: the shared libraries of
# Debian's libssl3, libc6 and libcurl4 (apt-get download, unpacked), a 170 MB
# archive, sounds and configuration files. It is published once with
# vorn-publish (zstd objects beside the bzip2 ones) and served with
# `php -S 127.0.0.1:PORT`. Measured:
#   (a) the bytes a fresh install fetches (the list and every object, summed
#       from the server's log of a pass that fetches each object by GET)
#       against the bytes of `zstd -19` of each game file (goal: at most
#       1.05 times);
#   (b) the time of a fresh install (batches through download.php) from the
#       zstd objects against `xargs -P$(nproc) zstd -dc` of the same objects
#       to /dev/null (goal: at most 1.3 times), against the same install by
#       standard tools (bench/zstd-standard-install.sh: what the launcher does,
#       which also digests each file and flushes what it wrote), and
#       against the install of the same game from a list without the zstd
#       objects, which a launcher reads as it reads a list from before them:
#       today's bzip2 install;
#   (c) the launcher's peak memory (maximum resident set size) in both installs.
# Each round runs the four measures of (b) side by side, in an order that
# alternates from round to round; times and memory are the medians of the
# rounds, ratios the medians of the per-round ratios. Files are read warm.
#
# Settings (environment):
#   VORN_BUILD    build folder with vorn-publish, vorn-launcher, setwright (default: build)
#   BENCH_DIR     work folder; the game and its server folder are kept for later runs
#                 (default: $VORN_BUILD/bench-zstd)
#   DEB_CACHE     where the Debian packages are kept (default: /var/cache/vorn-bench/debs)
#   BENCH_REPEAT  rounds (default: 5)
#   PORT          port of the PHP server on 127.0.0.1 (default: 8798)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
VORN_BUILD=$(cd "${VORN_BUILD:-build}" && pwd)
BENCH_DIR=${BENCH_DIR:-$VORN_BUILD/bench-zstd}
DEB_CACHE=${DEB_CACHE:-/var/cache/vorn-bench/debs}
BENCH_REPEAT=${BENCH_REPEAT:-5}
PORT=${PORT:-8798}
base="http://127.0.0.1:$PORT/"

for program in vorn-publish vorn-launcher setwright; do
    [ -x "$VORN_BUILD/$program" ] || { echo "bench: $VORN_BUILD/$program is missing; build it first" >&2; exit 1; }
done
for command in php curl zstd python3 xargs dpkg-deb; do
    command -v "$command" >/dev/null || { echo "bench: $command is not installed" >&2; exit 1; }
done
# shellcheck source=bench/common.sh
. "$here/common.sh"

game="$BENCH_DIR/releases/release1"
if [ ! -d "$game" ]; then
    echo "bench: building the game from Debian packages into $BENCH_DIR/releases" >&2
    status=0
    python3 "$here/make-releases.py" "$DEB_CACHE" "$BENCH_DIR/releases" || status=$?
    if [ "$status" -eq 3 ]; then echo "bench: skipped: the Debian packages cannot be fetched" >&2; exit 0; fi
    [ "$status" -eq 0 ] || exit "$status"
fi
server="$BENCH_DIR/server"
if [ ! -f "$server/files.xml" ]; then
    echo "bench: publishing $game" >&2
    measure publish "$VORN_BUILD/vorn-publish" "$game" "$server" >/dev/null
fi
# The same game as a launcher from before zstd objects sees it: the list
# without their attributes, beside the same objects.
server_bzip2="$BENCH_DIR/server-bzip2"
rm -rf "$server_bzip2"
cp -al "$server" "$server_bzip2"
rm "$server_bzip2/files.xml"
sed -E 's/ zsize="[0-9]+" zhash="[0-9a-f]+"//' "$server/files.xml" >"$server_bzip2/files.xml"
grep -q ' zsize=' "$server_bzip2/files.xml" && { echo "bench: the zstd attributes are still in the list" >&2; exit 1; }

fresh_launcher_folder() {  # DIR [SETWRIGHT_OPTION...]
    local dir=$1
    shift
    rm -rf "$dir"
    mkdir -p "$dir"
    cp "$VORN_BUILD/vorn-launcher" "$dir/"
    "$VORN_BUILD/setwright" "$dir/vorn-launcher" --update-address "$base" --game-path game --skip-shortcut 1 "$@"
}

installed_md5() {  # DIR: md5sum lines of its game files, sorted by path
    (cd "$1" && find . -type f ! -path ./vorn-launcher ! -path ./data.dat -printf '%P\0' | xargs -0 md5sum | sort -k2)
}

mib() { awk -v b="$1" 'BEGIN { printf "%.1f MiB", b / 1048576 }'; }

# --- (a) bytes -------------------------------------------------------------------
echo "bench: (a) zstd -19 of every game file" >&2
reference_bytes=$(cd "$game" && find . -type f -print0 |
    xargs -0 -P"$(nproc)" -n 8 sh -c 'for f; do zstd -19 -q -c "$f" | wc -c; done' _ |
    awk '{ s += $1 } END { print s }')
game_bytes=$(du -sb "$game" | cut -f1)
files=$(find "$game" -type f | wc -l)

start_server "$server"
install="$BENCH_DIR/install"
fresh_launcher_folder "$install" --batch-endpoint off
mark_requests
env -C "$install" ./vorn-launcher --headless >"$BENCH_DIR/bytes.log" 2>&1 ||
    { echo "bench: the install failed; see $BENCH_DIR/bytes.log" >&2; exit 1; }
# Every request of that pass was a whole GET: its body is the file it named.
fetched_bytes=$(tail -n +"$((requests_mark + 1))" "$BENCH_DIR/php.log" | python3 -c '
import os, re, sys, urllib.parse
root = sys.argv[1]
total = 0
for line in sys.stdin:
    m = re.search(r"\[(\d+)\]: (GET|POST) (\S+)", line)
    if not m:
        continue
    if m.group(2) != "GET" or m.group(1) != "200":
        sys.exit("bench: not a whole GET: " + line.strip())
    total += os.path.getsize(os.path.join(root, urllib.parse.unquote(m.group(3).lstrip("/"))))
print(total)' "$server")
bzip2_objects=$(find "$server" -name '*.bz2' -printf '%s\n' | awk '{ s += $1 } END { print s }')
installed_md5 "$install" >"$BENCH_DIR/install.md5"
(cd "$game" && find . -type f -printf '%P\0' | xargs -0 md5sum | sort -k2) >"$BENCH_DIR/game.md5"
diff -q "$BENCH_DIR/install.md5" "$BENCH_DIR/game.md5" >/dev/null ||
    { echo "bench: the install differs from the game" >&2; exit 1; }
stop_server

# --- (b), (c) time and memory ----------------------------------------------------------
find "$server" -name '*.zst' ! -path "$server/patches/*" -print0 >"$BENCH_DIR/objects.nul"
run_zstd_install() {
    fresh_launcher_folder "$install"
    measure zstd_install env -C "$install" ./vorn-launcher --headless >/dev/null 2>"$BENCH_DIR/zstd-install.log" ||
        { echo "bench: the zstd install failed; see $BENCH_DIR/zstd-install.log" >&2; exit 1; }
    record zstd_install
    installed_md5 "$install" | diff -q - "$BENCH_DIR/game.md5" >/dev/null ||
        { echo "bench: the zstd install differs from the game" >&2; exit 1; }
}
run_bzip2_install() {
    stop_server
    start_server "$server_bzip2"
    fresh_launcher_folder "$install"
    measure bzip2_install env -C "$install" ./vorn-launcher --headless >/dev/null 2>"$BENCH_DIR/bzip2-install.log" ||
        { echo "bench: the bzip2 install failed; see $BENCH_DIR/bzip2-install.log" >&2; exit 1; }
    record bzip2_install
    grep -q '\.zst' "$BENCH_DIR/php.log" && { echo "bench: the bzip2 install asked for zstd objects" >&2; exit 1; }
    stop_server
    start_server "$server"
}
run_unpack() {
    measure unpack bash -c 'xargs -0 -P"$(nproc)" -n 8 zstd -q -d -c <"$1" >/dev/null' _ "$BENCH_DIR/objects.nul"
    record unpack
    measure standard "$here/zstd-standard-install.sh" "$server" "$BENCH_DIR/install-standard"
    record standard
}
start_server "$server"
for round in $(seq "$BENCH_REPEAT"); do
    echo "bench: (b) round $round of $BENCH_REPEAT: zstd install, xargs zstd -dc, standard tools, bzip2 install" >&2
    if [ $((round % 2)) -eq 1 ]; then
        run_zstd_install; run_unpack; run_bzip2_install
    else
        run_bzip2_install; run_unpack; run_zstd_install
    fi
done
stop_server
zstd_vs_unpack=$(paired_ratio zstd_install unpack)
zstd_vs_standard=$(paired_ratio zstd_install standard)
zstd_vs_bzip2=$(paired_ratio zstd_install bzip2_install)
for name in zstd_install unpack standard bzip2_install; do summarise "$name"; done
bytes_ratio=$(awk -v a="$fetched_bytes" -v b="$reference_bytes" 'BEGIN { printf "%.3f", a / b }')

cat <<REPORT

VORN launcher: a fresh install from zstd objects ($(nproc) cores, warm page cache)
game: $files files, $(mib "$game_bytes") (release 1 of bench/make-releases.py)
(a) bytes fetched by a fresh install: $(mib "$fetched_bytes") ($fetched_bytes bytes, the list included)
    zstd -19 of every file:             $(mib "$reference_bytes") ($reference_bytes bytes)
    ratio $bytes_ratio (target <= 1.05: $(verdict "$bytes_ratio" 1.05)); the bzip2 objects: $(mib "$bzip2_objects")
(b) install time, median of $BENCH_REPEAT rounds; ratios: medians of the per-round ratios
    launcher, zstd objects:                 ${zstd_install_s} s
    xargs -P$(nproc) zstd -dc of the objects:      ${unpack_s} s    ratio $zstd_vs_unpack (target <= 1.30: $(verdict "$zstd_vs_unpack" 1.30))
    standard tools (zstd -dc > file, md5sum, sync): ${standard_s} s    ratio $zstd_vs_standard
    launcher, bzip2 objects (older list):   ${bzip2_install_s} s    zstd / bzip2 ratio $zstd_vs_bzip2
(c) launcher peak memory: zstd install $(mib $((zstd_install_kb * 1024))), bzip2 install $(mib $((bzip2_install_kb * 1024)))
REPORT
