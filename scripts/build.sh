#!/bin/sh
# Configures and builds into ./build (or $VORN_BUILD).
#
#   sh scripts/build.sh               everything, tests included
#   sh scripts/build.sh TARGET...     only these targets and what they need
#   sh scripts/build.sh --programs    the launcher, setwright and vorn-publish
#
# VORN_CMAKE_ARGS adds configure options (e.g. -DVORN_SANITIZE=address,undefined).
# The launcher's static libcurl is built once into a cache outside the tree
# (scripts/linux-deps-cache.sh).
set -eu
cd "$(dirname "$0")/.."
VORN_BUILD=${VORN_BUILD:-build}
if [ "${1:-}" = "--programs" ]; then
    shift
    set -- launcher setwright vorn-publish "$@"
fi
deps=$(sh scripts/linux-deps-cache.sh)
# shellcheck disable=SC2086 # VORN_CMAKE_ARGS holds several words
cmake -S . -B "$VORN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_LINUX_DEPS="$deps" ${VORN_CMAKE_ARGS:-}
ninja -C "$VORN_BUILD" "$@"
