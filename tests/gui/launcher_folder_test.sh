#!/bin/sh
# The windowed Linux launcher on a virtual X display: started from another
# working folder it brings its own folder up to date, and a second start in
# that folder shows "Already running", ends with status 6 and leaves the
# running launcher alone.
#
#   sh tests/gui/launcher_folder_test.sh BUILD_DIR
#
# Its server listens on a port from VORN_WINDOW_PORTS (default 19250-19299).
set -eu
build=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/vorn-window-folder-XXXXXX")
x_pids="" pids=""
# shellcheck source=../windows/x_session.sh
. "$here/../windows/x_session.sh"
. "$here/../windows/ports.sh"
cleanup() {
    for p in $pids; do kill "$p" 2>/dev/null || true; done
    for p in $x_pids; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT INT TERM
fail() {
    echo "FAILED: $*" >&2
    for f in "$work"/*.out; do [ -f "$f" ] && { echo "--- $f:" >&2; cat "$f" >&2; }; done
    exit 1
}
for tool in Xvfb xdpyinfo xdotool php; do command -v "$tool" >/dev/null || fail "$tool is missing"; done
export XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb
mkdir -m 700 "$XDG_RUNTIME_DIR"
x_start_display "$work"

game="$work/game" elsewhere="$work/elsewhere"
mkdir -p "$work/source/bin" "$work/site" "$game" "$elsewhere"
printf '#!/bin/sh\necho game\n' > "$work/source/bin/game"
printf 'hello\n' > "$work/source/readme.txt"
port=$(free_port "${VORN_WINDOW_PORTS:-19250-19299}")
php -S "127.0.0.1:$port" -t "$work/site" > "$work/php.log" 2>&1 &
pids="$pids $!"
wait_for_port "$port" || fail "no server on port $port"
cp "$build/vorn-launcher" "$game/vorn-launcher"
"$build/setwright" "$game/vorn-launcher" --update-address "http://127.0.0.1:$port/" --game-path bin/game \
    --skip-shortcut 1 > /dev/null || fail "setwright"
"$build/vorn-publish" --self "$game/vorn-launcher" "$work/source" "$work/site" > "$work/publish.out" 2>&1 ||
    fail "vorn-publish"

(cd "$elsewhere" && exec "$game/vorn-launcher") > "$work/first.out" 2>&1 < /dev/null &
first=$!
pids="$pids $first"
x_wait_until 120 test -f "$game/bin/data.dat" || fail "the first launcher brought its folder up to date"
cmp -s "$work/source/readme.txt" "$game/readme.txt" || fail "readme.txt was not installed in the game folder"
[ -z "$(ls -A "$elsewhere")" ] || fail "files in the working folder: $(ls -A "$elsewhere")"

(cd "$elsewhere" && exec "$game/vorn-launcher") > "$work/second.out" 2>&1 < /dev/null &
second=$!
pids="$pids $second"
box=$(x_windows_named "Already running" 60) || fail "no box for the second start"
for id in $box; do xwininfo -id "$id" 2>/dev/null | grep -q "Map State: IsViewable" && { xdotool windowfocus "$id"; xdotool key Return; break; }; done
x_wait_status "$second" 30 || fail "the second start stays after its box"
[ "$x_status" -eq 6 ] || fail "the second start ended with $x_status"
kill -0 "$first" 2>/dev/null || fail "the first launcher has gone"
echo "Windowed launcher in its own folder: all steps passed"
