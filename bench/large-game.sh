#!/bin/bash
# Benchmarks the launcher on a game of many small files, where the cost of a
# launch is per entry rather than per byte.
#
#   VORN_BUILD=build bash bench/large-game.sh
#
# Generates a game of BENCH_FILES small files and one of BENCH_SMALL_FILES
# (bench/make-small-files.py), publishes both with vorn-publish, installs them
# with the headless launcher from `php -S 127.0.0.1:PORT`, and measures:
#   (a) a no-op quick pass (`vorn-launcher --headless` in an up-to-date
#       folder) against a stat of every file (`find . -type f -printf
#       '%s\n'`), in the same BENCH_REPEAT rounds;
#   (b) the launcher's peak memory per manifest entry: the difference of the
#       no-op passes' maximum resident set sizes of the two games, divided by
#       the difference of their entry counts (both passes checked to fetch
#       nothing);
#   (c) parse and path check of a generated files.xml of BENCH_FILES and of
#       10 x BENCH_FILES entries (vorn-manifest-bench, the two sizes in
#       alternating rounds), time per entry of the larger against the smaller:
#       a step that grows faster than linearly
#       shows as a ratio well above 1.
# The games, servers and installs are kept in BENCH_DIR for later runs.
#
# Settings (environment):
#   VORN_BUILD         build folder (default: build)
#   BENCH_FILES        files of the large game (default: 100000)
#   BENCH_SMALL_FILES  files of the small game (default: 1000)
#   BENCH_DIR          work folder (default: $VORN_BUILD/bench-cache)
#   BENCH_REPEAT       rounds of each measure; medians are reported (default: 5)
#   PORT               port of the PHP server on 127.0.0.1 (default: 8798)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
VORN_BUILD=$(cd "${VORN_BUILD:-build}" && pwd)
BENCH_FILES=${BENCH_FILES:-100000}
BENCH_SMALL_FILES=${BENCH_SMALL_FILES:-1000}
BENCH_DIR=${BENCH_DIR:-$VORN_BUILD/bench-cache}
BENCH_REPEAT=${BENCH_REPEAT:-5}
PORT=${PORT:-8798}
base="http://127.0.0.1:$PORT/"

for program in vorn-publish vorn-launcher setwright vorn-manifest-bench; do
    [ -x "$VORN_BUILD/$program" ] || { echo "bench: $VORN_BUILD/$program is missing; build it first" >&2; exit 1; }
done
for command in php curl python3 find; do
    command -v "$command" >/dev/null || { echo "bench: $command is not installed" >&2; exit 1; }
done
# shellcheck source=bench/common.sh
. "$here/common.sh"

# installed_game COUNT: prints the folder of an up-to-date install of a game
# of COUNT files; generates, publishes and installs it once.
installed_game() {
    local count=$1
    local game="$BENCH_DIR/game-$count" server="$BENCH_DIR/server-$count" install="$BENCH_DIR/install-$count"
    [ -d "$game" ] || python3 "$here/make-small-files.py" --count "$count" "$game" >&2
    if [ ! -f "$server/files.xml" ]; then
        echo "bench: publishing $game" >&2
        rm -rf "$server"
        "$VORN_BUILD/vorn-publish" "$game" "$server" >/dev/null
        rm -rf "$install"
    fi
    # A launcher that changed since the install is copied again (the stamp stays).
    if [ ! -f "$install/data.dat" ] || ! cmp -s "$VORN_BUILD/vorn-launcher" "$install/vorn-launcher.orig"; then
        mkdir -p "$install"
        cp "$VORN_BUILD/vorn-launcher" "$install/vorn-launcher.orig"
        cp "$VORN_BUILD/vorn-launcher" "$install/vorn-launcher"
        "$VORN_BUILD/setwright" "$install/vorn-launcher" --update-address "$base" --game-path game --skip-shortcut 1
        if [ ! -f "$install/data.dat" ]; then
            echo "bench: installing $count files (once)" >&2
            start_server "$server"
            env -C "$install" ./vorn-launcher --headless >/dev/null 2>"$BENCH_DIR/install-$count.log" ||
                { echo "bench: the install failed; see $BENCH_DIR/install-$count.log" >&2; exit 1; }
            stop_server
        fi
    fi
    echo "$install"
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
large=$(installed_game "$BENCH_FILES")
small=$(installed_game "$BENCH_SMALL_FILES")

# (a) and (b): no-op passes, each checked to fetch nothing; in (a) beside
# the stat of every file in the same rounds (A B A B ...).
noop_pass() {  # NAME INSTALL LOG
    mark_requests
    measure "$1" env -C "$2" ./vorn-launcher --headless >"$3" 2>&1 ||
        { echo "bench: the no-op pass failed; see $3" >&2; exit 1; }
    check_noop "$3"
    record "$1"
}
start_server "$BENCH_DIR/server-$BENCH_SMALL_FILES"
for round in $(seq "$BENCH_REPEAT"); do
    noop_pass small_pass "$small" "$BENCH_DIR/noop-small.log"
done
stop_server
start_server "$BENCH_DIR/server-$BENCH_FILES"
for round in $(seq "$BENCH_REPEAT"); do
    echo "bench: round $round of $BENCH_REPEAT: no-op pass, find" >&2
    noop_pass pass "$large" "$BENCH_DIR/noop.log"
    measure stat env -C "$large" find . -type f -printf '%s\n' >/dev/null
    record stat
done
stop_server
pass_vs_stat=$(paired_ratio pass stat)
for name in small_pass pass stat; do summarise "$name"; done

# (c) parse and path check alone, at two manifest sizes, in alternating rounds.
"$VORN_BUILD/vorn-manifest-bench" "$BENCH_FILES" "$((BENCH_FILES * 10))" "$BENCH_REPEAT" >"$BENCH_DIR/manifest-bench.out"

per_entry=$(awk -v a="$pass_kb" -v b="$small_pass_kb" -v n="$BENCH_FILES" -v m="$BENCH_SMALL_FILES" \
    'BEGIN { printf "%.0f", (a - b) * 1024 / (n - m) }')
read -r small_us large_us growth <"$BENCH_DIR/manifest-bench.out"
cat <<REPORT

VORN launcher large-game benchmark ($(nproc) cores, warm page cache; load before: $load_before)
times and peak memory: median of $BENCH_REPEAT rounds; ratios: median of the $BENCH_REPEAT per-round ratios
(a) no-op quick pass, $BENCH_FILES files
    vorn-launcher --headless               ${pass_s} s
    find . -type f -printf '%s\n'           ${stat_s} s    ratio $pass_vs_stat (target <= 2.00: $(verdict "$pass_vs_stat" 2.00))
(b) peak memory per manifest entry
    $BENCH_FILES files: $((pass_kb / 1024)) MiB; $BENCH_SMALL_FILES files: $((small_pass_kb / 1024)) MiB
    per entry: $per_entry bytes (target <= 300: $(verdict "$per_entry" 300))
(c) parse and path check of a generated files.xml (vorn-manifest-bench)
    $BENCH_FILES entries: $small_us us per entry; $((BENCH_FILES * 10)) entries: $large_us us per entry (medians)
    growth per entry ${growth} (linear: about 1; target <= 1.50: $(verdict "$growth" 1.50))
REPORT
