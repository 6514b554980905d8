#!/bin/bash
# Measures how soon a quick-check pass starts fetching when many large local
# files have patch offers: the launcher digests each of them first, to learn
# whether it is a patch's base.
#
#   VORN_BUILD=build bash bench/patch-bases.sh
#   BENCH_BEFORE=/path/to/older/vorn-launcher VORN_BUILD=build bash bench/patch-bases.sh
#
# The game: BENCH_FILES incompressible files of BENCH_FILE_MB MB each (2 GB by
# default), all changed since the player's last pass (so the quick check
# fetches each of them), each with a patch from the player's copy on the
# server. The list is written here rather than by vorn-publish (whose level-19
# objects of 2 GB would take minutes); each patch is `zstd -1 --patch-from`
# of the real files, and each whole object is listed larger than its patch
# (and never asked for). nginx serves the folder (server/nginx-static.example.conf,
# HTTPS, no PHP). With a warm cache, each round measures for the launcher (and
# for BENCH_BEFORE, alternating, when given):
#   (a) the time from its start to its first patch request (nginx's $msec
#       less its $request_time);
#   (b) the whole pass, which fetches and applies every patch; the files must
#       then hold the new contents.
# Medians of the rounds are reported.
#
# Settings (environment):
#   VORN_BUILD     build folder with vorn-launcher and setwright (default: build)
#   BENCH_BEFORE   another vorn-launcher to compare with (default: none)
#   BENCH_FILES    files (default: 32)
#   BENCH_FILE_MB  size of each file in MB (default: 64)
#   BENCH_DIR      work folder (default: $VORN_BUILD/bench-patch-bases)
#   BENCH_REPEAT   rounds (default: 3)
#   PORT           nginx's port on 127.0.0.1 (default: 46410)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/.." && pwd)
VORN_BUILD=$(cd "${VORN_BUILD:-build}" && pwd)
BENCH_BEFORE=${BENCH_BEFORE:-}
BENCH_FILES=${BENCH_FILES:-32}
BENCH_FILE_MB=${BENCH_FILE_MB:-64}
BENCH_DIR=${BENCH_DIR:-$VORN_BUILD/bench-patch-bases}
BENCH_REPEAT=${BENCH_REPEAT:-3}
PORT=${PORT:-46410}
base="https://127.0.0.1:$PORT/"

for program in vorn-launcher setwright; do
    [ -x "$VORN_BUILD/$program" ] || { echo "bench: $VORN_BUILD/$program is missing; build it first" >&2; exit 1; }
done
[ -z "$BENCH_BEFORE" ] || [ -x "$BENCH_BEFORE" ] || { echo "bench: $BENCH_BEFORE is no program" >&2; exit 1; }
nginx=$(command -v nginx || echo /usr/sbin/nginx)
for command in "$nginx" zstd openssl curl python3 md5sum; do
    command -v "$command" >/dev/null || { echo "bench: $command is not installed" >&2; exit 1; }
done

mkdir -p "$BENCH_DIR"
BENCH_DIR=$(cd "$BENCH_DIR" && pwd)
# shellcheck source=bench/nginx.sh
. "$here/nginx.sh"
old="$BENCH_DIR/old" new="$BENCH_DIR/new" site="$BENCH_DIR/site"
bytes=$((BENCH_FILE_MB * 1000000))

md5() { md5sum <"$1" | cut -d' ' -f1; }

# The player's copies, the new contents (a few blocks of each changed), the
# patches and the list; made once and kept.
if [ ! -f "$site/files.xml" ] || [ "$(cat "$site/.scenario" 2>/dev/null)" != "$BENCH_FILES x $bytes" ]; then
    echo "bench: making $BENCH_FILES files of $BENCH_FILE_MB MB and their patches" >&2
    rm -rf "$old" "$new" "$site"
    mkdir -p "$old" "$new" "$site/patches"
    entries=""
    for i in $(seq "$BENCH_FILES"); do
        name="file$i.dat"
        head -c "$bytes" /dev/urandom >"$old/$name"
        python3 - "$old/$name" "$new/$name" "$i" <<'EDIT'
import random, shutil, sys
shutil.copyfile(sys.argv[1], sys.argv[2])
r = random.Random(int(sys.argv[3]))
with open(sys.argv[2], "r+b") as f:
    size = f.seek(0, 2)
    for at in sorted(r.randrange(size - 65536) for _ in range(8)):
        f.seek(at)
        f.write(r.randbytes(65536))
EDIT
        from=$(md5 "$old/$name") to=$(md5 "$new/$name")
        patch="$site/patches/$from-$to.zst"
        zstd -q -1 --patch-from="$old/$name" "$new/$name" -o "$patch" 2>/dev/null
        patch_bytes=$(stat -c %s "$patch")
        # Listed as a whole object about as large as the file (incompressible).
        entries+="  <normal path=\"$name\" hash=\"$to\" size=\"$((bytes + 1000))\" unpacked=\"$bytes\""
        entries+=" timestamp=\"4000000000000000\" patches=\"$from:$patch_bytes\" />"$'\n'
    done
    printf '<files>\n%s</files>\n' "$entries" >"$site/files.xml"
    echo "$BENCH_FILES x $bytes" >"$site/.scenario"
fi

make_authority "$BENCH_DIR/tls"
export CURL_CA_BUNDLE="$BENCH_DIR/tls/ca.pem"
start_nginx "$BENCH_DIR/nginx" nginx-static.example.conf "$PORT" "$site"
access_log="$BENCH_DIR/nginx/logs/access.log"

# player_folder DIR LAUNCHER: the player's copies and a last pass at time 1.0
# (before the list's files, which are from 2.0), so that the quick check
# fetches them all.
player_folder() {
    rm -rf "$1"
    mkdir -p "$1"
    cp "$2" "$1/vorn-launcher"
    "$VORN_BUILD/setwright" "$1/vorn-launcher" --update-address "$base" --game-path game --skip-shortcut 1 \
        --batch-endpoint off
    cp "$old"/*.dat "$1/"
    python3 -c "import struct,sys; open(sys.argv[1],'wb').write(struct.pack('<d', 1.0))" "$1/data.dat"
    cat "$1"/*.dat >/dev/null  # a warm cache
}

# run_pass DIR: one pass; prints "SECONDS_TO_FIRST_PATCH_REQUEST PASS_SECONDS".
run_pass() {
    local dir=$1 start end
    : >"$access_log"
    start=$(date +%s.%N)
    env -C "$dir" ./vorn-launcher --headless >"$BENCH_DIR/pass.log" 2>&1 ||
        { echo "bench: the pass failed; see $BENCH_DIR/pass.log" >&2; exit 1; }
    end=$(date +%s.%N)
    for name in "$new"/*.dat; do
        [ "$(md5 "$name")" = "$(md5 "$dir/$(basename "$name")")" ] ||
            { echo "bench: $(basename "$name") was not updated" >&2; exit 1; }
    done
    awk -v s="$start" -v e="$end" '$2 ~ /^\/patches\// { t = $6 - $7; if (!f || t < first) first = t; f = 1 }
        END { if (!f) exit 1; printf "%.2f %.2f\n", first - s, e - s }' "$access_log" ||
        { echo "bench: no patch was asked for" >&2; exit 1; }
}

median() {
    printf '%s\n' "$@" | sort -g |
        awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
first=() whole=() first_before=() whole_before=()
for round in $(seq "$BENCH_REPEAT"); do
    player_folder "$BENCH_DIR/player" "$VORN_BUILD/vorn-launcher"
    read -r f w < <(run_pass "$BENCH_DIR/player")
    first+=("$f") whole+=("$w")
    line="round $round: first patch request after $f s, pass $w s"
    if [ -n "$BENCH_BEFORE" ]; then
        player_folder "$BENCH_DIR/player" "$BENCH_BEFORE"
        read -r f w < <(run_pass "$BENCH_DIR/player")
        first_before+=("$f") whole_before+=("$w")
        line+="; before: $f s, $w s"
    fi
    echo "$line" >&2
done
rm -rf "$BENCH_DIR/player"

echo "$BENCH_FILES files of $BENCH_FILE_MB MB with patch offers, quick check, warm cache ($BENCH_REPEAT rounds, medians; load before: $load_before)"
echo "launcher: first patch request after $(median "${first[@]}") s, whole pass $(median "${whole[@]}") s"
[ -z "$BENCH_BEFORE" ] ||
    echo "before:   first patch request after $(median "${first_before[@]}") s, whole pass $(median "${whole_before[@]}") s"
