#!/bin/sh
# Installs what is missing, builds, and runs every test.
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
sh scripts/build.sh
VORN_BUILD=${VORN_BUILD:-build}
# Qt widgets in the tests draw on the offscreen platform; nothing needs a display.
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
chmod 700 "$XDG_RUNTIME_DIR"
# The web view's renderer refuses its sandbox when run as root.
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1
export QT_QUICK_BACKEND=software
(cd "$VORN_BUILD" && ctest --output-on-failure --timeout 600 -j2)

# The engine's and the publisher's tests once more, built with AddressSanitizer
# and UndefinedBehaviorSanitizer in a folder of their own (no windows): any
# finding ends the test that caused it, so that it fails.
VORN_SANITIZE_BUILD=${VORN_SANITIZE_BUILD:-build-asan}
VORN_BUILD=$VORN_SANITIZE_BUILD VORN_CMAKE_ARGS="-DVORN_SANITIZE=address,undefined -DVORN_BUILD_GUI=OFF" \
    sh scripts/build.sh engine_tests publish_tests
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
(cd "$VORN_SANITIZE_BUILD" && ctest --output-on-failure --timeout 600 -j2 -L '^(engine|publish)$')

# The fuzz targets, each for a bounded time (FUZZ_SECONDS); a crash fails.
sh scripts/fuzz.sh
