#!/bin/sh
# Installs what is missing, builds, and runs every test.
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
VORN_BUILD=${VORN_BUILD:-build}

# The Linux launcher's static libcurl (built once into /var/cache/vorn-linux)
# first: it adds Debian's deb-src lines where they are missing, which the
# Windows build needs too.
sh scripts/linux-deps-cache.sh >/dev/null

# The Windows cross-build (mingw-w64, Wine, and its dependencies, built once
# into /var/cache/vorn-win: a fresh machine pays some ten minutes for them)
# runs beside the Linux build; its tests run under Wine after the Linux ones.
VORN_WIN_BUILD=${VORN_WIN_BUILD:-build-win}
mkdir -p "$VORN_WIN_BUILD"
win_log=$(pwd)/$VORN_WIN_BUILD/build-windows.log
VORN_WIN_HOST_TOOLS_LATER=1 sh scripts/build-windows.sh > "$win_log" 2>&1 &
win_pid=$!

sh scripts/build.sh
# Qt widgets in the tests draw on the offscreen platform; nothing needs a display.
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
chmod 700 "$XDG_RUNTIME_DIR"

# The only tests that may be skipped, each for a capability this machine may
# lack: a test name pattern, a space, and the reason (printed when it applies).
# Any other test that is skipped or does not run fails the run.
allowed_skips='SmallDisk.* mounting a tmpfs needs root (CAP_SYS_ADMIN)'

# run_ctest BUILD_DIR [CTEST_ARGS...]: the tests of that build; fails when one
# fails, is skipped (outside the allow-list) or does not run, or none match.
# A test without a time-out of its own gets CTEST_TIMEOUT seconds (default 600).
run_ctest() {
    build_dir=$1
    shift
    rm -f "$build_dir/ctest-junit.xml"
    status=0
    (cd "$build_dir" && ctest --output-on-failure --no-tests=error --timeout "${CTEST_TIMEOUT:-600}" -j2 \
        --output-junit ctest-junit.xml "$@") || status=$?
    python3 scripts/check-ctest-run.py "$build_dir/ctest-junit.xml" "$allowed_skips" || status=1
    return "$status"
}

run_ctest "$VORN_BUILD"

# The configured launcher on minimal Debian 12 and 13 systems, bare and with
# only Qt's widgets (made once by debootstrap into /var/cache/vorn-roots).
sh tests/linux/minimal-systems.sh "$VORN_BUILD"

# The Windows build and its tests under Wine (the engine's and the platform
# layer's tests, and the Windows launcher end to end with the Linux tools).
win_status=0
wait "$win_pid" || win_status=$?
if [ "$win_status" -ne 0 ]; then
    tail -n 60 "$win_log" >&2
    echo "FAILED: the Windows cross-build (sh scripts/build-windows.sh, status $win_status); its log: $win_log" >&2
    exit 1
fi
# The launcher itself takes its window's resources from the Linux build.
if ! VORN_WIN_HOST_TOOLS_LATER=1 sh scripts/build-windows.sh launcher >> "$win_log" 2>&1; then
    tail -n 60 "$win_log" >&2
    echo "FAILED: the Windows launcher (sh scripts/build-windows.sh launcher); its log: $win_log" >&2
    exit 1
fi
echo "Windows build: done ($win_log); its tests under Wine:"
export WINEDEBUG=-all
# Now and then Wine fails to start a program at all, so a test there runs up
# to three times before it counts as failed (every one passes in well under
# ten seconds; one that hangs inside Wine ends at its time-out, 120 s for a
# test without one of its own).
if ! CTEST_TIMEOUT=120 run_ctest "$VORN_WIN_BUILD" --repeat until-pass:3; then
    echo "FAILED: tests of the Windows build under Wine (ctest --test-dir $VORN_WIN_BUILD --output-on-failure)" >&2
    exit 1
fi

# The engine's, the publisher's and the news core's tests once more, built
# with AddressSanitizer and UndefinedBehaviorSanitizer in a folder of their
# own (no windows): any finding ends the test that caused it, so that it fails.
VORN_SANITIZE_BUILD=${VORN_SANITIZE_BUILD:-build-asan}
VORN_BUILD=$VORN_SANITIZE_BUILD VORN_CMAKE_ARGS="-DVORN_SANITIZE=address,undefined -DVORN_BUILD_GUI=OFF" \
    sh scripts/build.sh engine_tests publish_tests news_tests
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
run_ctest "$VORN_SANITIZE_BUILD" -L '^(engine|publish|news)$'

# The fuzz targets, each for a bounded time (FUZZ_SECONDS); a crash fails.
sh scripts/fuzz.sh
