#!/bin/bash
# Start-up and memory of the windowed launcher, each against a reference
# measured in the same run:
#   - time from process start until the skin's backdrop and the form window
#     are mapped and the launcher has drawn into them (X DAMAGE), against a bare frameless Qt window of
#     the same size (alternating rounds, medians); goals: backdrop <= 1.5x,
#     form <= 2x;
#   - resident memory after a pass (the launcher alone, and with any child
#     processes) against the least program that shows the same news page in a
#     310 x 330 view of Qt's web engine; goal: launcher <= that + 20 MB. The
#     launcher does not need the web engine: the bench installs
#     qt6-webengine-dev for that reference when it is missing.
# Runs on its own virtual display (Xvfb :40..:60, the first free one) with
# xcompmgr, and stops everything it started, by process id.
#
#   bash bench/startup.sh          (after a build; ROUNDS=7, SETTLE=10 seconds,
#                                   BENCH_DISPLAY=N to use display :N,
#                                   MEMORY_ONLY=1 for the memory part alone)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
VORN_BUILD=$(cd "${VORN_BUILD:-$root/build}" && pwd)
ROUNDS=${ROUNDS:-7}
MEMORY_ONLY=${MEMORY_ONLY:-0}
SETTLE=${SETTLE:-10}
PORT=${PORT:-8797}
base="http://127.0.0.1:$PORT/"
BENCH_DIR=${BENCH_DIR:-$VORN_BUILD/bench-startup}
source "$root/bench/common.sh"

for tool in Xvfb xcompmgr xdpyinfo g++ pkg-config php curl; do
    command -v "$tool" >/dev/null || { echo "bench: $tool is missing" >&2; exit 1; }
done
for built in vorn-launcher setwright; do
    [ -x "$VORN_BUILD/$built" ] || { echo "bench: build $VORN_BUILD/$built first" >&2; exit 1; }
done

# --- The measuring tool and the two references ----------------------------
tools="$root/bench/tools"
build_tool() {  # NAME SOURCE PKG...
    local out="$BENCH_DIR/$1" source="$tools/$2"
    shift 2
    if [ ! -x "$out" ] || [ "$source" -nt "$out" ]; then
        # shellcheck disable=SC2046 # pkg-config prints several words
        g++ -std=c++20 -O2 -fPIC -o "$out" "$source" $(pkg-config --cflags --libs "$@")
    fi
}
build_tool first-paint first_paint.cpp x11 xdamage
build_tool bare-window bare_window.cpp Qt6Widgets
if ! pkg-config --exists Qt6WebEngineWidgets; then
    echo "bench: installing qt6-webengine-dev for the reference web view" >&2
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends qt6-webengine-dev >&2
fi
build_tool web-view web_view.cpp Qt6WebEngineWidgets Qt6Widgets

# --- Display, compositor, private runtime folder ---------------------------
xvfb_pid="" compositor_pid=""
stop_all() {
    for pid in $compositor_pid $xvfb_pid; do kill "$pid" 2>/dev/null || true; done
    for pid in $compositor_pid $xvfb_pid; do wait "$pid" 2>/dev/null || true; done
    stop_server
}
trap stop_all EXIT
if [ -n "${BENCH_DISPLAY:-}" ]; then  # a display number of one's own, e.g. on a shared machine
    n=$BENCH_DISPLAY
    if [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; then echo "bench: display :$n is taken" >&2; exit 1; fi
else
    n=40
    while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do
        n=$((n + 1))
        [ $n -le 60 ] || { echo "bench: no free display in :40..:60" >&2; exit 1; }
    done
fi
Xvfb ":$n" -screen 0 1280x800x24 -noreset -nolisten tcp >"$BENCH_DIR/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=":$n"
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xcompmgr >"$BENCH_DIR/xcompmgr.log" 2>&1 &
compositor_pid=$!
export XDG_RUNTIME_DIR="$BENCH_DIR/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=software QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu
[ "$(id -u)" != 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1  # the reference web view, as root

# --- A server with the news page and a list with nothing to fetch ------------
server="$BENCH_DIR/server"
mkdir -p "$server"
echo '<files/>' >"$server/files.xml"
cp "$root/server/news.html" "$server/news.html"
start_server "$server"
game="$BENCH_DIR/game"
rm -rf "$game" && mkdir -p "$game"
cp "$VORN_BUILD/vorn-launcher" "$game/vorn-launcher"
"$VORN_BUILD/setwright" "$game/vorn-launcher" --update-address "$base" --news-address "${base}news.html" \
    --game-path bin/game --skip-shortcut 1 >/dev/null

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# --- Start-up: alternating rounds ------------------------------------------
if [ "$MEMORY_ONLY" = 1 ]; then ROUNDS=0; fi
bare=0 backdrop=0 form=0 width=0 height=0
if [ "$ROUNDS" -gt 0 ]; then
(cd "$game" && "$BENCH_DIR/first-paint" 2 ./vorn-launcher) >"$BENCH_DIR/size.out"  # warms the caches, tells the size
read -r _ _ width height <"$BENCH_DIR/size.out"
: >"$BENCH_DIR/bare.ms" && : >"$BENCH_DIR/backdrop.ms" && : >"$BENCH_DIR/form.ms"
# Each run starts once the display has settled from the one before: the X
# server and the compositor still tear the last program's windows down for a
# moment after it ended, and that would fall on whichever program comes next.
settle() { sleep 0.3; }
for round in $(seq "$ROUNDS"); do
    settle
    "$BENCH_DIR/first-paint" 1 "$BENCH_DIR/bare-window" "$width" "$height" | awk '{ print $2 }' >>"$BENCH_DIR/bare.ms"
    settle
    (cd "$game" && "$BENCH_DIR/first-paint" 2 ./vorn-launcher) >"$BENCH_DIR/round.out"
    awk 'NR == 1 { print $2 }' "$BENCH_DIR/round.out" >>"$BENCH_DIR/backdrop.ms"
    awk 'NR == 2 { print $2 }' "$BENCH_DIR/round.out" >>"$BENCH_DIR/form.ms"
    echo "round $round: bare $(tail -1 "$BENCH_DIR/bare.ms") ms, backdrop $(tail -1 "$BENCH_DIR/backdrop.ms") ms, form $(tail -1 "$BENCH_DIR/form.ms") ms"
done
bare=$(median <"$BENCH_DIR/bare.ms")
backdrop=$(median <"$BENCH_DIR/backdrop.ms")
form=$(median <"$BENCH_DIR/form.ms")
fi

# --- Memory after a pass, side by side -------------------------------------
tree_kb() {  # PID: resident KiB of the process and of all its descendants
    ps -e -o pid=,ppid=,rss= | awk -v top="$1" '
        { parent[$1] = $2; rss[$1] = $3 }
        END { for (p in rss) { q = p; while (q != "" && q != top && q != 1 && q != 0) q = parent[q]; if (q == top) sum += rss[p] }
              print sum + 0 }'
}
own_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
run_and_weigh() {  # NAME DIR PROGRAM [ARGS...]: NAME_own, NAME_tree after SETTLE seconds
    local name=$1 dir=$2
    shift 2
    (cd "$dir" && exec "$@") >"$BENCH_DIR/$name.log" 2>&1 &
    local pid=$!
    sleep "$SETTLE"
    printf -v "${name}_own" '%s' "$(own_kb "$pid")"
    printf -v "${name}_tree" '%s' "$(tree_kb "$pid")"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}
run_and_weigh launcher "$game" ./vorn-launcher
run_and_weigh webview "$BENCH_DIR" "$BENCH_DIR/web-view" "${base}news.html"

mb() { awk -v k="$1" 'BEGIN { printf "%.0f MB", k / 1024 }'; }
echo
if [ "$ROUNDS" -gt 0 ]; then
echo "start-up to pixels, median of $ROUNDS alternating rounds (window ${width}x${height}):"
echo "  bare frameless Qt window   $bare ms"
echo "  launcher backdrop          $backdrop ms  ($(ratio "$backdrop" "$bare")x, goal 1.5x: $(verdict "$(ratio "$backdrop" "$bare")" 1.5))"
echo "  launcher form              $form ms  ($(ratio "$form" "$bare")x, goal 2x: $(verdict "$(ratio "$form" "$bare")" 2))"
fi
echo "resident memory ${SETTLE}s after start (the pass has ended, the news page shows):"
echo "  launcher          $(mb "$launcher_own") alone, $(mb "$launcher_tree") with its child processes"
echo "  310x330 web view  $(mb "$webview_own") alone, $(mb "$webview_tree") with its web engine helpers"
echo "  launcher - web view: $(mb $((launcher_own - webview_own))) (goal: at most 20 MB: $(verdict "$(( (launcher_own - webview_own) / 1024 ))" 20))"
