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
cd "$VORN_BUILD"
ctest --output-on-failure --timeout 600 -j2
