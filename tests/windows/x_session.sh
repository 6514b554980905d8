# Sourced by the window tests: a virtual X display with a compositor, a Wine
# prefix of the tests' own whose desktop runs on it, and small helpers to
# find, click, drag and look at windows. The caller sets $work (a private
# folder) and calls x_session_start; x_session_stop (from the caller's trap)
# stops what was started, by process id, and the prefix's wine server.
#
# The display is free when it is taken (see x_start_display).

x_pids=""

x_fail() {
    echo "FAILED: $*" >&2
    exit 1
}

x_session_start() {
    for tool in Xvfb xdpyinfo xcompmgr xdotool xwininfo import convert wine wineserver; do
        command -v "$tool" >/dev/null || x_fail "$tool is missing"
    done
    # A prefix made once and kept, with a home of its own (its desktop folder
    # lies there, not in the user's); one per checkout, as the tests stop its
    # server, which must not stop another checkout's run.
    checkout=$(cd "$(dirname "$0")/../.." && pwd | md5sum | cut -c1-8)
    export WINEPREFIX=${VORN_WINDOW_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/vorn-wine-window-$checkout}
    export HOME="$WINEPREFIX.home"
    export WINEDEBUG=-all
    mkdir -p "$HOME"
    x_start_display "$work"
    xcompmgr >"$work/xcompmgr.log" 2>&1 &
    x_pids="$x_pids $!"
    # The prefix's desktop takes the display of the first program that starts
    # it: a server of its own, started now, with this display.
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    wineserver -p </dev/null >/dev/null 2>&1 || true
    wineboot -u </dev/null >/dev/null 2>&1 || true
}

# Starts Xvfb and exports DISPLAY: the first display from
# $VORN_FIRST_DISPLAY that is free (on a machine whose displays are shared
# out), else whichever free one Xvfb picks itself (-displayfd), so that runs
# beside each other never take the same one. Its log goes to $1/xvfb.log.
x_start_display() {
    if [ -n "${VORN_FIRST_DISPLAY:-}" ]; then
        n=$VORN_FIRST_DISPLAY
        while [ "$n" -lt $((VORN_FIRST_DISPLAY + 10)) ]; do
            if [ ! -e "/tmp/.X$n-lock" ]; then
                Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp -noreset >"$1/xvfb.log" 2>&1 &
                x_pids="$x_pids $!"
                for _ in $(seq 100); do
                    xdpyinfo -display ":$n" >/dev/null 2>&1 && { export DISPLAY=":$n"; return 0; }
                    kill -0 $! 2>/dev/null || break
                    sleep 0.1
                done
            fi
            n=$((n + 1))
        done
        x_fail "no free display from :$VORN_FIRST_DISPLAY: $(cat "$1/xvfb.log")"
    fi
    exec 9>"$1/display"
    Xvfb -displayfd 9 -screen 0 1280x800x24 -nolisten tcp -noreset >"$1/xvfb.log" 2>&1 &
    x_pids="$x_pids $!"
    for _ in $(seq 100); do
        [ -s "$1/display" ] && break
        sleep 0.1
    done
    exec 9>&-
    [ -s "$1/display" ] || x_fail "Xvfb did not start: $(cat "$1/xvfb.log")"
    export DISPLAY=":$(cat "$1/display")"
}

x_session_stop() {
    wineserver -k 2>/dev/null || true
    for p in $x_pids; do kill "$p" 2>/dev/null || true; done
    for p in $x_pids; do wait "$p" 2>/dev/null || true; done
}

# The ids of the mapped windows named $1 once there are $3 of them (default
# 1), waiting up to $2 seconds (default 60); what there is after that time.
x_windows_named() {
    for _ in $(seq $((${2:-60} * 10))); do
        ids=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null || true)
        [ -n "$ids" ] && [ "$(echo "$ids" | wc -l)" -ge "${3:-1}" ] && { echo "$ids"; return 0; }
        sleep 0.1
    done
    [ -n "$ids" ] && echo "$ids"
    return 1
}

# "X Y W H" of window $1.
x_geometry() {
    xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
        /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}'
}

# Waits up to 10 seconds until window $1 is at "X Y W H" $2.
x_wait_geometry() {
    for _ in $(seq 100); do
        [ "$(x_geometry "$1")" = "$2" ] && return 0
        sleep 0.1
    done
    return 1
}

# Presses the left button at $1,$2, moves by $3,$4 in steps and lets go; the
# pauses give a busy machine time to start the move before the pointer goes.
x_drag() {
    xdotool mousemove "$1" "$2"
    sleep 0.3
    xdotool mousedown 1
    sleep 0.5
    for step in 1 2 3 4; do
        xdotool mousemove $(($1 + $3 * step / 4)) $(($2 + $4 * step / 4))
        sleep 0.2
    done
    sleep 0.3
    xdotool mouseup 1
}

x_click() {
    xdotool mousemove "$1" "$2"
    sleep 0.1
    xdotool click 1
}

# The whole screen into $1.
x_screenshot() { import -window root "$1"; }

# "R G B" of pixel $2,$3 of picture $1.
x_pixel() {
    convert "$1" -format "%[fx:int(255*p{$2,$3}.r+0.5)] %[fx:int(255*p{$2,$3}.g+0.5)] %[fx:int(255*p{$2,$3}.b+0.5)]" info:
}

# Waits up to $4 seconds (default 10) until the screen's pixel $1,$2 is
# "R G B" $3 (the compositor draws a little after the program); the last
# screen is in $work/screen.png.
x_wait_pixel() {
    for _ in $(seq $((${4:-10} * 4))); do
        x_screenshot "$work/screen.png"
        [ "$(x_pixel "$work/screen.png" "$1" "$2")" = "$3" ] && return 0
        sleep 0.25
    done
    return 1
}

# Waits until process $1 has ended (up to $2 seconds) and sets $x_status.
x_wait_status() {
    for _ in $(seq $(($2 * 10))); do
        kill -0 "$1" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$1" 2>/dev/null && return 1
    x_status=0
    wait "$1" || x_status=$?
}

# Runs CONDITION... ten times a second until it holds, up to $1 seconds;
# fails when it never does.
x_wait_until() {
    limit=$1
    shift
    for _ in $(seq $((limit * 10))); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}
