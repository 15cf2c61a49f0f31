#!/bin/sh
# The runner as a user runs it, as whole processes pinned to the same cores: `dravelin FILE` (the
# file reader choosing the reader) against the chosen reader run directly, for the delimited,
# transport, XML, text and workbook readers; the text reader by line against `wc -l`; and the peak
# memory of each, with the cache writer's beside them. Every figure at 1, 2 and 4 threads (and
# ALL_THREADS when set), each on that many cores, in interleaved rounds, medians.
#   bench/runner/run_bench.sh
# BUILD_DIR (default a Release build beside the repo; an existing build is used as it is),
# DATA_DIR (generated inputs), CORES (the cores to pin to, default 9-12; a thread count of N runs
# on the first N of them), ROUNDS (default 5), THREADS (default "1 2 4"), CASES (default
# "delimited transport xml text workbook cachewrite").
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$repo/../build-runner-bench}
data=${DATA_DIR:-$build/bench-data}
python=${PYTHON:-/usr/bin/python3}

if [ ! -x "$build/bin/dravelin" ]; then
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DDRAVELIN_TESTS=OFF >/dev/null
  cmake --build "$build" -j8 --target dravelin KexBaseSources >/dev/null
fi
mkdir -p "$data"
[ -f "$data/bench-200.csv" ] || "$python" "$repo/bench/delimited/make_data.py" "$data/bench-200.csv" "$data/bench-200.tsv" 200
[ -f "$data/bench-40.csv" ] || "$python" "$repo/bench/delimited/make_data.py" "$data/bench-40.csv" "$data/bench-40.tsv" 40
[ -f "$data/bench-100.xpt" ] || "$python" "$repo/bench/xpt/generate_xpt.py" "$data/bench-100.xpt" 100 >/dev/null
[ -f "$data/records-200MB.xml" ] || "$python" "$repo/bench/xml/generate_records.py" "$data/records-200MB.xml" 200
for rows in 100000 200000 400000; do
  [ -f "$data/sheet-$rows.xlsx" ] || "$python" "$here/make_workbook.py" "$data/sheet-$rows.xlsx" "$rows"
done
# The text reader reads the CSV's lines; the file reader chooses it by the extension.
[ -f "$data/bench-200.txt" ] || cp "$data/bench-200.csv" "$data/bench-200.txt"

exec "$python" "$here/measure.py" --runner "$build/bin/dravelin" --data "$data" \
  --cores "${CORES:-9-12}" --rounds "${ROUNDS:-5}" --threads "${THREADS:-1 2 4}" \
  --cases "${CASES:-delimited transport xml text workbook cachewrite}" ${ALL_THREADS:+--all "$ALL_THREADS"}
