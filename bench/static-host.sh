#!/bin/bash
# Benchmarks serving the game from a static host against the batch endpoint.
#
#   VORN_BUILD=build BENCH_MB=200 bash bench/static-host.sh
#
# Publishes the bench corpus (bench/make-corpus.py, as bench/run.sh makes it)
# once and serves the same folder twice over HTTPS with a certificate
# authority made for the run:
#   - nginx with server/nginx-static.example.conf: HTTP/2, no PHP; the
#     launcher is configured with `setwright --batch-endpoint off`, so every
#     object comes by GET;
#   - nginx with server/nginx-php-fpm.example.conf in front of php-fpm, the
#     batch endpoint download.php as in production.
# and measures:
#   (a) a fresh `vorn-launcher --headless` install from each, in the same
#       BENCH_REPEAT rounds (static, then batches); the ratio is the median of
#       the per-round ratios (goal: at most 1.2);
#   (b) a bandwidth cap of 1M (curl's syntax: 1 MiB/s) with two unpack
#       workers (VORN_WORKERS=2), from the static host: a game of CAP_MB MiB
#       of incompressible objects (at least 20 s at the cap), the bytes nginx
#       sent over the pass's time, median of the rounds (goal: within 10%).
#
# Settings (environment):
#   VORN_BUILD    build folder with vorn-publish, vorn-launcher, setwright (default: build)
#   BENCH_MB      corpus size in MiB (default: 200)
#   CAP_MB        size of the game for (b) (default: 24)
#   BENCH_DIR     work folder; corpora are kept there for later runs (default: $VORN_BUILD/bench-static)
#   BENCH_REPEAT  rounds (default: 3)
#   PORT          the static host's port on 127.0.0.1; PORT+1 is php-fpm's nginx (default: 8796)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/.." && pwd)
VORN_BUILD=$(cd "${VORN_BUILD:-build}" && pwd)
BENCH_MB=${BENCH_MB:-200}
CAP_MB=${CAP_MB:-24}
BENCH_DIR=${BENCH_DIR:-$VORN_BUILD/bench-static}
BENCH_REPEAT=${BENCH_REPEAT:-3}
PORT=${PORT:-8796}
base="https://127.0.0.1:$PORT/"
php_base="https://127.0.0.1:$((PORT + 1))/"

for program in vorn-publish vorn-launcher setwright; do
    [ -x "$VORN_BUILD/$program" ] || { echo "bench: $VORN_BUILD/$program is missing; build it first" >&2; exit 1; }
done
nginx=$(command -v nginx || echo /usr/sbin/nginx)
fpm=$(find /usr/sbin /usr/bin -maxdepth 1 -name 'php-fpm*' 2>/dev/null | sort | head -1)
for command in "$nginx" "$fpm" openssl curl python3; do
    [ -n "$command" ] && command -v "$command" >/dev/null || { echo "bench: ${command:-php-fpm} is not installed" >&2; exit 1; }
done
# shellcheck source=bench/common.sh
. "$here/common.sh"

# shellcheck source=bench/nginx.sh
. "$here/nginx.sh"

mib() { awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }'; }

install_tree_md5() { (cd "$1" && find . -type f ! -name vorn-launcher ! -name data.dat -print0 | sort -z | xargs -0 md5sum); }

# --- the corpus, published once ----------------------------------------------
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
corpus="$BENCH_DIR/corpus-${BENCH_MB}m-max50m"
[ -d "$corpus" ] || python3 "$here/make-corpus.py" --mb "$BENCH_MB" --max-file-mb 50 "$corpus" >&2
site="$BENCH_DIR/site-$BENCH_MB"
if [ ! -f "$site/files.xml" ]; then
    echo "bench: publishing $corpus" >&2
    rm -rf "$site"
    "$VORN_BUILD/vorn-publish" "$corpus" "$site" >/dev/null
fi
files=$(find "$corpus" -type f | wc -l)
object_bytes=$(find "$site" -name '*.bz2' -printf '%s\n' | awk '{ s += $1 } END { print s }')

make_authority "$BENCH_DIR/tls"
export CURL_CA_BUNDLE="$BENCH_DIR/tls/ca.pem"
start_fpm "$BENCH_DIR/fpm"
start_nginx "$BENCH_DIR/nginx-static" nginx-static.example.conf "$PORT" "$site"
start_nginx "$BENCH_DIR/nginx-php" nginx-php-fpm.example.conf "$((PORT + 1))" "$site" "$BENCH_DIR/fpm/php-fpm.sock"

# --- (a) the same install from each ------------------------------------------
static_install="$BENCH_DIR/install-static"
php_install="$BENCH_DIR/install-php"
for round in $(seq "$BENCH_REPEAT"); do
    echo "bench: (a) round $round of $BENCH_REPEAT: static host (HTTP/2, GETs), then download.php on php-fpm" >&2
    fresh_launcher_folder "$static_install" "$base" --batch-endpoint off
    measure static env -C "$static_install" ./vorn-launcher --headless >/dev/null 2>"$BENCH_DIR/static.log" ||
        { echo "bench: the install from the static host failed; see $BENCH_DIR/static.log" >&2; exit 1; }
    record static
    fresh_launcher_folder "$php_install" "$php_base"
    measure batches env -C "$php_install" ./vorn-launcher --headless >/dev/null 2>"$BENCH_DIR/php.log" ||
        { echo "bench: the install through download.php failed; see $BENCH_DIR/php.log" >&2; exit 1; }
    record batches
    if ! diff <(install_tree_md5 "$static_install") <(install_tree_md5 "$php_install") >/dev/null; then
        echo "bench: the two installs differ" >&2
        exit 1
    fi
done
static_vs_batches=$(paired_ratio static batches)
summarise static
summarise batches
static_log="$BENCH_DIR/nginx-static/logs/access.log"
h2_gets=$(grep -c '^GET .* HTTP/2.0 200 ' "$static_log" || true)
all_static=$(grep -c . "$static_log" || true)
php_posts=$(grep -c '^POST /download.php ' "$BENCH_DIR/nginx-php/logs/access.log" || true)

# --- (b) the cap ---------------------------------------------------------------
cap_game="$BENCH_DIR/cap-game-$CAP_MB"
cap_site="$BENCH_DIR/cap-site-$CAP_MB"
if [ ! -f "$cap_site/files.xml" ]; then
    rm -rf "$cap_game" "$cap_site"
    # Incompressible files, small and large, so that GETs of both kinds run
    # side by side under the one cap.
    python3 - "$cap_game" "$CAP_MB" <<'PY'
import os, random, sys
out, mb = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)
left, i = mb * 1024 * 1024, 0
while left > 0:
    size = min(left, rng.choice([64 << 10, 256 << 10, 1 << 20, 12 << 20]))
    os.makedirs(os.path.join(out, "data"), exist_ok=True)
    with open(os.path.join(out, "data", f"f{i:04}.bin"), "wb") as f:
        f.write(rng.randbytes(size))
    left -= size
    i += 1
PY
    "$VORN_BUILD/vorn-publish" "$cap_game" "$cap_site" >/dev/null
fi
stop_servers
start_nginx "$BENCH_DIR/nginx-cap" nginx-static.example.conf "$PORT" "$cap_site"
cap_rate=1048576
cap_log="$BENCH_DIR/nginx-cap/logs/access.log"
cap_install="$BENCH_DIR/install-cap"
for round in $(seq "$BENCH_REPEAT"); do
    echo "bench: (b) round $round of $BENCH_REPEAT: --limit-rate 1M, two workers" >&2
    fresh_launcher_folder "$cap_install" "$base" --batch-endpoint off
    : >"$cap_log"
    start=$(date +%s.%N)
    env -C "$cap_install" VORN_WORKERS=2 ./vorn-launcher --headless --limit-rate 1M >/dev/null 2>"$BENCH_DIR/cap.log" ||
        { echo "bench: the capped install failed; see $BENCH_DIR/cap.log" >&2; exit 1; }
    end=$(date +%s.%N)
    # The object bytes over the time from the first object's request to the
    # pass's end (the list and the start-up are no part of the cap's work).
    read -r bytes first <<<"$(awk '$2 ~ /\.bz2$/ { s += $5; b = $6 - $7; if (!f || b < f) f = b } END { print s, f }' "$cap_log")"
    seconds=$(awk -v a="$first" -v b="$end" -v c="$start" 'BEGIN { printf "%.3f", b - (a > c ? a : c) }')
    cap_seconds+=("$seconds")
    cap_rates+=("$(awk -v b="$bytes" -v s="$seconds" 'BEGIN { printf "%.0f", b / s }')")
done
cap_bytes=$bytes
cap_time=$(median "${cap_seconds[@]}")
cap_measured=$(median "${cap_rates[@]}")
cap_ratio=$(ratio "$cap_measured" "$cap_rate")
cap_verdict=$(awk -v r="$cap_ratio" -v t="$cap_time" 'BEGIN { print (r >= 0.9 && r <= 1.1 && t >= 20 ? "met" : "MISSED") }')
stop_servers

cat <<REPORT

VORN static hosting benchmark ($(nproc) cores, warm page cache; load before: $load_before)
times: median of $BENCH_REPEAT rounds; ratio: median of the per-round ratios, static beside batches in each round
corpus: $files files; objects $(mib $((object_bytes / 1024))); both servers HTTPS on 127.0.0.1, the same published folder

(a) fresh install, vorn-launcher --headless
    nginx, HTTP/2, no PHP (--batch-endpoint off)   ${static_s} s   ($h2_gets of $all_static requests: HTTP/2 GETs)
    nginx + php-fpm, download.php batches          ${batches_s} s   ($php_posts batches)
    ratio static / batches: $static_vs_batches (goal <= 1.20: $(verdict "$static_vs_batches" 1.20))
(b) --limit-rate 1M (1048576 B/s), VORN_WORKERS=2, static host
    $(mib $((cap_bytes / 1024))) of objects in ${cap_time} s: ${cap_measured} B/s, ratio to the cap $cap_ratio (goal 0.90-1.10 over >= 20 s: $cap_verdict)
REPORT
