#!/bin/sh
# Configures and builds everything into ./build (or $VORN_BUILD).
set -eu
cd "$(dirname "$0")/.."
VORN_BUILD=${VORN_BUILD:-build}
cmake -S . -B "$VORN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
ninja -C "$VORN_BUILD"
