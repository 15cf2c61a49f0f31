#!/bin/sh
# Index build, look-up rate and index file reuse of the delimited reader, and a whole join against
# pandas.merge. Usage: run_bench.sh [LINES]   (BUILD_DIR, DATA_DIR and ROUNDS may be set)
# The machine's speed drifts from minute to minute, so ours and pandas run in ROUNDS interleaved
# rounds (3 by default) and each one's fastest join is compared; the other figures are the last
# round's.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
lines=${1:-1000000}
rounds=${ROUNDS:-3}
build=${BUILD_DIR:-$repo/../build-index-bench}
data=${DATA_DIR:-$build/index-data}
python=${PYTHON:-/usr/bin/python3}

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DDRAVELIN_BENCH=ON -DDRAVELIN_TESTS=OFF >/dev/null
cmake --build "$build" -j8 --target index_bench >/dev/null
mkdir -p "$data"
: >"$data/ours-all.txt"
: >"$data/pandas-all.txt"
round=1
while [ "$round" -le "$rounds" ]; do
  "$build/bin/index_bench" "$data" "$lines" >"$data/ours.txt"
  "$python" "$here/pandas_join.py" "$data" >"$data/pandas.txt"
  cat "$data/ours.txt" >>"$data/ours-all.txt"
  cat "$data/pandas.txt" >>"$data/pandas-all.txt"
  echo "round $round: join $(awk '/^join_seconds/ {print $2}' "$data/ours.txt") s," \
    "pandas $(awk '/^pandas_join_seconds/ {print $2}' "$data/pandas.txt") s"
  round=$((round + 1))
done
cat "$data/ours.txt" "$data/pandas.txt"
ours=$(awk '/^join_seconds/ {print $2}' "$data/ours-all.txt" | sort -g | head -1)
theirs=$(awk '/^pandas_join_seconds/ {print $2}' "$data/pandas-all.txt" | sort -g | head -1)
echo "fastest join of $rounds rounds: ours $ours s, pandas $theirs s"
echo "join ratio pandas/ours: $(echo "$theirs / $ours" | bc -l | xargs printf '%.2f') (above 1: ours is faster)"
