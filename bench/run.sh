#!/bin/bash
# Benchmarks the launcher's update pass against standard tools on this machine.
#
#   VORN_BUILD=build BENCH_MB=500 bench/run.sh
#
# Generates a game corpus (bench/make-corpus.py), publishes it with
# vorn-publish, serves it with `php -S 127.0.0.1:PORT`, and measures:
#   (a) a fresh `vorn-launcher --headless` install into an empty folder, with
#       its unpack workers on every core and pinned to one
#       (VORN_WORKERS=1), against the same work by standard tools
#       (curl | bzip2 -dc > file; md5sum file, one object after another) and
#       against a plain `bzip2 -dc` of all objects to /dev/null (one core's
#       unpacking limit);
#   (b) `vorn-launcher --headless --full-check` of the installed folder,
#       against md5sum of the same files in two processes (xargs -P2);
#   (c) the launcher's peak memory (maximum resident set size) for a second,
#       smaller corpus with files of at most 5 MiB, to show that memory does
#       not grow with file or corpus size, each against the idle launcher of
#       its corpus (a pass checked to find every file current and to fetch
#       nothing but files.xml).
# All runs read warm files (page cache); the figures compare processing, not
# the disk.
#
# Settings (environment):
#   VORN_BUILD    build folder with vorn-publish, vorn-launcher, setwright (default: build)
#   BENCH_MB      corpus size in MiB (default: 500)
#   BENCH_MEM_MB  size of the second corpus for (c) (default: BENCH_MB / 5, at least 20)
#   BENCH_DIR     work folder; corpora are kept there for later runs (default: $VORN_BUILD/bench)
#   BENCH_REPEAT  rounds; each runs every measure once, the launcher beside its
#                 references; medians are reported (default: 3)
#   PORT          port of the PHP server on 127.0.0.1 (default: 8799)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
VORN_BUILD=$(cd "${VORN_BUILD:-build}" && pwd)
BENCH_MB=${BENCH_MB:-500}
BENCH_MEM_MB=${BENCH_MEM_MB:-$((BENCH_MB / 5 > 20 ? BENCH_MB / 5 : 20))}
BENCH_DIR=${BENCH_DIR:-$VORN_BUILD/bench}
BENCH_REPEAT=${BENCH_REPEAT:-3}
PORT=${PORT:-8799}
base="http://127.0.0.1:$PORT/"

for program in vorn-publish vorn-launcher setwright; do
    [ -x "$VORN_BUILD/$program" ] || { echo "bench: $VORN_BUILD/$program is missing; build it first" >&2; exit 1; }
done
for command in php curl bzip2 md5sum python3 xargs; do
    command -v "$command" >/dev/null || { echo "bench: $command is not installed" >&2; exit 1; }
done
# shellcheck source=bench/common.sh
. "$here/common.sh"

corpus_for() {  # MB MAX_FILE_MB -> prints the corpus folder, creating it once
    local dir="$BENCH_DIR/corpus-${1}m-max${2}m"
    [ -d "$dir" ] || python3 "$here/make-corpus.py" --mb "$1" --max-file-mb "$2" "$dir" >&2
    echo "$dir"
}

publish() {  # NAME CORPUS SERVER_DIR
    rm -rf "$3"
    measure "$1" "$VORN_BUILD/vorn-publish" "$2" "$3" >/dev/null
    # The references here unpack bzip2, so the launcher is given the list as a
    # launcher from before zstd objects reads it (bench/zstd-install.sh
    # measures the zstd objects).
    sed -i -E 's/ zsize="[0-9]+" zhash="[0-9a-f]+"//' "$3/files.xml"
    ! grep -q ' zsize=' "$3/files.xml" || { echo "bench: the zstd attributes are still in the list" >&2; exit 1; }
}

fresh_launcher_folder() {  # DIR
    rm -rf "$1"
    mkdir -p "$1"
    cp "$VORN_BUILD/vorn-launcher" "$1/"
    "$VORN_BUILD/setwright" "$1/vorn-launcher" --update-address "$base" --game-path game --skip-shortcut 1
}

installed_files() {  # prints the game files of an installed folder, NUL-separated
    (cd "$1" && find . -type f ! -path ./vorn-launcher ! -path ./data.dat -printf '%P\0')
}

mib() { awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }'; }

# --- the main corpus ---------------------------------------------------------
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
corpus=$(corpus_for "$BENCH_MB" 50)
server="$BENCH_DIR/server-$BENCH_MB"
echo "bench: publishing $corpus" >&2
publish publish "$corpus" "$server"
files=$(find "$corpus" -type f | wc -l)
corpus_bytes=$(du -sb "$corpus" | cut -f1)
object_bytes=$(find "$server" -name '*.bz2' -printf '%s\n' | awk '{ s += $1 } END { print s }')
start_server "$server"

# Every measure runs once in each of BENCH_REPEAT rounds, the launcher beside
# the standard tools it is compared with (A B A B ...), so that load from
# elsewhere hits both alike. Each ratio is the median of its per-round ratios;
# each time and peak memory the median of its rounds.
install="$BENCH_DIR/install-launcher"
find "$server" -name '*.bz2' -print0 >"$BENCH_DIR/objects.nul"
python3 "$here/manifest-list.py" "$server/files.xml" >"$BENCH_DIR/objects.list"
for round in $(seq "$BENCH_REPEAT"); do
    echo "bench: round $round of $BENCH_REPEAT: (a) launcher install, curl | bzip2 -dc, bzip2 -dc; (b) full check, md5sum" >&2
    fresh_launcher_folder "$install"
    measure launcher_install env -C "$install" ./vorn-launcher --headless >/dev/null 2>"$BENCH_DIR/launcher-install.log" ||
        { echo "bench: the launcher's install failed; see $BENCH_DIR/launcher-install.log" >&2; exit 1; }
    record launcher_install
    rm -rf "$BENCH_DIR/install-standard"
    measure standard "$here/standard-install.sh" "$base" "$BENCH_DIR/objects.list" "$BENCH_DIR/install-standard"
    record standard
    # The idle baseline of (c): a pass over the install just made.
    mark_requests
    measure launcher_idle env -C "$install" ./vorn-launcher --headless >"$BENCH_DIR/launcher-idle.log" 2>&1
    check_noop "$BENCH_DIR/launcher-idle.log"
    record launcher_idle
    fresh_launcher_folder "$install-1"
    measure launcher_install1 env -C "$install-1" VORN_WORKERS=1 ./vorn-launcher --headless >/dev/null 2>"$BENCH_DIR/launcher-install1.log" ||
        { echo "bench: the one-worker install failed; see $BENCH_DIR/launcher-install1.log" >&2; exit 1; }
    record launcher_install1
    rm -rf "$install-1"
    measure unpack bash -c 'xargs -0 bzip2 -dc <"$1" >/dev/null' _ "$BENCH_DIR/objects.nul"
    record unpack
    measure launcher_check env -C "$install" ./vorn-launcher --headless --full-check >/dev/null 2>"$BENCH_DIR/launcher-check.log" ||
        { echo "bench: the launcher's full check failed; see $BENCH_DIR/launcher-check.log" >&2; exit 1; }
    record launcher_check
    installed_files "$install" >"$BENCH_DIR/installed.nul"
    measure md5 bash -c 'cd "$1" && xargs -0 -P2 -n 64 md5sum <"$2" >"$3"' _ \
        "$install" "$BENCH_DIR/installed.nul" "$BENCH_DIR/install-launcher.md5"
    record md5

    # Both installs must hold the same bytes.
    if ! diff <(sort -k2 "$BENCH_DIR/install-launcher.md5") <(sort -k2 "$BENCH_DIR/install-standard.md5") >/dev/null; then
        echo "bench: the launcher's install differs from the standard tools' install" >&2
        exit 1
    fi
done
install_vs_standard=$(paired_ratio launcher_install standard)
install_vs_unpack=$(paired_ratio launcher_install unpack)
install1_vs_unpack=$(paired_ratio launcher_install1 unpack)
check_vs_md5=$(paired_ratio launcher_check md5)
for name in launcher_install standard launcher_idle launcher_install1 unpack launcher_check md5; do
    summarise "$name"
done
stop_server

# --- (c) a second corpus for the memory comparison -----------------------------
echo "bench: (c) second corpus of $BENCH_MEM_MB MiB, files up to 5 MiB" >&2
small_corpus=$(corpus_for "$BENCH_MEM_MB" 5)
small_server="$BENCH_DIR/server-$BENCH_MEM_MB-small"
publish small_publish "$small_corpus" "$small_server"
start_server "$small_server"
small_install="$BENCH_DIR/install-small"
fresh_launcher_folder "$small_install"
for round in $(seq "$BENCH_REPEAT"); do
    echo "bench: (c) round $round of $BENCH_REPEAT: install, idle pass, full check" >&2
    fresh_launcher_folder "$small_install"
    measure small_install env -C "$small_install" ./vorn-launcher --headless >/dev/null 2>&1
    record small_install
    mark_requests
    measure small_idle env -C "$small_install" ./vorn-launcher --headless >"$BENCH_DIR/small-idle.log" 2>&1
    check_noop "$BENCH_DIR/small-idle.log"
    record small_idle
    measure small_check env -C "$small_install" ./vorn-launcher --headless --full-check >/dev/null 2>&1
    record small_check
done
for name in small_install small_idle small_check; do summarise "$name"; done
stop_server

largest=$(find "$corpus" -type f -printf '%s\n' | sort -n | tail -1)
above_idle_kb=$((launcher_install_kb - launcher_idle_kb))
unpackers=$(( $(nproc) < 8 ? $(nproc) : 8 ))  # the launcher's own choice: a worker per core, up to 8
small_above_idle_kb=$((small_install_kb - small_idle_kb))
cat <<REPORT

VORN launcher benchmark ($(nproc) cores, warm page cache; load before: $load_before)
times and peak memory: median of $BENCH_REPEAT rounds; ratios: median of the $BENCH_REPEAT per-round ratios,
each command beside its reference in the same round
corpus: $files files, $(mib $((corpus_bytes / 1024))), largest $(mib $((largest / 1024))); objects $(mib $((object_bytes / 1024)))
publish (vorn-publish, all cores, one run): ${publish_s} s, peak memory $(mib "$publish_kb")

(a) fresh install
    vorn-launcher --headless, $unpackers workers   ${launcher_install_s} s
    the same, VORN_WORKERS=1      ${launcher_install1_s} s
    curl | bzip2 -dc > file; md5sum      ${standard_s} s    ratio $install_vs_standard (target <= 1.00: $(verdict "$install_vs_standard" 1.00))
    bzip2 -dc of all objects (1 core)    ${unpack_s} s    ratio $install_vs_unpack (target <= 0.65: $(verdict "$install_vs_unpack" 0.65); stretch 0.55: $(verdict "$install_vs_unpack" 0.55))
                                                 one worker: ratio $install1_vs_unpack (target <= 1.20: $(verdict "$install1_vs_unpack" 1.20))
(b) full check
    vorn-launcher --headless --full-check ${launcher_check_s} s
    md5sum, xargs -P2                    ${md5_s} s    ratio $check_vs_md5 (target <= 1.00: $(verdict "$check_vs_md5" 1.00))
(c) launcher peak memory (maximum resident set size)
    idle (a pass checked to fetch nothing), $BENCH_MB MiB corpus: $(mib "$launcher_idle_kb"); $BENCH_MEM_MB MiB corpus: $(mib "$small_idle_kb")
    install,    $BENCH_MB MiB corpus, files up to 50 MiB: $(mib "$launcher_install_kb"), $(mib "$above_idle_kb") above its idle (target <= 64 MiB: $(verdict "$above_idle_kb" 65536))
    install,    $BENCH_MEM_MB MiB corpus, files up to 5 MiB:  $(mib "$small_install_kb"), $(mib "$small_above_idle_kb") above its idle
    full check, $BENCH_MB MiB corpus: $(mib "$launcher_check_kb")
    full check, $BENCH_MEM_MB MiB corpus:  $(mib "$small_check_kb")
REPORT
