#!/bin/sh
# The Windows launcher's news panel under Wine on an X server with a
# compositor: the page (served by php -S) shows in the panel with its
# heading's and its own background colours, also with a style sheet that
# imports itself; a click on its web link reaches the player's browser
# (Wine hands it to xdg-open: a recorder on PATH stands for it), a click on
# its file: link opens nothing, and the window keeps running. Prints the
# time from the skin shown to the page shown.
#
#   sh tests/windows/news_panel_test.sh LAUNCHER.EXE HOST_BUILD_DIR SOURCE_DIR
set -eu
exe=$1 tools=$2 src=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/vorn-news-panel-XXXXXX")
game="$work/game"
launcher_pid="" server_pid=""
cleanup() {
    for p in $launcher_pid $server_pid; do kill "$p" 2>/dev/null || true; done
    x_session_stop
    rm -rf "$work"
}
trap cleanup EXIT INT TERM
. "$src/tests/windows/x_session.sh"
fail() {
    [ -z "${VORN_WINDOW_SHOTS:-}" ] || x_screenshot "$VORN_WINDOW_SHOTS/news-failed.png" 2>/dev/null || true
    [ -f "$work/launcher.out" ] && { echo "--- launcher output:" >&2; cat "$work/launcher.out" >&2; }
    x_fail "$*"
}

# --- the page, an empty game, their server, the browser's stand-in ----------
mkdir -p "$work/source" "$work/site" "$game" "$work/bin"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat >"$work/site/news.html" <<PAGE
<!DOCTYPE html><html><head><link rel="stylesheet" href="self.css"></head>
<body style="margin:0;background:#102030">
<h1 style="margin:0;height:60px;color:#ffffff">News</h1>
<a href="http://127.0.0.1:$port/more.html" style="display:block;height:40px;color:#ffff00">more</a>
<a href="file:///C:/windows/win.ini" style="display:block;height:40px;color:#ffff00">file</a>
</body></html>
PAGE
printf '@import url(self.css);\nh1 { background: #00ff00 }\n' >"$work/site/self.css"
printf '#!/bin/sh\necho "$@" >>"%s"\n' "$work/opened" >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH"
"$tools/vorn-publish" "$work/source" "$work/site" >"$work/publish.log" 2>&1 || fail "vorn-publish: $(cat "$work/publish.log")"
cp "$exe" "$game/vorn-launcher.exe"
"$tools/setwright" "$game/vorn-launcher.exe" --update-address "http://127.0.0.1:$port/" \
    --news-address "http://127.0.0.1:$port/news.html" --skip-shortcut 1 >/dev/null || fail "setwright"
php -S "127.0.0.1:$port" -t "$work/site" >"$work/php.log" 2>&1 &
server_pid=$!
x_wait_until 10 python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null ||
    fail "no server on port $port"

x_session_start
(cd "$game" && exec wine vorn-launcher.exe) >"$work/launcher.out" 2>&1 </dev/null &
launcher_pid=$!
ids=$(x_windows_named VORN 90 2) || true
[ "$(echo "$ids" | grep -c .)" -eq 2 ] || fail "the launcher's windows did not come"
shown=$(date +%s%N)
set -- $(x_geometry "$(echo "$ids" | head -1)")
# The news panel: Panel1 of the form, 310 x 330 at 60,98.
px=$(($1 + 60)) py=$(($2 + 98))
x_wait_pixel $((px + 250)) $((py + 30)) "0 255 0" 60 || fail "the heading's colour is not in the panel"
paged=$(date +%s%N)
x_wait_pixel $((px + 250)) $((py + 250)) "16 32 48" 10 || fail "the page's background is not in the panel"
echo "news panel: the page showed $(((paged - shown) / 1000000)) ms after the skin"
[ -z "${VORN_WINDOW_SHOTS:-}" ] || { mkdir -p "$VORN_WINDOW_SHOTS" && cp "$work/screen.png" "$VORN_WINDOW_SHOTS/news-panel.png"; }

# The web link reaches the browser; the file: link opens nothing.
xdotool mousemove $((px + 20)) $((py + 80)) click 1
x_wait_until 30 grep -q "127.0.0.1:$port/more.html" "$work/opened" 2>/dev/null || fail "the web link did not reach the browser"
xdotool mousemove $((px + 20)) $((py + 120)) click 1
sleep 3
if grep -qi "win.ini\|file:" "$work/opened"; then fail "the file: link was opened: $(cat "$work/opened")"; fi
kill -0 "$launcher_pid" 2>/dev/null || fail "the launcher ended"
echo "news panel: ok"
