#!/bin/sh
# Builds the data cache benchmark in Release in its own build folder and runs it.
#   bench/datacache/run_bench.sh [records]     (build folder: $BUILD_DIR, default ./build-bench-datacache)
#   ROUNDS sets how many interleaved rounds of replay and CSV read are timed (default 3).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$PWD/build-bench-datacache}
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DDRAVELIN_BENCH=ON -DDRAVELIN_TESTS=OFF \
  ${DRAVELIN_EXCLUDE:+-DDRAVELIN_EXCLUDE="$DRAVELIN_EXCLUDE"} >/dev/null
cmake --build "$build" -j"$(nproc)" --target datacache_bench >/dev/null
"$build/bin/datacache_bench" "${1:-1000000}"
