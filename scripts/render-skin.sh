#!/bin/sh
# Renders the skin as the window's form places it into one PNG file, with no
# display (Qt's offscreen platform).
#
#   scripts/render-skin.sh [OUT.png]       (default: build/skin-preview.png)
#
# BUILD_DIR selects the build folder (default: build); it is configured here
# when it does not exist yet.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
OUT=${1:-$BUILD_DIR/skin-preview.png}

if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja
fi
cmake --build "$BUILD_DIR" --target vorn_skin_art skin-preview -- -j2
RUNTIME=$(mktemp -d)
trap 'rm -rf "$RUNTIME"' EXIT
XDG_RUNTIME_DIR=$RUNTIME QT_QPA_PLATFORM=offscreen "$BUILD_DIR/skin-preview" "$BUILD_DIR/skin" "$OUT"
echo "$OUT"
