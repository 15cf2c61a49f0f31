#!/bin/sh
# Throughput of the delimited reader against pandas.read_csv, Python's csv module, DuckDB's
# read_csv and wc -l, and the reader's speed-up with 1, 2, 4, 8 and 16 threads.
# Usage: run_bench.sh [SIZE_MB]   (BUILD_DIR and DATA_DIR may be set; defaults beside the repo;
# NO_DUCKDB=1 leaves DuckDB out, ONLY_THREADS=1 the Python peers, THREADS="1 2 4 8 16" the thread
# counts, ALL_THREADS the "all cores" count for DuckDB and the target line, default nproc)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
size=${1:-200}
build=${BUILD_DIR:-$repo/../build-delim-bench}
data=${DATA_DIR:-$build/bench-data}
# pandas comes with the system interpreter.
python=${PYTHON:-/usr/bin/python3}

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DDRAVELIN_BENCH=ON -DDRAVELIN_TESTS=OFF >/dev/null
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

for file in $([ -n "${ONLY_THREADS:-}" ] || echo "$csv" "$tsv"); do
  case $file in *.csv) sep=,; name=comma ;; *) sep=tab; name=tab ;; esac
  echo "== $name-separated, $(du -m "$file" | cut -f1) MB (fastest of $repeat rounds)"
  best_ours=""; best_pandas=""; best_csv=""
  for _ in $(seq "$repeat"); do
    best_ours=$(better 4 "$("$build/bin/delimited_bench_driver" "$file" "$sep" 1)" "$best_ours")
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

# DuckDB runs from node, installed at a pinned version into a folder of its own for this run.
threads_list=${THREADS:-"1 2 4 8 16"}
all=${ALL_THREADS:-$(nproc)}
if [ -z "${NO_DUCKDB:-}" ]; then
  duck=$(mktemp -d)
  trap 'rm -rf "$duck"' EXIT
  npm install --silent --no-audit --no-fund --prefix "$duck" @duckdb/node-api@1.5.6-r.1 >/dev/null
  cp "$here/measure_duckdb.mjs" "$duck/"
fi
ours_run() {  # ours_run FILE SEP THREADS: the driver's line with the peak from /usr/bin/time -v
  line=$("$build/bin/delimited_bench_driver" "$1" "$2" "$3" 2>/dev/null) || return 1
  rss=$(/usr/bin/time -v "$build/bin/delimited_bench_driver" "$1" "$2" "$3" 2>&1 >/dev/null |
        awk '/Maximum resident/ { printf "%.1f", $6 / 1024 }')
  echo "$line $rss"
}
echo "== comma-separated, threads (fastest of $repeat interleaved rounds; $all CPUs)"
for t in $threads_list; do eval "best_t$t="; done
best_d1=""; best_dall=""
for _ in $(seq "$repeat"); do
  for t in $threads_list; do
    eval "cur=\$best_t$t"
    eval "best_t$t=\$(better 4 \"\$(ours_run \"$csv\" , $t)\" \"\$cur\")"
  done
  if [ -z "${NO_DUCKDB:-}" ]; then
    best_d1=$(better 3 "$(node "$duck/measure_duckdb.mjs" "$csv" , 1)" "$best_d1")
    best_dall=$(better 3 "$(node "$duck/measure_duckdb.mjs" "$csv" , "$all")" "$best_dall")
  fi
done
eval "set -- \$best_t$(echo $threads_list | cut -d' ' -f1)"
base=$3
for t in $threads_list; do
  eval "set -- \$best_t$t"
  echo "ours, $t thread(s): $1 records, $3 s, $4 MB/s, speed-up $(echo "$base / $3" | bc -l | xargs printf '%.2f')," \
       "peak $6 MB (/usr/bin/time -v; target < 256)"
done
if [ -z "${NO_DUCKDB:-}" ]; then
  set -- $best_d1; d1=$2; echo "duckdb read_csv, 1 thread: $1 rows, $2 s, $3 MB/s, peak $4 MB"
  set -- $best_dall; dall=$2; echo "duckdb read_csv, $all threads: $1 rows, $2 s, $3 MB/s, peak $4 MB"
  eval "set -- \$best_t1"; o1=$3
  eval "set -- \$best_t$(echo $threads_list | awk '{print $NF}')"; oall=$3
  echo "duckdb/ours at 1 thread: $(echo "$d1 / $o1" | bc -l | xargs printf '%.2f') (target >= 2)," \
       "at all cores: $(echo "$dall / $oall" | bc -l | xargs printf '%.2f') (target >= 1)"
fi
