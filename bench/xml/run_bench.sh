#!/usr/bin/env bash
# Builds the XML benchmarks in Release (own build folder), generates the record files and prints
# throughput and peak memory of the XML reader, bare expat and the two Python parsers.
# Settings: XML_BENCH_BUILD_DIR (build folder), XML_BENCH_DATA_DIR (generated files),
# XML_BENCH_MB (size of the large file, default 200), XML_BENCH_ROUNDS (interleaved rounds of the
# reader at 1, 2, 4, 8 and 16 threads against xmlwf, fastest of each kept; default 3).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
build="${XML_BENCH_BUILD_DIR:-$repo/../build-xml-bench}"
data="${XML_BENCH_DATA_DIR:-$build/bench-data}"
size="${XML_BENCH_MB:-200}"
# The system interpreter, which has lxml.
python="${XML_BENCH_PYTHON:-/usr/bin/python3}"
small=$(python3 -c "print(max(1, $size / 10))")

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DDRAVELIN_BENCH=ON -DDRAVELIN_TESTS=OFF >/dev/null
cmake --build "$build" -j"${XML_BENCH_JOBS:-$(nproc)}" --target xml_reader_bench expat_floor_bench >/dev/null

mkdir -p "$data"
large="$data/records-${size}MB.xml"
little="$data/records-${small}MB.xml"
[ -f "$large" ] || python3 "$here/generate_records.py" "$large" "$size"
[ -f "$little" ] || python3 "$here/generate_records.py" "$little" "$small"

echo "== ${size} MB file"
"$build/bin/expat_floor_bench" "$large"
"$build/bin/xml_reader_bench" "$large"

# Interleaved rounds: xmlwf (expat's own checker, Debian package expat) and the reader at each
# thread count, one after the other in every round, so that the load of a shared machine falls
# on all of them alike; the fastest run of each is kept.
rounds="${XML_BENCH_ROUNDS:-3}"
declare -A best peak
seconds_of() { awk '{for (i = 1; i <= NF; i++) if ($i == "s") print $(i - 1)}' <<<"$1" | head -1; }
if command -v xmlwf >/dev/null; then
  for ((r = 1; r <= rounds; r++)); do
    t0=$(date +%s.%N)
    xmlwf "$large" >/dev/null
    t=$(echo "$(date +%s.%N) - $t0" | bc -l)
    [ -z "${best[xmlwf]:-}" ] || (($(echo "$t < ${best[xmlwf]}" | bc -l))) && best[xmlwf]=$t
    for n in 1 2 4 8 16; do
      out=$("$build/bin/xml_reader_bench" "$large" record "$n")
      t=$(seconds_of "$out")
      [ -z "${best[$n]:-}" ] || (($(echo "$t < ${best[$n]}" | bc -l))) && best[$n]=$t
      peak[$n]=$(sed -n 's/.*peak RSS *\([0-9.]*\) MiB.*/\1/p' <<<"$out")
    done
  done
  echo "== fastest of $rounds interleaved rounds (a shared machine: expect noise)"
  printf '%-22s %8.2f s\n' "xmlwf" "${best[xmlwf]}"
  for n in 1 2 4 8 16; do
    printf '%-22s %8.2f s  speed-up %5.2fx  vs xmlwf %5.2fx  peak RSS %s MiB\n' "XMLReader, $n threads" \
      "${best[$n]}" "$(echo "${best[1]} / ${best[$n]}" | bc -l)" "$(echo "${best[$n]} / ${best[xmlwf]}" | bc -l)" \
      "${peak[$n]}"
  done
else
  echo "xmlwf not found (Debian package expat): no side-by-side rounds"
fi
"$python" "$here/python_iterparse_bench.py" "$large" etree
"$python" "$here/python_iterparse_bench.py" "$large" lxml
echo "== ${small} MB file (memory should not grow with the file)"
"$build/bin/xml_reader_bench" "$little"
