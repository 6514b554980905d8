#!/bin/sh
# Takes screenshots of the windowed launcher on a virtual display:
#   1. starts Xvfb on a free display and xcompmgr (for the skin's per-pixel
#      alpha; the desktop it draws behind the windows is plain grey, which
#      shows through the skin's transparent parts);
#   2. starts the demo update server (scripts/demo-server.sh) in a private
#      folder and configures a copy of the launcher for it;
#   3. runs the launcher in an empty game folder and saves the whole screen:
#      OUT_early.png shortly after the window appears (the pass at work) and
#      OUT (default $VORN_BUILD/screenshot.png) once the pass has had time to end.
# Everything it started is stopped again, by process id.
#
# Settings (environment):
#   VORN_BUILD  build folder with vorn-launcher, setwright, vorn-publish (default: build)
#   OUT         the final screenshot (default: $VORN_BUILD/screenshot.png)
#   PORT        demo server port on 127.0.0.1 (default: 8790)
#   SETTLE      seconds between the window appearing and the final shot (default: 12)
#   FIRST_DISPLAY  the first X display number tried (default: 90)
#   UPDATE_ADDRESS  the launcher's update address instead of the demo server's, to
#               see a failure: e.g. http://127.0.0.1:1/ (no server) or
#               WRONG/ (the demo server's address followed by WRONG/: a 404)
#   WINDOWS_EXE the Windows launcher (build-win/vorn-launcher.exe) to show instead,
#               under Wine (in WINEPREFIX, default a prefix of this run's own),
#               so that both systems' windows can be set side by side
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
VORN_BUILD=$(cd "${VORN_BUILD:-$root/build}" && pwd)
OUT=${OUT:-$VORN_BUILD/screenshot.png}
PORT=${PORT:-8790}
SETTLE=${SETTLE:-12}

for tool in Xvfb xcompmgr xwininfo xdpyinfo import php curl; do
    command -v "$tool" >/dev/null || { echo "screenshot: $tool is missing" >&2; exit 1; }
done
for built in vorn-launcher setwright vorn-publish; do
    [ -x "$VORN_BUILD/$built" ] || { echo "screenshot: build $VORN_BUILD/$built first" >&2; exit 1; }
done

work=$(mktemp -d /tmp/vorn-screenshot.XXXXXX)
xvfb_pid="" compositor_pid="" launcher_pid=""
cleanup() {
    for pid in $launcher_pid $compositor_pid $xvfb_pid; do
        kill "$pid" 2>/dev/null || true
    done
    if [ -f "$work/server.pid" ]; then
        kill "$(cat "$work/server.pid")" 2>/dev/null || true
    fi
    for pid in $launcher_pid $compositor_pid $xvfb_pid; do
        wait "$pid" 2>/dev/null || true
    done
    # A prefix of this run's own: its Wine server goes with it.
    [ "${WINEPREFIX:-}" != "$work/wine" ] || wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

# --- A virtual display with a compositor -----------------------------------
n=${FIRST_DISPLAY:-90}  # the first display number to try
while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do
    n=$((n + 1))
done
display=":$n"
Xvfb "$display" -screen 0 1280x800x24 -noreset -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
tries=0
until xdpyinfo -display "$display" >/dev/null 2>&1; do
    tries=$((tries + 1))
    [ $tries -lt 100 ] || { echo "screenshot: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
    sleep 0.1
done
export DISPLAY="$display"
xcompmgr >"$work/xcompmgr.log" 2>&1 &
compositor_pid=$!

# --- The demo update server ---------------------------------------------------
base=$(VORN_BUILD=$VORN_BUILD DEMO_GAME=$work/game-source DEMO_SERVER=$work/server \
    PID_FILE=$work/server.pid PORT=$PORT sh "$root/scripts/demo-server.sh" | tail -n 1)
if [ ! -f "$work/server/news.html" ]; then
    cat >"$work/server/news.html" <<'EOF'
<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>VORN news</title>
<style>
 body { margin: 0; padding: 14px; background: #15110d; color: #cfc3a6; font: 13px/1.45 serif; }
 h1 { font-size: 17px; color: #e8c67a; margin: 0 0 8px; letter-spacing: 1px; }
 h2 { font-size: 14px; color: #d9a95b; margin: 14px 0 4px; }
 .date { color: #8a8885; font-size: 11px; }
 a { color: #e8c67a; }
</style></head>
<body>
<h1>News of the realm</h1>
<h2>Winter festival</h2><div class="date">16 December</div>
<p>The lanterns of the harbour are lit again: join the festival in the old town and claim your frost rune.</p>
<h2>Server maintenance</h2><div class="date">12 December</div>
<p>The guild halls were rebuilt. Please let the launcher finish its update before you play.</p>
<p><a href="https://vorn.example.com/">Read more on our web site</a></p>
</body></html>
EOF
fi

# --- A configured launcher in an empty game folder ---------------------------
game=$work/game
mkdir -p "$game"
runner=""
if [ -n "${WINDOWS_EXE:-}" ]; then
    command -v wine >/dev/null || { echo "screenshot: wine is missing" >&2; exit 1; }
    cp "$WINDOWS_EXE" "$game/vorn-launcher"
    runner=wine
    export WINEPREFIX="${WINEPREFIX:-$work/wine}" WINEDEBUG=${WINEDEBUG:--all}
else
    cp "$VORN_BUILD/vorn-launcher" "$game/vorn-launcher"
fi
case "${UPDATE_ADDRESS:-}" in
    "") update_address=$base ;;
    *://*) update_address=$UPDATE_ADDRESS ;;
    *) update_address=$base$UPDATE_ADDRESS ;;
esac
"$VORN_BUILD/setwright" "$game/vorn-launcher" \
    --news-address "${base}news.html" --update-address "$update_address" \
    --shortcut-name "VORN" --skip-shortcut 1 --spare-flag 0 --game-path "bin/game" >/dev/null

export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export HOME="$work/home"
mkdir -p "$HOME"
(cd "$game" && exec $runner ./vorn-launcher) >"$work/launcher.log" 2>&1 &
launcher_pid=$!

# Both skin windows are up once two windows named "VORN" are viewable.
viewable_windows() {
    xwininfo -root -tree 2>/dev/null | awk '/"VORN"/ { print $1 }' | while read -r id; do
        xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && echo "$id"
    done | wc -l
}
tries=0
until [ "$(viewable_windows)" -ge 2 ]; do
    tries=$((tries + 1))
    if [ $tries -ge 300 ] || ! kill -0 "$launcher_pid" 2>/dev/null; then
        echo "screenshot: the launcher windows did not appear" >&2
        cat "$work/launcher.log" >&2
        exit 1
    fi
    sleep 0.1
done

sleep 0.5
import -window root "${OUT%.png}_early.png"
sleep "$SETTLE"
import -window root "$OUT"
echo "screenshot: ${OUT%.png}_early.png and $OUT"
if [ -s "$work/launcher.log" ]; then
    echo "--- launcher output ---"
    cat "$work/launcher.log"
fi
