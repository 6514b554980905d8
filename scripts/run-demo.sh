#!/bin/sh
# Installs what is missing, builds, starts the demo update server on
# 127.0.0.1 and runs a freshly configured launcher in an empty game folder.
# With a display (DISPLAY or WAYLAND_DISPLAY set) it opens the windowed
# launcher; without one it runs the same update pass in the terminal.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
sh scripts/install-deps.sh
sh scripts/build.sh --programs  # what the demo runs; no test suites
VORN_BUILD=$root/${VORN_BUILD:-build}
PORT=${PORT:-8765}
demo=$VORN_BUILD/demo
game=$demo/game-folder
mkdir -p "$demo"

# Stop a demo server left over from an earlier run (only ours, by its pid file).
if [ -f "$demo/server.pid" ]; then
    kill "$(cat "$demo/server.pid")" 2>/dev/null || true
    rm -f "$demo/server.pid"
fi
VORN_BUILD=$VORN_BUILD DEMO_GAME=$demo/game-source DEMO_SERVER=$demo/server PID_FILE=$demo/server.pid PORT=$PORT \
    sh scripts/demo-server.sh
cp server/news.html "$demo/server/news.html"  # the demo's news page
trap 'kill "$(cat "$demo/server.pid")" 2>/dev/null; rm -f "$demo/server.pid"' EXIT INT TERM

# A fresh, empty game folder with a configured copy of the launcher.
rm -rf "$game"
mkdir -p "$game"
cp "$VORN_BUILD/vorn-launcher" "$game/vorn-launcher"
"$VORN_BUILD/setwright" "$game/vorn-launcher" \
    --news-address "http://127.0.0.1:$PORT/news.html" \
    --update-address "http://127.0.0.1:$PORT/" \
    --shortcut-name "VORN" --skip-shortcut 1 --spare-flag 0 --game-path "bin/game"
cd "$game"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
        XDG_RUNTIME_DIR=$(mktemp -d)
        export XDG_RUNTIME_DIR
    fi
    ./vorn-launcher
else
    echo "No display: running the update pass in the terminal (vorn-launcher --headless)."
    ./vorn-launcher --headless
fi
