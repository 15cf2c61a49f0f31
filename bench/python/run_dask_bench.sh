#!/bin/sh
# Dask benchmarks of the Python package, each measurement a whole process pinned to the same
# cores, in interleaved rounds, medians reported:
#  1. one large CSV (5 copies of the delimited benchmark's rows, about 1 GB) in byte ranges
#     (blocksize) on 4 worker processes against 1 worker process;
#  2. a one-column sum over 8 copies of the 200 MB CSV on 4 workers: dravelin.dask.read against
#     dask.dataframe.read_csv;
#  3. the rows dask.dataframe.read_csv's blocks make of the 200 MB file, whose quoted values hold
#     line breaks, against ours in byte ranges and pandas' whole read.
# Usage: run_dask_bench.sh   (BUILD_DIR, DATA_DIR, REPEAT, CORES, BLOCKSIZE may be set)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$repo/build}
data=${DATA_DIR:-$build/bench-data}
repeat=${REPEAT:-5}
cores=${CORES:-0-3}
blocksize=${BLOCKSIZE:-33554432}
python=${PYTHON:-/usr/bin/python3}
export PYTHONPATH="$build/python"
cmake --build "$build" -j6 --target dravelin_python >/dev/null

mkdir -p "$data"
csv=$data/bench-200.csv
[ -f "$csv" ] || "$python" "$repo/bench/delimited/make_data.py" "$csv" "$data/bench-200.tsv" 200
big=$data/bench-1000.csv
if [ ! -f "$big" ]; then
  { cat "$csv"; for _ in 1 2 3 4; do tail -n +2 "$csv"; done; } >"$big.tmp"
  mv "$big.tmp" "$big"
fi
copies=""
for k in 1 2 3 4 5 6 7 8; do
  # Hard links: the same bytes in the page cache, eight sources to Dask.
  [ -f "$data/copy-$k.csv" ] || ln "$csv" "$data/copy-$k.csv"
  copies="$copies $data/copy-$k.csv"
done
cat "$big" "$csv" >/dev/null

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
run() {  # run NAME ARGS...: one measurement, pinned to the cores
  name=$1
  shift
  taskset -c "$cores" "$python" "$here/dask_measure.py" "$@" >>"$tmp/$name"
}
for _ in $(seq "$repeat"); do
  run blocks-4 blocks 4 "$blocksize" "$big"
  run blocks-1 blocks 1 "$blocksize" "$big"
  # shellcheck disable=SC2086
  run sum-ours sum-ours 4 price $copies
  # shellcheck disable=SC2086
  run sum-dask sum-dask 4 price $copies
done
median() {  # median FILE: the line with the median seconds (column 2)
  n=$(wc -l <"$1")
  sort -k2,2n "$1" | sed -n "$(((n + 1) / 2))p"
}
echo "== medians of $repeat interleaved rounds, pinned to cores $cores ($(nproc) CPUs here; the machine"
echo "   is shared with other work, load average $(cut -d' ' -f1-3 /proc/loadavg): the figures are noisy)"
b4=$(median "$tmp/blocks-4")
b1=$(median "$tmp/blocks-1")
echo "$b4 $b1" | awk -v mb="$(du -mL "$big" | cut -f1)" '{
  printf "one %d MB CSV in %d byte ranges: 4 workers %.2f s, 1 worker %.2f s (%d rows): speed-up %.2fx (target 3x)\n",
    mb, $3, $2, $5, $4, $5 / $2 }'
so=$(median "$tmp/sum-ours")
sd=$(median "$tmp/sum-dask")
echo "$so $sd" | awk '{
  printf "one-column sum over 8 copies of the 200 MB CSV, 4 workers: ours %.2f s, dask read_csv %.2f s: %.2fx (target at least 1x); sums %s and %s\n",
    $2, $5, $5 / $2, $1, $4 }'
echo "== the 200 MB CSV read whole by pandas, and in blocks of 1 MB by ours and by dask read_csv"
taskset -c "$cores" "$python" "$here/dask_measure.py" cuts 1048576 "$csv"
