#!/bin/sh
# The Windows launcher's window under Wine on an X server with a compositor,
# against a game published by the Linux vorn-publish and served by php -S:
#   1. a first start maps both windows centred at 980 x 600 with transparent
#      corners, installs the game, writes the desktop shortcut the settings
#      ask for, and a drag on the status label moves both windows; Full check
#      runs another pass; Start runs the game from the game folder, without
#      arguments, and ends the launcher with status 0;
#   2. a second start of the now current game shows no box, and its pixels
#      match the Linux launcher's on the same display outside the texts, the
#      news panel and the animated Start button; a start beside it says so in
#      a box and ends with 6; Close ends it with 0;
#   3. against a server that is down, the launcher shows a box, and after it
#      the window stays; Close ends it with 0.
# Screenshots of each state are kept in $VORN_WINDOW_SHOTS when it is set.
#
#   sh tests/windows/launcher_window_test.sh LAUNCHER.EXE FAKE_GAME.EXE HOST_BUILD_DIR SOURCE_DIR
set -eu
exe=$1 fake_game=$2 tools=$3 src=$4
work=$(mktemp -d "${TMPDIR:-/tmp}/vorn-launcher-window-XXXXXX")
game="$work/game folder ü"
launcher_pid="" linux_pid="" server_pid=""
cleanup() {
    for p in $launcher_pid $linux_pid $server_pid; do kill "$p" 2>/dev/null || true; done
    x_session_stop
    rm -rf "$work"
}
trap cleanup EXIT INT TERM
. "$src/tests/windows/x_session.sh"

fail() {
    [ -z "${VORN_WINDOW_SHOTS:-}" ] || x_screenshot "$VORN_WINDOW_SHOTS/failed.png" 2>/dev/null || true
    [ -f "$work/launcher.out" ] && { echo "--- launcher output:" >&2; cat "$work/launcher.out" >&2; }
    x_fail "$*"
}
shot() {  # NAME: the screen now, kept where asked
    x_screenshot "$work/$1.png"
    [ -z "${VORN_WINDOW_SHOTS:-}" ] || { mkdir -p "$VORN_WINDOW_SHOTS" && cp "$work/$1.png" "$VORN_WINDOW_SHOTS/"; }
}
start_launcher() {  # the Windows launcher in the game folder, in the background
    (cd "$game" && exec wine vorn-launcher.exe) >"$work/launcher.out" 2>&1 </dev/null &
    launcher_pid=$!
}
# The two windows named VORN, both at the same place: sets $x $y.
both_windows() {
    ids=$(x_windows_named VORN 90 2) || true
    [ -n "$ids" ] || fail "$1: no window named VORN"
    [ "$(echo "$ids" | wc -l)" -eq 2 ] || fail "$1: expected two windows named VORN, got $(echo "$ids" | wc -l)"
    g1=$(x_geometry "$(echo "$ids" | head -1)") g2=$(x_geometry "$(echo "$ids" | tail -1)")
    [ "$g1" = "$g2" ] || fail "$1: the windows are apart: $g1 and $g2"
    set -- $g1
    x=$1 y=$2
    [ "$3 $4" = "980 600" ] || fail "window of $3 x $4, not 980 x 600"
}
# Visible named windows other than the launcher's two (message boxes).
other_windows() {
    for id in $(xdotool search --onlyvisible --name . 2>/dev/null); do
        name=$(xdotool getwindowname "$id" 2>/dev/null || true)
        [ "$name" = VORN ] || [ -z "$name" ] || echo "$id $name"
    done
}
# A pass has ended once the total bar is full (its right end shows the bar's
# own pixels, which no peak covers then), and a moment later its buttons.
bar_end=$(convert "$tools/skin/form/total_progress_bar.png" \
    -format "%[fx:int(255*p{470,11}.r+0.5)] %[fx:int(255*p{470,11}.g+0.5)] %[fx:int(255*p{470,11}.b+0.5)]" info:)
pass_ended() {
    x_wait_pixel $((x + 236 + 470)) $((y + 477 + 11)) "$bar_end" 60 || fail "$1: the pass did not end"
    sleep 1
}
no_boxes() { [ -z "$(other_windows)" ]; }
requests_for_list() { grep -c 'GET /files.xml' "$work/php.log" || true; }
installed() {
    [ -f "$game/bin/data.dat" ] || return 1  # beside the game program
    (cd "$work/source" && find . -type f | while read -r f; do cmp -s "$f" "$game/$f" || echo "$f"; done) |
        grep -q . && return 1
    return 0
}

# --- the game and its server ---------------------------------------------------
mkdir -p "$work/source/bin" "$work/source/data" "$work/site" "$game"
cp "$fake_game" "$work/source/bin/game.exe"
head -c 200000 /dev/urandom >"$work/source/data/world.dat"
for i in 1 2 3 4 5; do head -c $((3000 * i)) /dev/urandom >"$work/source/data/part $i.dat"; done
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cp "$exe" "$game/vorn-launcher.exe"
shortcut="VORN window test $$"
"$tools/setwright" "$game/vorn-launcher.exe" --update-address "http://127.0.0.1:$port/" --game-path 'bin\game.exe' \
    --shortcut-name "$shortcut" --skip-shortcut 0 >/dev/null || fail "setwright"
"$tools/vorn-publish" --critical 'bin/*' "$work/source" "$work/site" >"$work/publish.log" 2>&1 ||
    fail "vorn-publish: $(cat "$work/publish.log")"
php -S "127.0.0.1:$port" -t "$work/site" >"$work/php.log" 2>&1 &
server_pid=$!
x_wait_until 10 python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null ||
    fail "no server on port $port"

x_session_start
find "$WINEPREFIX/drive_c/users" "$HOME" -name "$shortcut.lnk" -exec rm -f {} + 2>/dev/null || true

# --- 1. first start: install, shortcut, drag, Full check, Start ---------------
start_launcher
both_windows "first start"
[ "$x $y" = "150 100" ] || fail "the windows are at $x,$y, not centred"
shot first-start
desktop=$(x_pixel "$work/first-start.png" 2 2)
[ "$(x_pixel "$work/first-start.png" $((x + 1)) $((y + 1)))" = "$desktop" ] || fail "the skin's corner is not transparent"
x_wait_until 60 installed || fail "the pass did not install the game"
pass_ended "first start"
shot installed
[ -z "$(other_windows)" ] || fail "a box after the install: $(other_windows)"
find "$WINEPREFIX/drive_c/users" "$HOME" -name "$shortcut.lnk" 2>/dev/null | grep -q . || fail "no desktop shortcut"

x_drag $((x + 236 + 100)) $((y + 497 + 8)) 30 20
both_windows "after a drag on the status label"
[ "$x $y" = "180 120" ] || fail "a drag on the status label moved the windows to $x,$y"

before=$(requests_for_list)
x_click $((x + 69 + 76)) $((y + 462 + 26))
x_wait_until 30 sh -c "[ \$(grep -c 'GET /files.xml' '$work/php.log') -gt $before ]" || fail "Full check ran no pass"
pass_ended "Full check"
shot full-check

# Start is enabled only once that pass has ended: a click before it does nothing.
for _ in $(seq 20); do
    x_click $((x + 729 + 91)) $((y + 462 + 26))
    x_wait_status "$launcher_pid" 3 && break
done
kill -0 "$launcher_pid" 2>/dev/null && fail "Start did not end the launcher"
launcher_pid=""
[ "$x_status" -eq 0 ] || fail "Start ended the launcher with $x_status"
x_wait_until 20 test -f "$game/game-started.txt" || fail "Start did not run the game"
tr -d '\r' <"$game/game-started.txt" | grep -q '^arguments 0$' || fail "the game got arguments: $(cat "$game/game-started.txt")"

# --- 2. second start: no box, the Linux launcher's pixels, Close --------------
mkdir -p "$work/linux-game"
cp -r "$game/." "$work/linux-game/"
rm -f "$work/linux-game/vorn-launcher.exe" "$work/linux-game/game-started.txt"
cp "$tools/vorn-launcher" "$work/linux-game/vorn-launcher"
"$tools/setwright" "$work/linux-game/vorn-launcher" --update-address "http://127.0.0.1:$port/" \
    --game-path 'bin\game.exe' --skip-shortcut 1 >/dev/null || fail "setwright (Linux)"
mkdir -p "$work/runtime" && chmod 700 "$work/runtime"
(cd "$work/linux-game" && XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb exec ./vorn-launcher) \
    >"$work/linux.out" 2>&1 </dev/null &
linux_pid=$!
both_windows "the Linux launcher"
pass_ended "the Linux launcher"
shot linux
kill "$linux_pid" && wait "$linux_pid" 2>/dev/null || true
linux_pid=""
x_wait_until 10 sh -c '! xdotool search --onlyvisible --name "^VORN\$" >/dev/null 2>&1' || fail "the Linux launcher's windows stay"

before=$(requests_for_list)
start_launcher
both_windows "second start"
x_wait_until 30 sh -c "[ \$(grep -c 'GET /files.xml' '$work/php.log') -gt $before ]" || fail "the second start ran no pass"
pass_ended "second start"
shot second-start
[ -z "$(other_windows)" ] || fail "a box at the second start: $(other_windows)"
# A start beside the running one says so and ends with 6; the running one stays.
(cd "$game" && exec wine vorn-launcher.exe) >"$work/beside.out" 2>&1 </dev/null &
beside_pid=$!
box=$(x_windows_named "Already running" 60) || fail "no box for a start beside the running launcher: $(other_windows)"
xdotool key --window "$(echo "$box" | head -1)" Return
x_wait_status "$beside_pid" 30 || fail "the start beside the running launcher stays"
[ "$x_status" -eq 6 ] || fail "the start beside the running launcher ended with $x_status: $(cat "$work/beside.out")"
x_wait_until 20 no_boxes || fail "the box stays: $(other_windows)"
both_windows "after a start beside it"
# The window's pixels, outside the texts (status labels), the news panel and
# the Start button (its animation runs on): black in both pictures.
masked() {
    convert "$work/$1.png" -crop "980x600+$x+$y" +repage -fill black \
        -draw "rectangle 236,465 390,476" -draw "rectangle 589,465 713,476" -draw "rectangle 236,497 712,513" \
        -draw "rectangle 60,98 369,427" -draw "rectangle 729,462 910,513" "$work/$1-masked.png"
}
masked linux
masked second-start
differing=$(compare -metric AE -fuzz 1% "$work/linux-masked.png" "$work/second-start-masked.png" "$work/difference.png" 2>&1 || true)
[ "$differing" = 0 ] || {
    [ -z "${VORN_WINDOW_SHOTS:-}" ] || cp "$work/difference.png" "$VORN_WINDOW_SHOTS/"
    fail "$differing pixels differ from the Linux launcher's window"
}
x_click $((x + 898 + 7)) $((y + 58 + 7))
x_wait_status "$launcher_pid" 30 || fail "Close did not end the launcher"
launcher_pid=""
[ "$x_status" -eq 0 ] || fail "Close ended the launcher with $x_status"

# --- 3. a server that is down --------------------------------------------------
kill "$server_pid" && wait "$server_pid" 2>/dev/null || true
server_pid=""
start_launcher
both_windows "start against a server that is down"
boxes=""
for _ in $(seq 300); do
    boxes=$(other_windows)
    [ -n "$boxes" ] && break
    sleep 0.2
done
[ -n "$boxes" ] || fail "no box against a server that is down"
shot server-down
# After the box's OK the window stays (Full check is the retry); Close ends it.
xdotool key --window "${boxes%% *}" Return
x_wait_until 20 no_boxes || fail "the box stays: $(other_windows)"
both_windows "after the box"
shot after-the-box
x_click $((x + 898 + 7)) $((y + 58 + 7))
x_wait_status "$launcher_pid" 30 || fail "Close did not end the launcher after the box"
launcher_pid=""
[ "$x_status" -eq 0 ] || fail "after the box Close ended the launcher with $x_status"
echo "launcher window: all checks passed"
