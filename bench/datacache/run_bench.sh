#!/bin/sh
# Builds the data cache benchmark in Release in its own build folder and runs it on the CSV file
# bench/delimited/make_data.py makes (SIZE_MB, default 200): the delimited reader with THREADS
# threads (default 0: every CPU the process may use) and with one, the Writer fed by it, and the
# replay, in interleaved rounds.
#   bench/datacache/run_bench.sh [SIZE_MB]
#   BUILD_DIR (default ./build-bench-datacache), DATA_DIR (default $BUILD_DIR/bench-data),
#   THREADS, ROUNDS (default 3), WORK_DIR (the caches written, default a new folder in the temp
#   folder), ONLY=write (the read and the write with THREADS alone, for profiling the write),
#   ONLY=replay (the cache written once, then the read and the replay with THREADS alone, beside
#   filling a host record with every record's texts read beforehand: the least a replay takes);
#   RECORDS=N also runs the ten-property comparison of N records against the standard streams.
# On a shared machine pin it: taskset -c 2-14 THREADS=12 bench/datacache/run_bench.sh
set -eu
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$PWD/build-bench-datacache}
data=${DATA_DIR:-$build/bench-data}
size=${1:-200}
python=${PYTHON:-/usr/bin/python3}
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DDRAVELIN_BENCH=ON -DDRAVELIN_TESTS=OFF >/dev/null
cmake --build "$build" -j8 --target datacache_bench >/dev/null
mkdir -p "$data"
csv=$data/bench-$size.csv
[ -f "$csv" ] || "$python" "$src/bench/delimited/make_data.py" "$csv" "$data/bench-$size.tsv" "$size"
set -- --csv "$csv" --threads "${THREADS:-0}" --rounds "${ROUNDS:-3}"
[ -z "${WORK_DIR:-}" ] || set -- "$@" --work "$WORK_DIR"
[ -z "${ONLY:-}" ] || set -- "$@" --only "$ONLY"
"$build/bin/datacache_bench" "$@"
if [ -n "${RECORDS:-}" ]; then
  "$build/bin/datacache_bench" "$RECORDS"
fi
