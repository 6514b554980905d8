#!/bin/sh
# The Win32 skin windows under Wine on an X server with a compositor, with
# the made-up skin of skin_windows_probe.exe: both windows map centred at
# 980 x 600, the skin's corners show the desktop, its half-transparent edges
# blend with it, a drag on the foreground's drag area or on the backdrop
# moves both windows, and a click on the foreground's button reaches it.
#
#   sh tests/windows/skin_windows_test.sh PROBE.EXE FONT.TTF SOURCE_DIR
set -eu
probe=$1 font=$2 src=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/vorn-skin-windows-XXXXXX")
probe_pid=""
cleanup() {
    [ -n "$probe_pid" ] && kill "$probe_pid" 2>/dev/null || true
    x_session_stop
    rm -rf "$work"
}
trap cleanup EXIT INT TERM
. "$src/tests/windows/x_session.sh"
x_session_start

wine "$probe" "$font" >"$work/probe.out" 2>&1 </dev/null &
probe_pid=$!
ids=$(x_windows_named VORN 60 2) || x_fail "no window named VORN: $(cat "$work/probe.out")"
[ "$(echo "$ids" | wc -l)" -eq 2 ] || x_fail "expected two windows named VORN, got: $ids"
first=$(echo "$ids" | head -1) second=$(echo "$ids" | tail -1)
for id in $first $second; do
    [ "$(x_geometry "$id")" = "150 100 980 600" ] || x_fail "window $id at $(x_geometry "$id"), not centred at 980 x 600"
done

# The desktop's grey where the skin is transparent, the skin's blue where it
# is opaque, and between them where it is half transparent.
x_wait_pixel 600 300 "40 120 200" || x_fail "opaque skin shows $(x_pixel "$work/screen.png" 600 300)"
desktop=$(x_pixel "$work/screen.png" 5 5)
[ "$(x_pixel "$work/screen.png" 155 105)" = "$desktop" ] || x_fail "the top-left corner is not transparent"
[ "$(x_pixel "$work/screen.png" 1124 694)" = "$desktop" ] || x_fail "the bottom-right corner is not transparent"
edge=$(x_pixel "$work/screen.png" 160 300)
[ "$edge" != "$desktop" ] && [ "$edge" != "40 120 200" ] || x_fail "the half-transparent edge shows $edge"

# A drag on the foreground's label, then one on the backdrop.
x_drag 500 605 40 20
for id in $first $second; do
    x_wait_geometry "$id" "190 120 980 600" || x_fail "after the label's drag, window $id is at $(x_geometry "$id")"
done
x_drag 400 300 -30 -10
for id in $first $second; do
    x_wait_geometry "$id" "160 110 980 600" || x_fail "after the backdrop's drag, window $id is at $(x_geometry "$id")"
done

x_click $((160 + 898 + 7)) $((110 + 58 + 7))
x_wait_status "$probe_pid" 30 || x_fail "the button's click did not reach the probe"
probe_pid=""
[ "$x_status" -eq 0 ] || x_fail "the probe ended with $x_status: $(cat "$work/probe.out")"
echo "skin windows: all checks passed"
