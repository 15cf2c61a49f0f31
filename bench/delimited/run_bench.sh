#!/bin/sh
# Throughput of the delimited reader against pandas.read_csv, Python's csv module and wc -l.
# Usage: run_bench.sh [SIZE_MB]   (BUILD_DIR and DATA_DIR may be set; defaults beside the repo)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
size=${1:-200}
build=${BUILD_DIR:-$repo/../build-delim-bench}
data=${DATA_DIR:-$build/bench-data}
# pandas comes with the system interpreter.
python=${PYTHON:-/usr/bin/python3}

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DDRAVELIN_BENCH=ON -DDRAVELIN_TESTS=OFF \
  ${DRAVELIN_EXCLUDE:+-DDRAVELIN_EXCLUDE="$DRAVELIN_EXCLUDE"} >/dev/null
cmake --build "$build" -j8 --target delimited_bench_driver >/dev/null
mkdir -p "$data"
csv=$data/bench-$size.csv
tsv=$data/bench-$size.tsv
[ -f "$csv" ] && [ -f "$tsv" ] || "$python" "$here/make_data.py" "$csv" "$tsv" "$size"

# The tools run REPEAT rounds, one after the other within a round, and each tool's fastest run
# counts: on a shared machine speed drifts from minute to minute, and the slower runs measure the
# neighbours.
repeat=${REPEAT:-3}
better() {  # better COLUMN LINE BEST: the line with the higher COLUMN
  if [ -z "$3" ] || awk -v a="$(echo "$2" | awk -v c="$1" '{print $c}')" \
                        -v b="$(echo "$3" | awk -v c="$1" '{print $c}')" 'BEGIN { exit !(a > b) }'; then
    echo "$2"
  else
    echo "$3"
  fi
}

for file in "$csv" "$tsv"; do
  case $file in *.csv) sep=,; name=comma ;; *) sep=tab; name=tab ;; esac
  echo "== $name-separated, $(du -m "$file" | cut -f1) MB (fastest of $repeat rounds)"
  best_ours=""; best_pandas=""; best_csv=""
  for _ in $(seq "$repeat"); do
    best_ours=$(better 4 "$("$build/bin/delimited_bench_driver" "$file" "$sep")" "$best_ours")
    best_pandas=$(better 3 "$("$python" "$here/measure_python.py" pandas "$file" "$sep")" "$best_pandas")
    best_csv=$(better 3 "$("$python" "$here/measure_python.py" csv "$file" "$sep")" "$best_csv")
  done
  set -- $best_ours
  ours=$4; ours_rss=$5
  echo "ours (component API): $1 records, $3 s, $ours MB/s, peak $ours_rss MB"
  set -- $best_pandas
  pandas=$3; echo "pandas.read_csv (C): $1 rows, $2 s, $pandas MB/s, peak $4 MB"
  set -- $best_csv
  pycsv=$3; echo "python csv module:   $1 rows, $2 s, $pycsv MB/s, peak $4 MB"
  start=$(date +%s.%N); wc -l "$file" >/dev/null; end=$(date +%s.%N)
  mb=$(du -m "$file" | cut -f1)
  echo "wc -l (floor):       $(echo "$mb / ($end - $start)" | bc -l | xargs printf '%.1f') MB/s"
  echo "ratio ours/pandas: $(echo "$ours / $pandas" | bc -l | xargs printf '%.2f')," \
       "ours/csv: $(echo "$ours / $pycsv" | bc -l | xargs printf '%.2f')," \
       "peak memory $ours_rss MB (target < 64)"
done
