#!/bin/sh
# Starts a local update server with the demo game:
#   1. writes the demo game (scripts/make-demo-game.py) unless it exists,
#   2. publishes it with vorn-publish into the server folder,
#   3. starts `php -S 127.0.0.1:PORT -t SERVER_DIR` in the background.
# Prints the base address (for `setwright LAUNCHER --update-address ...`) and
# writes the PHP process id to PID_FILE; stop the server with
#   kill "$(cat PID_FILE)"
#
# Settings (environment):
#   VORN_BUILD   build folder holding vorn-publish (default: build)
#   DEMO_GAME    demo game folder   (default: $VORN_BUILD/demo-game)
#   DEMO_SERVER  server folder      (default: $VORN_BUILD/demo-server)
#   PORT         port on 127.0.0.1  (default: 8765)
#   PID_FILE     where the PHP process id goes (default: $DEMO_SERVER.pid)
#   DEMO_SELF    a configured launcher to publish as the self entry (optional)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
VORN_BUILD=${VORN_BUILD:-build}
DEMO_GAME=${DEMO_GAME:-$VORN_BUILD/demo-game}
DEMO_SERVER=${DEMO_SERVER:-$VORN_BUILD/demo-server}
PORT=${PORT:-8765}
PID_FILE=${PID_FILE:-$DEMO_SERVER.pid}
DEMO_SELF=${DEMO_SELF:-}

publish=$VORN_BUILD/vorn-publish
if [ ! -x "$publish" ]; then
    echo "demo-server: $publish not found; build it first: ninja -C $VORN_BUILD vorn-publish" >&2
    exit 1
fi
command -v php >/dev/null || { echo "demo-server: php is not installed (package php-cli)" >&2; exit 1; }

if [ ! -d "$DEMO_GAME" ]; then
    python3 "$here/make-demo-game.py" "$DEMO_GAME"
fi

if [ -n "$DEMO_SELF" ]; then
    "$publish" --critical 'bin/*' --once 'config/*.ini' --self "$DEMO_SELF" "$DEMO_GAME" "$DEMO_SERVER"
else
    "$publish" --critical 'bin/*' --once 'config/*.ini' "$DEMO_GAME" "$DEMO_SERVER"
fi

if [ -f "$PID_FILE" ] && kill -0 "$(cat "$PID_FILE")" 2>/dev/null; then
    echo "demo-server: a server from $PID_FILE is still running (pid $(cat "$PID_FILE")); stop it first" >&2
    exit 1
fi
php -S "127.0.0.1:$PORT" -t "$DEMO_SERVER" >"$DEMO_SERVER.log" 2>&1 &
echo $! >"$PID_FILE"

# Wait until it answers (or has died, e.g. because the port is taken).
base="http://127.0.0.1:$PORT/"
tries=0
until curl -fsS -o /dev/null "${base}files.xml" 2>/dev/null; do
    tries=$((tries + 1))
    if ! kill -0 "$(cat "$PID_FILE")" 2>/dev/null || [ $tries -ge 100 ]; then
        echo "demo-server: php -S did not start; see $DEMO_SERVER.log" >&2
        kill "$(cat "$PID_FILE")" 2>/dev/null || true
        rm -f "$PID_FILE"
        exit 1
    fi
    sleep 0.1
done
echo "$base"
