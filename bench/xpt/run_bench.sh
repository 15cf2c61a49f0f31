#!/usr/bin/env bash
# Measures, in one run, the transport reader through the runner at 1, 2, 4, 8 and 16 threads
# (--threads) against readstat (converting to CSV) and pandas.read_sas (format xport) on the same
# generated ~100 MB file: interleaved rounds, the fastest of each, with its peak memory. Then the
# same on two processors only (taskset -c 0,1): the default thread count there must not be
# slower than the serial path. The decoding layer's own throughput comes first.
#
# usage: bench/xpt/run_bench.sh [MEGABYTES]
# Environment: BUILD_DIR (default: build-bench beside the source tree), XPT_BENCH_DRIVER (an
# already built xpt_bench to use instead of building one), ROUNDS (default 3), THREADS (default
# "1 2 4 8 16"), KEEP_DATA=1 to keep the files.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
megabytes="${1:-100}"
build="${BUILD_DIR:-$root/../build-bench}"
rounds="${ROUNDS:-3}"
thread_counts="${THREADS:-1 2 4 8 16}"

driver="${XPT_BENCH_DRIVER:-}"
targets=(dravelin KexBaseSources)
[[ -z "$driver" ]] && targets+=(xpt_bench)
mkdir -p "$build"
if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DDRAVELIN_BENCH=ON -DDRAVELIN_TESTS=OFF &&
  cmake --build "$build" -j8 --target "${targets[@]}"; } >"$build/bench-build.log" 2>&1; then
  tail -n 30 "$build/bench-build.log" >&2
  exit 1
fi
[[ -z "$driver" ]] && driver="$build/bin/xpt_bench"
runner="$build/bin/dravelin"

work="$(mktemp -d)"
if [[ "${KEEP_DATA:-0}" != 1 ]]; then trap 'rm -rf "$work"' EXIT; fi
data="$work/bench.xpt"
python3 "$here/generate_xpt.py" "$data" "$megabytes"
size_mb="$(python3 -c 'import os,sys; print("%.1f" % (os.path.getsize(sys.argv[1]) / 1e6))' "$data")"
cat "$data" >/dev/null  # same page-cache state for every reader

"$driver" "$data" 3

# The records the runner counts must be the observations of the file, at every thread count.
expected="$("$runner" run Korvath.XPTReader.1 "Source=$data" --count --threads 1)"
for t in $thread_counts; do
  got="$("$runner" run Korvath.XPTReader.1 "Source=$data" --count --threads "$t")"
  if [[ "$got" != "$expected" ]]; then
    echo "ours at $t threads counted $got records, not $expected" >&2
    exit 1
  fi
done

pandas_python=""
while read -r candidate; do
  if "$candidate" -c 'import pandas' 2>/dev/null; then pandas_python="$candidate"; break; fi
done < <(type -a -p python3 python3.11 python3.12 python3.13 /usr/bin/python3 2>/dev/null | awk '!seen[$0]++')
have_readstat=0
command -v readstat >/dev/null && have_readstat=1

# measure NAME COMMAND...: one timed run; keeps the fastest seconds and its peak memory per NAME.
declare -A best_seconds best_kb
measure() {
  local name="$1"
  shift
  local start end seconds kb
  start="$(date +%s.%N)"
  /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null 2>"$work/err" || {
    echo "$name failed:" >&2
    cat "$work/err" >&2
    exit 1
  }
  end="$(date +%s.%N)"
  seconds="$(python3 -c 'import sys; print("%.3f" % (float(sys.argv[2]) - float(sys.argv[1])))' "$start" "$end")"
  kb="$(tail -n 1 "$work/rss")"
  if [[ -z "${best_seconds[$name]:-}" ]] ||
    python3 -c 'import sys; sys.exit(0 if float(sys.argv[1]) < float(sys.argv[2]) else 1)' "$seconds" "${best_seconds[$name]}"; then
    best_seconds[$name]="$seconds"
    best_kb[$name]="$kb"
  fi
}

pandas_script="$work/read_sas.py"
cat >"$pandas_script" <<'PY'
import sys
import pandas as pd
frame = pd.read_sas(sys.argv[1], format="xport")
PY

names=()
for t in $thread_counts; do names+=("ours-$t"); done
[[ $have_readstat == 1 ]] && names+=(readstat)
[[ -n "$pandas_python" ]] && names+=(pandas)

for ((round = 1; round <= rounds; round++)); do
  for name in "${names[@]}"; do
    case "$name" in
      ours-*) measure "$name" "$runner" run Korvath.XPTReader.1 "Source=$data" --count --threads "${name#ours-}" ;;
      readstat) measure readstat readstat "$data" "$work/out-$round.csv" ;;
      pandas) measure pandas "$pandas_python" "$pandas_script" "$data" ;;
    esac
  done
  rm -f "$work"/out-*.csv
done

echo "== $size_mb MB, fastest of $rounds interleaved rounds (wall time of the whole process, peak memory)"
serial="${best_seconds[ours-1]:-}"
for name in "${names[@]}"; do
  python3 - "$name" "${best_seconds[$name]}" "${best_kb[$name]}" "$size_mb" "$serial" \
    "${best_seconds[pandas]:-}" "${best_seconds[readstat]:-}" <<'PY'
import sys
name, seconds, kb, size, serial, pandas, readstat = sys.argv[1:8]
seconds = float(seconds)
line = "%-10s %7.3f s %8.1f MB/s %7.1f MB peak" % (name, seconds, float(size) / seconds, int(kb) / 1024)
if name.startswith("ours-"):
    if serial:
        line += "   %.2fx the serial path" % (float(serial) / seconds)
    if pandas:
        line += ", %.1fx pandas" % (float(pandas) / seconds)
    if readstat:
        line += ", %.1fx readstat" % (float(readstat) / seconds)
print(line)
PY
done
[[ $have_readstat == 1 ]] || echo "readstat: not installed (apt-get install readstat)"
[[ -n "$pandas_python" ]] || echo "pandas: not installed (apt-get install python3-pandas)"

# Two processors: the default (every processor the process may use, two here) against --threads 1.
if command -v taskset >/dev/null && taskset -c 0,1 true 2>/dev/null; then
  best_seconds=()
  best_kb=()
  for ((round = 1; round <= rounds; round++)); do
    measure two-serial taskset -c 0,1 "$runner" run Korvath.XPTReader.1 "Source=$data" --count --threads 1
    measure two-default taskset -c 0,1 "$runner" run Korvath.XPTReader.1 "Source=$data" --count
  done
  echo "== on two processors (taskset -c 0,1): --threads 1 ${best_seconds[two-serial]} s," \
    "default ${best_seconds[two-default]} s"
fi
