#!/bin/bash
# Start-up of the Windows launcher under Wine beside the Linux launcher, on
# the same virtual display with xcompmgr: the time from process start until
# the skin's backdrop is mapped and drawn (X DAMAGE, bench/tools/first_paint),
# in alternating rounds, medians; and, for what Wine itself costs, the same
# for the window tests' probe (build-win/skin_windows_probe.exe: the same two
# windows with a skin made in memory, no resources, no settings, no pass). Both run against a server whose list has
# nothing to fetch. Wine's server runs for the whole bench (started once, as
# it stays up between programs on a player's desktop), in a prefix of the
# bench's own.
#
#   bash bench/windows-startup.sh     (after scripts/build.sh and scripts/build-windows.sh;
#                                      ROUNDS=9, PORT=8798, VORN_WIN_BUILD=build-win,
#                                      VORN_FIRST_DISPLAY=N for displays from :N)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
VORN_BUILD=$(cd "${VORN_BUILD:-$root/build}" && pwd)
VORN_WIN_BUILD=$(cd "${VORN_WIN_BUILD:-$root/build-win}" && pwd)
ROUNDS=${ROUNDS:-9}
PORT=${PORT:-8798}
base="http://127.0.0.1:$PORT/"
BENCH_DIR=${BENCH_DIR:-$VORN_BUILD/bench-windows-startup}
source "$root/bench/common.sh"

for tool in Xvfb xcompmgr g++ pkg-config php curl wine wineserver; do
    command -v "$tool" >/dev/null || { echo "bench: $tool is missing" >&2; exit 1; }
done
for built in "$VORN_BUILD/vorn-launcher" "$VORN_BUILD/setwright" "$VORN_WIN_BUILD/vorn-launcher.exe"; do
    [ -f "$built" ] || { echo "bench: build $built first" >&2; exit 1; }
done
first_paint="$BENCH_DIR/first-paint"
if [ ! -x "$first_paint" ] || [ "$root/bench/tools/first_paint.cpp" -nt "$first_paint" ]; then
    # shellcheck disable=SC2046 # pkg-config prints several words
    g++ -std=c++20 -O2 -o "$first_paint" "$root/bench/tools/first_paint.cpp" $(pkg-config --cflags --libs x11 xdamage)
fi

# --- Display, compositor, Wine ------------------------------------------------
export WINEPREFIX="$BENCH_DIR/wineprefix" WINEDEBUG=-all HOME="$BENCH_DIR/home"
mkdir -p "$HOME"
pids=""
stop_all() {
    wineserver -k 2>/dev/null || true
    for pid in $pids; do kill "$pid" 2>/dev/null || true; done
    for pid in $pids; do wait "$pid" 2>/dev/null || true; done
    stop_server
}
trap stop_all EXIT
x_pids=""
x_fail() { echo "bench: $*" >&2; exit 1; }
source "$root/tests/windows/x_session.sh"  # x_start_display (VORN_FIRST_DISPLAY, or any free one)
x_start_display "$BENCH_DIR"
pids="$pids $x_pids"
xcompmgr >"$BENCH_DIR/xcompmgr.log" 2>&1 &
pids="$pids $!"
export XDG_RUNTIME_DIR="$BENCH_DIR/runtime" QT_QPA_PLATFORM=xcb
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
wineserver -k 2>/dev/null || true
wineserver -p </dev/null >/dev/null 2>&1 || true
wineboot -u </dev/null >/dev/null 2>&1 || true

# --- A server with a list that has nothing to fetch -----------------------------
server="$BENCH_DIR/server"
mkdir -p "$server"
echo '<files/>' >"$server/files.xml"
start_server "$server"
game="$BENCH_DIR/game"
rm -rf "$game" && mkdir -p "$game"
cp "$VORN_BUILD/vorn-launcher" "$game/vorn-launcher"
cp "$VORN_WIN_BUILD/vorn-launcher.exe" "$game/vorn-launcher.exe"
for launcher in vorn-launcher vorn-launcher.exe; do
    "$VORN_BUILD/setwright" "$game/$launcher" --update-address "$base" --game-path bin/game --skip-shortcut 1 >/dev/null
done

# --- Alternating rounds ----------------------------------------------------------
settle() { sleep 0.5; }  # the display tears the last program's windows down
paint_ms() { awk 'NR == 1 { print $2 }'; }
(cd "$game" && "$first_paint" 1 wine vorn-launcher.exe >/dev/null) || true  # warms the caches
(cd "$game" && "$first_paint" 1 ./vorn-launcher >/dev/null) || true
probe_font="$VORN_BUILD/font/Cambria.ttf"
linux=() windows=() probe=()
for round in $(seq "$ROUNDS"); do
    settle
    linux+=("$(cd "$game" && "$first_paint" 1 ./vorn-launcher | paint_ms)")
    settle
    windows+=("$(cd "$game" && "$first_paint" 1 wine vorn-launcher.exe | paint_ms)")
    settle
    probe+=("$("$first_paint" 1 wine "$VORN_WIN_BUILD/skin_windows_probe.exe" "$probe_font" | paint_ms)")
    echo "round $round: Linux ${linux[-1]} ms, Windows under Wine ${windows[-1]} ms, probe under Wine ${probe[-1]} ms"
done
echo
echo "start to the skin shown (backdrop mapped and drawn), median of $ROUNDS alternating rounds:"
echo "  Linux launcher (Qt)                 $(median "${linux[@]}") ms"
echo "  Windows launcher under Wine (Win32) $(median "${windows[@]}") ms"
echo "  the probe's two windows under Wine  $(median "${probe[@]}") ms"
echo "  vorn-launcher.exe: $(stat -c %s "$VORN_WIN_BUILD/vorn-launcher.exe") bytes"
