#!/bin/bash
# Measures what a pass transfers after the one before it was cut.
#
#   VORN_BUILD=build bash bench/resume.sh
#
# Publishes a game of one incompressible file (BENCH_OBJECT_MB MB, so its
# objects are about as large), serves it with nginx as the operator's static
# example config does (bench/nginx.sh: HTTPS, ranges, ETag, no PHP) at a
# capped rate, and in each round:
#   (a) starts `vorn-launcher --headless` in an empty folder and interrupts it
#       (SIGINT, as Ctrl-C does) once BENCH_CUT_PERCENT % of the object has
#       arrived, then runs the launcher again to the end: the bytes nginx sent
#       for the second pass, as a share of the object;
#   (b) the reference, in the same round: the same cut, then the second pass
#       with what the first kept deleted, as a launcher that cannot resume
#       would do.
# Both second passes must leave the file with its listed digest. Medians of
# the rounds are reported; the goal is (a) at most 45 % of the object.
#
# Settings (environment):
#   VORN_BUILD         build folder with vorn-publish, vorn-launcher, setwright (default: build)
#   BENCH_OBJECT_MB    size of the file in MB (default: 40)
#   BENCH_CUT_PERCENT  where the first pass is cut (default: 60)
#   BENCH_RATE         nginx's limit_rate per request (default: 20m)
#   BENCH_DIR          work folder (default: $VORN_BUILD/bench-resume)
#   BENCH_REPEAT       rounds (default: 3)
#   PORT               nginx's port on 127.0.0.1 (default: 19480)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/.." && pwd)
VORN_BUILD=$(cd "${VORN_BUILD:-build}" && pwd)
BENCH_OBJECT_MB=${BENCH_OBJECT_MB:-40}
BENCH_CUT_PERCENT=${BENCH_CUT_PERCENT:-60}
BENCH_RATE=${BENCH_RATE:-20m}
BENCH_DIR=${BENCH_DIR:-$VORN_BUILD/bench-resume}
BENCH_REPEAT=${BENCH_REPEAT:-3}
PORT=${PORT:-19480}
base="https://127.0.0.1:$PORT/"

for program in vorn-publish vorn-launcher setwright; do
    [ -x "$VORN_BUILD/$program" ] || { echo "bench: $VORN_BUILD/$program is missing; build it first" >&2; exit 1; }
done
nginx=$(command -v nginx || echo /usr/sbin/nginx)
for command in "$nginx" openssl curl python3 md5sum; do
    command -v "$command" >/dev/null || { echo "bench: $command is not installed" >&2; exit 1; }
done

mkdir -p "$BENCH_DIR"
BENCH_DIR=$(cd "$BENCH_DIR" && pwd)
# shellcheck source=bench/nginx.sh
. "$here/nginx.sh"
game="$BENCH_DIR/game" site="$BENCH_DIR/site"

# The game: one file that neither bzip2 nor zstd can shrink.
if [ ! -f "$site/files.xml" ] || [ "$(stat -c %s "$game/big.dat" 2>/dev/null)" != "$((BENCH_OBJECT_MB * 1000000))" ]; then
    rm -rf "$game" "$site"
    mkdir -p "$game"
    python3 -c "import random,sys; r=random.Random(40); sys.stdout.buffer.write(r.randbytes($BENCH_OBJECT_MB * 1000000))" \
        >"$game/big.dat"
    "$VORN_BUILD/vorn-publish" "$game" "$site" >/dev/null
fi
# The object the launcher fetches: the zstd one where the publisher wrote it.
object="$site/big.dat.zst"
[ -f "$object" ] || object="$site/big.dat.bz2"
object_bytes=$(stat -c %s "$object")
want_md5=$(md5sum <"$game/big.dat" | cut -d' ' -f1)

make_authority "$BENCH_DIR/tls"
export CURL_CA_BUNDLE="$BENCH_DIR/tls/ca.pem"
nginx_http_extra="limit_rate $BENCH_RATE;" start_nginx "$BENCH_DIR/nginx" nginx-static.example.conf "$PORT" "$site"
access_log="$BENCH_DIR/nginx/logs/access.log"

# new_install DIR: an empty game folder with a launcher set to the site.
new_install() { fresh_launcher_folder "$1" "$base" --batch-endpoint off; }

# cut_pass DIR: runs the launcher in DIR and interrupts it once the share
# BENCH_CUT_PERCENT of the object has arrived; prints the share kept (%).
cut_pass() {
    local dir=$1 part="$1/.vorn-part\\big.dat" kept=0
    local cut_at=$((object_bytes * BENCH_CUT_PERCENT / 100))
    # A job in the background ignores SIGINT unless told otherwise.
    (cd "$dir" && exec env --default-signal=INT ./vorn-launcher --headless >/dev/null 2>&1) &
    local pid=$!
    while kill -0 "$pid" 2>/dev/null; do
        kept=$(stat -c %s "$part" 2>/dev/null || echo 0)
        [ "$kept" -ge "$cut_at" ] && break
        sleep 0.02
    done
    kill -INT "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    kept=$(stat -c %s "$part" 2>/dev/null || echo 0)
    [ -f "$dir/big.dat" ] && { echo "bench: the first pass ended before the cut; lower BENCH_RATE" >&2; exit 1; }
    awk -v k="$kept" -v o="$object_bytes" 'BEGIN { printf "%.1f", 100 * k / o }'
}

# second_pass DIR: runs the launcher in DIR to its end; prints the body bytes
# nginx sent for it.
second_pass() {
    local dir=$1 log=$access_log before
    before=$(wc -l <"$log")
    (cd "$dir" && ./vorn-launcher --headless >"$BENCH_DIR/second.log" 2>&1) ||
        { echo "bench: the second pass failed; see $BENCH_DIR/second.log" >&2; exit 1; }
    [ "$(md5sum <"$dir/big.dat" | cut -d' ' -f1)" = "$want_md5" ] ||
        { echo "bench: the second pass left a file with another digest" >&2; exit 1; }
    tail -n +"$((before + 1))" "$log" | awk '{ sum += $5 } END { print sum + 0 }'
}

median() {
    printf '%s\n' "$@" | sort -g |
        awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
share() { awk -v b="$1" -v o="$object_bytes" 'BEGIN { printf "%.1f", 100 * b / o }'; }

resumed=() reference=() kept_resumed=() kept_reference=()
for round in $(seq "$BENCH_REPEAT"); do
    new_install "$BENCH_DIR/install"
    kept_resumed+=("$(cut_pass "$BENCH_DIR/install")")
    resumed+=("$(share "$(second_pass "$BENCH_DIR/install")")")

    new_install "$BENCH_DIR/install"
    kept_reference+=("$(cut_pass "$BENCH_DIR/install")")
    rm -f "$BENCH_DIR/install/.vorn-part\\big.dat"
    reference+=("$(share "$(second_pass "$BENCH_DIR/install")")")
    echo "round $round: kept ${kept_resumed[-1]} % -> resumed pass sent ${resumed[-1]} %;" \
        "kept ${kept_reference[-1]} % and dropped -> ${reference[-1]} %" >&2
done

result=$(median "${resumed[@]}")
echo "object: $object_bytes bytes, cut at $BENCH_CUT_PERCENT % ($BENCH_REPEAT rounds, medians)"
echo "resumed pass transferred: $result % of the object (goal: at most 45 %)"
echo "reference, nothing kept:  $(median "${reference[@]}") % of the object"
awk -v r="$result" 'BEGIN { exit !(r <= 45) }' || { echo "bench: above the goal" >&2; exit 1; }
