#!/bin/sh
# The Python package's to_pandas against pandas.read_csv (same file and dtypes as the delimited
# benchmark) and pandas.read_sas (the transport benchmark's file), in interleaved rounds within one
# run; then the Dask read of 16 sources on 1, 2 and 4 worker processes.
# Usage: run_bench.sh [CSV_MB] [XPT_MB]   (BUILD_DIR, DATA_DIR, REPEAT may be set)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
csv_mb=${1:-200}
xpt_mb=${2:-100}
build=${BUILD_DIR:-$repo/../build-python-bench}
data=${DATA_DIR:-$build/bench-data}
repeat=${REPEAT:-3}
# Debian's interpreter, which has numpy, pandas and dask.
python=${PYTHON:-/usr/bin/python3}

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DDRAVELIN_TESTS=OFF -DDRAVELIN_PYTHON=ON \
  -DPython3_EXECUTABLE="$python" >/dev/null
cmake --build "$build" -j8 --target dravelin_python >/dev/null
export PYTHONPATH="$build/python"

mkdir -p "$data"
csv=$data/bench-$csv_mb.csv
[ -f "$csv" ] || "$python" "$repo/bench/delimited/make_data.py" "$csv" "$data/bench-$csv_mb.tsv" "$csv_mb"
xpt=$data/bench-$xpt_mb.xpt
[ -f "$xpt" ] || "$python" "$repo/bench/xpt/generate_xpt.py" "$xpt" "$xpt_mb"
parts=$data/parts
if [ ! -f "$parts/part-15.csv" ]; then
  mkdir -p "$parts"
  for k in $(seq 0 15); do
    n=$(printf '%02d' "$k")
    "$python" "$repo/bench/delimited/make_data.py" "$parts/part-$n.csv" "$parts/part-$n.tsv" 12
    rm -f "$parts/part-$n.tsv"
  done
fi

# Fastest of REPEAT interleaved rounds, and the peak memory of that run: speed drifts on a
# shared machine, and the slower runs measure the neighbours.
best() {  # best FILE: the line with the smallest seconds (column 2)
  sort -k2,2n "$1" | head -1
}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cat "$csv" "$xpt" >/dev/null
for _ in $(seq "$repeat"); do
  for m in ours-csv pandas-csv ours-xpt pandas-xpt; do
    case $m in *csv) f=$csv ;; *) f=$xpt ;; esac
    "$python" "$here/measure.py" "$m" "$f" >>"$tmp/$m"
  done
done
report() {  # report OURS THEIRS FILE LABEL
  set -- "$(best "$tmp/$1")" "$(best "$tmp/$2")" "$3" "$4"
  mb=$(du -mL "$3" | cut -f1)
  echo "$1" "$2" "$mb" "$4" | awk '{
    printf "%s, %d MB: to_pandas %d rows %.2f s (%.0f MB/s, peak %.0f MB); %s %d rows %.2f s (%.0f MB/s, peak %.0f MB); speed-up %.2fx, memory %.2f of pandas\n",
      $8, $7, $1, $2, $7 / $2, $3, $8, $4, $5, $7 / $5, $6, $5 / $2, $3 / $6 }'
}
echo "== fastest of $repeat interleaved rounds"
report ours-csv pandas-csv "$csv" pandas.read_csv
report ours-xpt pandas-xpt "$xpt" pandas.read_sas
echo "(required: 2x pandas.read_csv, 5x pandas.read_sas, peak memory no larger than pandas')"

echo "== Dask: 16 sources of 12 MB, worker processes of one thread on 127.0.0.1 ($(nproc) CPUs here)"
for _ in $(seq "$repeat"); do
  for w in 1 2 4; do
    "$python" "$here/measure.py" dask "$w" "$parts"/part-*.csv >>"$tmp/dask-$w"
  done
done
one=$(best "$tmp/dask-1" | awk '{print $2}')
for w in 1 2 4; do
  best "$tmp/dask-$w" | awk -v w="$w" -v one="$one" '{ printf "%d workers: %d rows in %.2f s, speed-up %.2fx\n", w, $1, $2, one / $2 }'
done
