#!/bin/sh
# Builds the libFuzzer targets of tests/fuzz with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in a folder of their own, and runs each for a
# bounded time from its seed corpus. Any crash or sanitizer finding fails.
#
#   FUZZ_SECONDS   how long each target runs (default 60)
#   VORN_FUZZ_BUILD  the build folder (default build-fuzz)
set -eu
cd "$(dirname "$0")/.."
FUZZ_SECONDS=${FUZZ_SECONDS:-60}
VORN_FUZZ_BUILD=${VORN_FUZZ_BUILD:-build-fuzz}
targets="manifest_readers reply news_page"

CC=clang CXX=clang++ VORN_BUILD=$VORN_FUZZ_BUILD \
    VORN_CMAKE_ARGS="-DVORN_FUZZ=ON -DVORN_SANITIZE=address,undefined -DVORN_BUILD_GUI=OFF ${VORN_CMAKE_ARGS:-}" \
    sh scripts/build.sh $(for t in $targets; do printf 'fuzz_%s ' "$t"; done)

# Absolute: the reply target works in a game folder of its own.
out=$(cd "$VORN_FUZZ_BUILD" && pwd)
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
for t in $targets; do
    # New inputs go to a scratch folder: the seeds in the tree stay as they are.
    found="$out/corpus-$t"
    mkdir -p "$found"
    echo "Fuzzing $t for $FUZZ_SECONDS s"
    "$out/fuzz_$t" -max_total_time="$FUZZ_SECONDS" -timeout=30 -rss_limit_mb=2048 \
        -artifact_prefix="$out/crash-$t-" -print_final_stats=1 \
        "$found" "$(pwd)/tests/fuzz/corpus/$t"
done
