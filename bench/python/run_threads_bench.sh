#!/bin/sh
# Reads in Python threads at once: four copies of the generated CSV read to DataFrames by four
# Python threads at once (threads=1 each) against the same four one after another, each a whole
# process pinned to the same four cores, in interleaved rounds; medians. Beside them, as the peer
# that shares nothing, four processes at once reading one copy each: what the machine allows.
# Usage: run_threads_bench.sh [CSV_MB]   (BUILD_DIR, DATA_DIR, REPEAT, CORES may be set; a
# BUILD_DIR that is configured already is built as it is)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
csv_mb=${1:-200}
build=${BUILD_DIR:-$repo/../build-python-bench}
data=${DATA_DIR:-$build/bench-data}
repeat=${REPEAT:-5}
cores=${CORES:-0-3}
python=${PYTHON:-/usr/bin/python3}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DDRAVELIN_TESTS=OFF -DDRAVELIN_PYTHON=ON \
    -DPython3_EXECUTABLE="$python" >/dev/null
fi
cmake --build "$build" -j"${JOBS:-6}" --target dravelin_python >/dev/null
export PYTHONPATH="$build/python"

mkdir -p "$data"
csv=$data/bench-$csv_mb.csv
[ -f "$csv" ] || "$python" "$repo/bench/delimited/make_data.py" "$csv" "$data/bench-$csv_mb.tsv" "$csv_mb"
# Four files of their own, so that no read finds another's pages in the processor caches.
copies=""
for k in 1 2 3 4; do
  c=$data/copy-$k-$csv_mb.csv
  [ -f "$c" ] || cp "$csv" "$c"
  copies="$copies $c"
done
cat $copies >/dev/null

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
now() { date +%s.%N; }
for _ in $(seq "$repeat"); do
  for mode in threads serial processes; do
    start=$(now)
    if [ "$mode" = processes ]; then
      for c in $copies; do
        taskset -c "$cores" "$python" "$here/measure_threads.py" serial "$c" >"$tmp/one-$(basename "$c")" &
      done
      wait
      # The rows of all, and the slowest process's reads.
      reads=$(cat "$tmp"/one-* | awk '{ r += $1; if ($2 > s) s = $2 } END { printf "%d %.3f", r, s }')
    else
      # shellcheck disable=SC2086
      reads=$(taskset -c "$cores" "$python" "$here/measure_threads.py" "$mode" $copies)
    fi
    end=$(now)
    echo "$reads $start $end" | awk '{ printf "%d %.3f %.3f\n", $1, $2, $4 - $3 }' >>"$tmp/$mode"
  done
done
median() {  # median FILE COLUMN
  sort -k"$2,$2n" "$1" | awk -v c="$2" '{ v[NR] = $c } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
rows=$(head -1 "$tmp/threads" | cut -d' ' -f1)
echo "== four copies of a $csv_mb MB CSV ($rows rows in all), threads=1 each, pinned to cores $cores," \
  "median of $repeat interleaved rounds"
for mode in threads serial processes; do
  printf '%-8s reads %.2f s, whole process %.2f s\n' "$mode" "$(median "$tmp/$mode" 2)" "$(median "$tmp/$mode" 3)"
done
awk -v s="$(median "$tmp/serial" 3)" -v t="$(median "$tmp/threads" 3)" \
  'BEGIN { printf "four threads at once: %.2fx faster than one after another (whole process; required: 3x)\n", s / t }'
awk -v s="$(median "$tmp/serial" 3)" -v p="$(median "$tmp/processes" 3)" \
  'BEGIN { printf "four processes at once (sharing nothing): %.2fx faster than one after another\n", s / p }'
