#!/bin/sh
# Index build, look-up rate and index file reuse of the delimited reader, and a whole join against
# pandas.merge. Usage: run_bench.sh [LINES]   (BUILD_DIR and DATA_DIR may be set)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
lines=${1:-1000000}
build=${BUILD_DIR:-$repo/../build-index-bench}
data=${DATA_DIR:-$build/index-data}
python=${PYTHON:-/usr/bin/python3}

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DDRAVELIN_BENCH=ON -DDRAVELIN_TESTS=OFF \
  ${DRAVELIN_EXCLUDE:+-DDRAVELIN_EXCLUDE="$DRAVELIN_EXCLUDE"} >/dev/null
cmake --build "$build" -j8 --target index_bench >/dev/null
mkdir -p "$data"
"$build/bin/index_bench" "$data" "$lines" | tee "$data/ours.txt"
"$python" "$here/pandas_join.py" "$data" | tee "$data/pandas.txt"
ours=$(awk '/^join_seconds/ {print $2}' "$data/ours.txt")
theirs=$(awk '/^pandas_join_seconds/ {print $2}' "$data/pandas.txt")
echo "join ratio pandas/ours: $(echo "$theirs / $ours" | bc -l | xargs printf '%.2f') (above 1: ours is faster)"
