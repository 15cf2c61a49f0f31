#!/usr/bin/env bash
# Measures, in one run, the transport decoder against readstat (converting to CSV) and
# pandas.read_sas (format xport) on the same generated ~100 MB file, and prints MB/s for each.
#
# usage: bench/xpt/run_bench.sh [MEGABYTES]
# Environment: BUILD_DIR (default: build-bench beside the source tree), XPT_BENCH_DRIVER (an
# already built xpt_bench to use instead of building one), KEEP_DATA=1 to keep the files.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
megabytes="${1:-100}"
build="${BUILD_DIR:-$root/../build-bench}"

driver="${XPT_BENCH_DRIVER:-}"
if [[ -z "$driver" ]]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DDRAVELIN_BENCH=ON -DDRAVELIN_TESTS=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)" --target xpt_bench >/dev/null
  driver="$build/bin/xpt_bench"
fi

work="$(mktemp -d)"
if [[ "${KEEP_DATA:-0}" != 1 ]]; then trap 'rm -rf "$work"' EXIT; fi
data="$work/bench.xpt"
python3 "$here/generate_xpt.py" "$data" "$megabytes"
size_mb="$(python3 -c 'import os,sys; print("%.1f" % (os.path.getsize(sys.argv[1]) / 1e6))' "$data")"
cat "$data" >/dev/null  # same page-cache state for every reader

"$driver" "$data" 3

rate() {  # rate SECONDS -> MB/s
  python3 -c 'import sys; print("%.1f" % (float(sys.argv[1]) / float(sys.argv[2])))' "$size_mb" "$1"
}
seconds_of() {  # seconds_of COMMAND... -> wall seconds of the command
  local start end
  start="$(date +%s.%N)"
  "$@" >/dev/null 2>&1
  end="$(date +%s.%N)"
  python3 -c 'import sys; print("%.3f" % (float(sys.argv[2]) - float(sys.argv[1])))' "$start" "$end"
}

if command -v readstat >/dev/null; then
  t="$(seconds_of readstat "$data" "$work/out.csv")"
  echo "readstat (to CSV): ${size_mb} MB in ${t} s = $(rate "$t") MB/s"
else
  echo "readstat: not installed (apt-get install readstat)"
fi

pandas_python=""
while read -r candidate; do
  if "$candidate" -c 'import pandas' 2>/dev/null; then pandas_python="$candidate"; break; fi
done < <(type -a -p python3 python3.11 python3.12 python3.13 2>/dev/null | awk '!seen[$0]++')
if [[ -n "$pandas_python" ]]; then
  t="$("$pandas_python" - "$data" <<'PY'
import sys, time
import pandas as pd
start = time.perf_counter()
frame = pd.read_sas(sys.argv[1], format="xport")
print("%.3f" % (time.perf_counter() - start))
PY
)"
  echo "pandas.read_sas (xport): ${size_mb} MB in ${t} s = $(rate "$t") MB/s"
else
  echo "pandas: not installed (apt-get install python3-pandas)"
fi
