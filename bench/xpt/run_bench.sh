#!/usr/bin/env bash
# Measures, in one run, the transport reader through the runner at 1, 2, 4, 8 and 16 threads
# (--threads) against readstat (converting to CSV) and pandas.read_sas (format xport) on the same
# generated ~100 MB file: interleaved rounds, the fastest and the median of each, with the peak
# memory of the fastest; the ratios to the peers are given for both, so that one noisy round
# decides neither. Every command runs on the processors of CPUS. Then the same on two
# processors only (PAIR): the default thread count there must not be slower than the serial
# path. The decoding layer's own throughput comes first.
#
# usage: bench/xpt/run_bench.sh [MEGABYTES]
# Environment: BUILD_DIR (default: build-bench beside the source tree), XPT_BENCH_DRIVER (an
# already built xpt_bench to use instead of building one), ROUNDS (default 9), THREADS (default
# "1 2 4 8 16"), CPUS (the processors every command is pinned to; default: not pinned), PAIR
# (default 0,1, the two processors of the two-processor check), KEEP_DATA=1 to keep the files.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
megabytes="${1:-100}"
build="${BUILD_DIR:-$root/../build-bench}"
rounds="${ROUNDS:-9}"
thread_counts="${THREADS:-1 2 4 8 16}"
cpus="${CPUS:-}"
pair="${PAIR:-0,1}"
pin=()
[[ -n "$cpus" ]] && command -v taskset >/dev/null && taskset -c "$cpus" true 2>/dev/null && pin=(taskset -c "$cpus")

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

"${pin[@]}" "$driver" "$data" 3

# The records the runner counts must be the observations of the file, at every thread count.
expected="$("${pin[@]}" "$runner" run Korvath.XPTReader.1 "Source=$data" --count --threads 1)"
for t in $thread_counts; do
  got="$("${pin[@]}" "$runner" run Korvath.XPTReader.1 "Source=$data" --count --threads "$t")"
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

# measure NAME COMMAND...: one timed run; keeps the fastest seconds and its peak memory per NAME,
# and every round's seconds for the median.
declare -A best_seconds best_kb all_seconds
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
  all_seconds[$name]="${all_seconds[$name]:-} $seconds"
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
      ours-*) measure "$name" "${pin[@]}" "$runner" run Korvath.XPTReader.1 "Source=$data" --count --threads "${name#ours-}" ;;
      readstat) measure readstat "${pin[@]}" readstat "$data" "$work/out-$round.csv" ;;
      pandas) measure pandas "${pin[@]}" "$pandas_python" "$pandas_script" "$data" ;;
    esac
  done
  rm -f "$work"/out-*.csv
done

echo "== $size_mb MB, $rounds interleaved rounds on processors $cpus (wall time of the whole process;" \
  "fastest, then median; peak memory of the fastest)"
median() { python3 -c 'import statistics, sys; print(statistics.median(float(x) for x in sys.argv[1:]))' "$@"; }
declare -A median_seconds
for name in "${names[@]}"; do
  # shellcheck disable=SC2086  # the rounds' seconds, one word each
  median_seconds[$name]="$(median ${all_seconds[$name]})"
done
for name in "${names[@]}"; do
  python3 - "$name" "${best_seconds[$name]}" "${median_seconds[$name]}" "${best_kb[$name]}" "$size_mb" \
    "${best_seconds[ours-1]:-}" "${best_seconds[pandas]:-}" "${median_seconds[pandas]:-}" \
    "${best_seconds[readstat]:-}" "${median_seconds[readstat]:-}" <<'PY'
import sys
name, best, med, kb, size, serial, pandas, pandas_med, readstat, readstat_med = sys.argv[1:11]
best, med = float(best), float(med)
line = "%-10s %7.3f s (median %7.3f s) %8.1f MB/s %7.1f MB peak" % (
    name, best, med, float(size) / best, int(kb) / 1024)
if name.startswith("ours-"):
    if serial:
        line += "   %.2fx the serial path" % (float(serial) / best)
    if pandas:
        line += ", %.1fx pandas (median %.1fx)" % (float(pandas) / best, float(pandas_med) / med)
    if readstat:
        line += ", %.1fx readstat (median %.1fx)" % (float(readstat) / best, float(readstat_med) / med)
print(line)
PY
done
[[ $have_readstat == 1 ]] || echo "readstat: not installed (apt-get install readstat)"
[[ -n "$pandas_python" ]] || echo "pandas: not installed (apt-get install python3-pandas)"

# Two processors: the default (every processor the process may use, two here) against --threads 1.
if command -v taskset >/dev/null && taskset -c "$pair" true 2>/dev/null; then
  best_seconds=()
  best_kb=()
  all_seconds=()
  for ((round = 1; round <= rounds; round++)); do
    measure two-serial taskset -c "$pair" "$runner" run Korvath.XPTReader.1 "Source=$data" --count --threads 1
    measure two-default taskset -c "$pair" "$runner" run Korvath.XPTReader.1 "Source=$data" --count
  done
  # shellcheck disable=SC2086
  echo "== on two processors (taskset -c $pair): --threads 1 ${best_seconds[two-serial]} s" \
    "(median $(median ${all_seconds[two-serial]}) s), default ${best_seconds[two-default]} s" \
    "(median $(median ${all_seconds[two-default]}) s)"
fi
