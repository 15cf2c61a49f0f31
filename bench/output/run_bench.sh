#!/bin/sh
# The runner's output as a user meets it: CSV -> JSON Lines and CSV -> CSV through the runner as a
# whole process, beside DuckDB's COPY (SELECT * FROM read_csv(...)) TO ... at the same thread
# count, every command pinned to the same cores; and the time to the runner's first csv row on a
# pipe. The runner's outputs are checked byte for byte against its one-thread output, and its csv
# against the source row for row.
#
# Usage: run_bench.sh [SIZE_MB]   (default 200)
#   BUILD_DIR, DATA_DIR   where to build (Release) and keep the data; defaults beside the repo
#   CPUS                  the cores for taskset (default 9-12)
#   THREADS               thread counts (default 1, 2, 4 and the number of cores in CPUS; run
#                         with CPUS set to every core for the all-cores figure)
#   ROUNDS                interleaved rounds (default 5): each round runs every command once, so
#                         a neighbour's burst on a shared machine spreads over all of them; the
#                         medians are reported
#   NO_DUCKDB=1           the runner alone
# Both write to a file on the same file system. The runner's output goes to standard output
# redirected to the file, as DuckDB writes its file without syncing it; with --output the runner
# also syncs the file before renaming it into place (WITH_OUTPUT=1 times that too).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
size=${1:-200}
build=${BUILD_DIR:-$repo/../build-output-bench}
data=${DATA_DIR:-$build/bench-data}
python=${PYTHON:-/usr/bin/python3}
cpus=${CPUS:-9-12}
rounds=${ROUNDS:-5}
cores=$(taskset -c "$cpus" nproc)
threads_list=${THREADS:-$(printf '%s\n' 1 2 4 "$cores" | sort -nu | tr '\n' ' ')}

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DDRAVELIN_TESTS=OFF >/dev/null
cmake --build "$build" -j6 --target dravelin >/dev/null
runner=$build/bin/dravelin
mkdir -p "$data"
csv=$data/bench-$size.csv
[ -f "$csv" ] || "$python" "$here/../delimited/make_data.py" "$csv" "$data/bench-$size.tsv" "$size"
out=$(mktemp -d "$data/output-XXXXXX")
duck=$(mktemp -d)
trap 'rm -rf "$out" "$duck"' EXIT
if [ -z "${NO_DUCKDB:-}" ]; then
  # DuckDB from npm at a pinned version, into a folder of its own for this run.
  npm install --silent --no-audit --no-fund --prefix "$duck" @duckdb/node-api@1.5.6-r.1 >/dev/null
  cp "$here/measure_duckdb_copy.mjs" "$duck/"
fi

ours() {  # ours FORMAT THREADS [OPTIONS...]: the runner converting the csv
  format=$1 t=$2
  shift 2
  taskset -c "$cpus" "$runner" --no-progress --threads "$t" --format "$format" "$@" \
    run Korvath.DelimitedReader.1 Source="$csv" HasColumnNames=true
}
seconds() {  # seconds FILE COMMAND...: the command's wall time, its output going to FILE
  to=$1
  shift
  start=$(date +%s.%N)
  "$@" >"$to"
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l | xargs printf '%.3f'
}

echo "== $(du -m "$csv" | cut -f1) MB of csv; cores $cpus ($cores); threads $threads_list; $rounds interleaved rounds, medians"
echo "   (a machine shared with other developers: figures drift between runs; compare within one run)"

# The outputs first: every thread count gives the one-thread bytes; csv gives back the source's rows.
for format in json csv; do
  ours $format 1 >"$out/one.$format"
  for t in $threads_list; do
    ours $format "$t" >"$out/t.$format"
    cmp -s "$out/one.$format" "$out/t.$format" || { echo "FAIL: $format at $t threads differs from 1 thread"; exit 1; }
  done
done
"$python" - "$csv" "$out/one.csv" <<'PY' || { echo "FAIL: the csv output does not give back the source's rows"; exit 1; }
import csv, sys
with open(sys.argv[1], newline='') as a, open(sys.argv[2], newline='') as b:
    for n, (x, y) in enumerate(zip(csv.reader(a), csv.reader(b))):
        if x != y: sys.exit(f"row {n}: {x} != {y}")
PY
echo "outputs: json and csv byte for byte the same at every thread count; csv row for row the source"
rm -f "$out"/*

results=$out/results
for r in $(seq "$rounds"); do
  for t in $threads_list; do
    for format in json csv; do
      echo "ours-$format $t $(seconds "$out/o.$format" ours $format "$t")" >>"$results"
      if [ -n "${WITH_OUTPUT:-}" ]; then
        echo "ours-$format-o $t $(seconds /dev/null ours $format "$t" -o "$out/f.$format")" >>"$results"
      fi
      if [ -z "${NO_DUCKDB:-}" ]; then
        w=$(seconds "$out/duck.line" taskset -c "$cpus" node "$duck/measure_duckdb_copy.mjs" "$csv" "$out/d.$format" \
            $format "$t")
        echo "duck-$format $t $w $(cut -d' ' -f2 "$out/duck.line")" >>"$results"
      fi
      rm -f "$out"/o.* "$out"/d.* "$out"/f.*
    done
    echo "first-csv-row $t $(taskset -c "$cpus" "$python" "$here/first_row.py" "$runner" --no-progress --threads "$t" \
      --format csv run Korvath.DelimitedReader.1 Source="$csv" HasColumnNames=true)" >>"$results"
  done
done

"$python" - "$results" "$threads_list" <<'PY'
import statistics, sys
rows = [l.split() for l in open(sys.argv[1])]
threads = sys.argv[2].split()
med = lambda name, t, col=2: statistics.median(float(r[col]) for r in rows if r[0] == name and r[1] == t)
has = lambda name: any(r[0] == name for r in rows)
print(f"{'threads':>7} | {'ours json':>9} | {'duck json':>15} | {'ratio':>5} | {'ours csv':>8} | {'duck csv':>15} | {'ratio':>5} | first csv row")
for t in threads:
    line = f"{t:>7} |"
    for f in ("json", "csv"):
        o = med(f"ours-{f}", t)
        if has(f"duck-{f}"):
            dw, ds = med(f"duck-{f}", t), med(f"duck-{f}", t, 3)
            line += f" {o:8.3f}s | {dw:6.3f}s ({ds:5.3f}s) | {ds / o:5.2f} |"
        else:
            line += f" {o:8.3f}s | {'-':>15} | {'-':>5} |"
    line += f" {med('first-csv-row', t):.3f}s"
    print(line)
    if has("ours-json-o"):
        print(f"{'':>7}   with --output (synced): json {med('ours-json-o', t):.3f}s, csv {med('ours-csv-o', t):.3f}s")
print("duck: whole process (the COPY statement alone); ratio = DuckDB's statement / ours, whole process (>= 1: ours as fast)")
PY
