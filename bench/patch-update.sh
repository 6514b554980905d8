#!/bin/bash
# Benchmarks updates by patches from earlier releases.
#
#   VORN_BUILD=build bash bench/patch-update.sh
#
# Builds three releases of a game from real software (bench/make-releases.py:
# libssl3, libc6 and libcurl4 of successive Debian 12 updates, a 170 MB
# archive with 3% of its entries replaced per release, sounds, configuration
# edits), publishes them one after the other with vorn-publish (patch history
# 3) and serves the folder from nginx (server/nginx-static.example.conf, HTTPS,
# no PHP), then measures in the same BENCH_REPEAT rounds:
#   (a) the bytes a player one release behind (release 2) fetches to reach
#       release 3, as nginx sent them, against the sum of `zstd -19
#       --patch-from=OLD NEW` over the same changed files (goal: at most 1.15);
#   (b) the re-publish of release 3 over the folder that holds releases 1 and
#       2 against `zstd -19 -T0 --patch-from` of every patch it writes (one per
#       changed file and earlier release, one file after another);
#   (c) the peak memory (maximum resident set size) of a pass that patches the
#       170 MB archive alone, against `zstd -d --patch-from` of the same patch
#       and against the same pass fetching the whole object.
#
# The Debian packages are fetched once with `apt-get download` into
# DEB_CACHE; without them (no network, no apt sources) the bench says so and
# skips (exit status 0).
#
# Settings (environment):
#   VORN_BUILD    build folder with vorn-publish, vorn-launcher, setwright (default: build)
#   DEB_CACHE     where the packages are kept (default: /var/cache/vorn-bench/debs)
#   BENCH_DIR     work folder; the releases are kept there (default: $VORN_BUILD/bench-patch)
#   BENCH_REPEAT  rounds (default: 3)
#   PORT          nginx's port on 127.0.0.1 (default: 8798)
#   BENCH_PARTS   which of (a)+(b) ("ab") and (c) ("c") to measure (default: "abc")
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/.." && pwd)
VORN_BUILD=$(cd "${VORN_BUILD:-build}" && pwd)
DEB_CACHE=${DEB_CACHE:-/var/cache/vorn-bench/debs}
BENCH_DIR=${BENCH_DIR:-$VORN_BUILD/bench-patch}
BENCH_REPEAT=${BENCH_REPEAT:-3}
PORT=${PORT:-8798}
BENCH_PARTS=${BENCH_PARTS:-abc}
base="https://127.0.0.1:$PORT/"

for program in vorn-publish vorn-launcher setwright; do
    [ -x "$VORN_BUILD/$program" ] || { echo "bench: $VORN_BUILD/$program is missing; build it first" >&2; exit 1; }
done
nginx=$(command -v nginx || echo /usr/sbin/nginx)
for command in "$nginx" zstd openssl curl python3 dpkg-deb; do
    command -v "$command" >/dev/null || { echo "bench: $command is not installed" >&2; exit 1; }
done
# shellcheck source=bench/common.sh
. "$here/common.sh"
# shellcheck source=bench/nginx.sh
. "$here/nginx.sh"

releases="$BENCH_DIR/releases"
if [ ! -d "$releases/release3" ]; then
    status=0
    python3 "$here/make-releases.py" "$DEB_CACHE" "$releases" || status=$?
    if [ "$status" -eq 3 ]; then
        echo "bench: skipped: the Debian packages of the scenario cannot be fetched (apt-get download); see above" >&2
        exit 0
    fi
    [ "$status" -eq 0 ] || exit "$status"
fi
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

# The files release 3 changes (relative paths), each with its release-2 content.
changed=()
while IFS= read -r -d '' file; do
    rel=${file#"$releases/release3/"}
    cmp -s "$file" "$releases/release2/$rel" || changed+=("$rel")
done < <(find "$releases/release3" -type f -print0 | sort -z)

publish() { "$VORN_BUILD/vorn-publish" "$@" >/dev/null; }
site="$BENCH_DIR/site"
two="$BENCH_DIR/site-releases-1-2"
if [ ! -f "$site/files.xml" ]; then
    echo "bench: publishing releases 1, 2 and 3" >&2
    rm -rf "$site" "$two"
    publish "$releases/release1" "$two"
    publish "$releases/release2" "$two"
    cp -a "$two" "$site"
    publish "$releases/release3" "$site"
fi
make_authority "$BENCH_DIR/tls"
export CURL_CA_BUNDLE="$BENCH_DIR/tls/ca.pem"
start_nginx "$BENCH_DIR/nginx" nginx-static.example.conf "$PORT" "$site"
access_log="$BENCH_DIR/nginx/logs/access.log"

player_at() {  # DIR RELEASE: a player's folder with that release installed
    fresh_launcher_folder "$1" "$base" --batch-endpoint off
    cp -a "$releases/release$2/." "$1/"
}
sent_bytes() { awk '$2 != "/files.xml" { s += $5 } END { print s + 0 }' "$access_log"; }

mib() { awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }'; }
mb() { awk -v b="$1" 'BEGIN { printf "%.2f MB", b / 1000000 }'; }

# --- (a) and (b), round after round -----------------------------------------
reference_patches="$BENCH_DIR/reference-patches"
player="$BENCH_DIR/player"
report_ab=""
if [[ $BENCH_PARTS == *a* ]]; then
for round in $(seq "$BENCH_REPEAT"); do
    echo "bench: round $round of $BENCH_REPEAT: a player one release behind, the re-publish, zstd --patch-from" >&2
    player_at "$player" 2
    : >"$access_log"
    env -C "$player" ./vorn-launcher --headless --full-check >/dev/null 2>"$BENCH_DIR/player.log" ||
        { echo "bench: the update failed; see $BENCH_DIR/player.log" >&2; exit 1; }
    if ! diff -r -q -x vorn-launcher -x data.dat "$player" "$releases/release3" >/dev/null; then
        echo "bench: the player's folder is not release 3" >&2
        exit 1
    fi
    fetched_bytes+=("$(sent_bytes)")

    rm -rf "$reference_patches" "$BENCH_DIR/republish"
    cp -al "$two" "$BENCH_DIR/republish"
    measure republish "$VORN_BUILD/vorn-publish" "$releases/release3" "$BENCH_DIR/republish"
    record republish
    # The same patches made by the zstd tool: from release 2 and release 1
    # wherever the file differs from them.
    measure reference bash -c '
        set -e
        for rel in "${@:4}"; do
            for from in 2 1; do
                cmp -s "$2/release$from/$rel" "$2/release3/$rel" 2>/dev/null && continue
                [ -f "$2/release$from/$rel" ] || continue
                mkdir -p "$(dirname "$3/$from/$rel")"
                zstd -q -19 -T0 --patch-from="$2/release$from/$rel" "$2/release3/$rel" -o "$3/$from/$rel.zst" 2>/dev/null
            done
        done' _ "$here" "$releases" "$reference_patches" "${changed[@]}"
    record reference
done
reference_bytes=$(find "$reference_patches/2" -name '*.zst' -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
fetched=$(median "${fetched_bytes[@]}")
bytes_ratio=$(ratio "$fetched" "$reference_bytes")
republish_vs_zstd=$(paired_ratio republish reference)
summarise republish
summarise reference
whole_bytes=0
for rel in "${changed[@]}"; do whole_bytes=$((whole_bytes + $(stat -c %s "$site/$rel.bz2"))); done
report_ab="(a) a player one release behind: $(mb "$fetched") fetched (objects and patches as nginx sent them)
    zstd -19 --patch-from of the same files: $(mb "$reference_bytes")
    ratio $bytes_ratio (goal at most 1.15: $(verdict "$bytes_ratio" 1.15)); the whole bzip2 objects: $(mb "$whole_bytes")
(b) re-publish of release 3 (two earlier releases in the folder): ${republish_s} s, peak $(mib "$republish_kb")
    zstd -19 -T0 --patch-from of the same patches: ${reference_s} s; ratio $republish_vs_zstd"
fi

# --- (c) the 170 MB archive patched alone -------------------------------------
report_c=""
if [[ $BENCH_PARTS == *c* ]]; then
pak_site="$BENCH_DIR/site-pak"
if [ ! -f "$pak_site/files.xml" ]; then
    rm -rf "$pak_site" "$BENCH_DIR/pak-game"
    mkdir -p "$BENCH_DIR/pak-game/data"
    cp "$releases/release2/data/world.pak" "$BENCH_DIR/pak-game/data/"
    publish "$BENCH_DIR/pak-game" "$pak_site"
    cp "$releases/release3/data/world.pak" "$BENCH_DIR/pak-game/data/"
    publish "$BENCH_DIR/pak-game" "$pak_site"
fi
stop_servers
start_nginx "$BENCH_DIR/nginx" nginx-static.example.conf "$PORT" "$pak_site"
pak_patch=$(find "$pak_site/patches" -name '*.zst' | head -1)
# Without a patch on offer the pass below fetches the whole object, and its
# figures would say nothing of patching.
if [ -z "$pak_patch" ] || ! grep -q 'path="data\\world.pak"[^>]*patches="' "$pak_site/files.xml"; then
    echo "bench: the publisher offers no patch for the 170 MB archive (see $pak_site/files.xml)" >&2
    exit 1
fi
for round in $(seq "$BENCH_REPEAT"); do
    echo "bench: round $round of $BENCH_REPEAT: the 170 MB archive by its patch, by zstd -d, whole" >&2
    fresh_launcher_folder "$player" "$base" --batch-endpoint off
    mkdir -p "$player/data"
    cp "$releases/release2/data/world.pak" "$player/data/"
    measure patched env -C "$player" ./vorn-launcher --headless --full-check >/dev/null 2>"$BENCH_DIR/player.log" ||
        { echo "bench: the patch pass failed; see $BENCH_DIR/player.log" >&2; exit 1; }
    record patched
    cmp -s "$player/data/world.pak" "$releases/release3/data/world.pak" || { echo "bench: wrong archive" >&2; exit 1; }
    measure zstd_d zstd -q -d -f --patch-from="$releases/release2/data/world.pak" "$pak_patch" -o "$BENCH_DIR/world.pak"
    record zstd_d
    fresh_launcher_folder "$player" "$base" --batch-endpoint off
    measure whole env -C "$player" ./vorn-launcher --headless >/dev/null 2>"$BENCH_DIR/player.log" ||
        { echo "bench: the whole-object pass failed; see $BENCH_DIR/player.log" >&2; exit 1; }
    record whole
done
summarise patched
summarise zstd_d
summarise whole
report_c="(c) peak memory while the 170 MB archive is patched: launcher $(mib "$patched_kb") in ${patched_s} s
    zstd -d --patch-from of the same patch: $(mib "$zstd_d_kb") in ${zstd_d_s} s
    the launcher fetching the whole object instead: $(mib "$whole_kb") in ${whole_s} s"
fi
stop_servers

cat <<REPORT

VORN patch update benchmark ($(nproc) cores, warm page cache; load before: $load_before)
scenario: three releases from libssl3, libc6, libcurl4 of Debian 12 updates, a 170 MB archive (3% of entries
replaced per release), sounds, configuration; release 3 changes ${#changed[@]} files
rounds: $BENCH_REPEAT; times and memory medians of the rounds, the time ratio the median of per-round ratios

$report_ab
$report_c
REPORT
