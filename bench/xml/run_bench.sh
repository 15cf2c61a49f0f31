#!/usr/bin/env bash
# Builds the XML benchmarks in Release (own build folder), generates the record files and prints
# throughput and peak memory of the XML reader, bare expat and the two Python parsers.
# Settings: XML_BENCH_BUILD_DIR (build folder), XML_BENCH_DATA_DIR (generated files),
# XML_BENCH_MB (size of the large file, default 200).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
build="${XML_BENCH_BUILD_DIR:-$repo/../build-xml-bench}"
data="${XML_BENCH_DATA_DIR:-$build/bench-data}"
size="${XML_BENCH_MB:-200}"
# The system interpreter, which has lxml.
python="${XML_BENCH_PYTHON:-/usr/bin/python3}"
small=$(python3 -c "print(max(1, $size / 10))")

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DDRAVELIN_BENCH=ON -DDRAVELIN_TESTS=OFF \
  ${DRAVELIN_EXCLUDE:+-DDRAVELIN_EXCLUDE="$DRAVELIN_EXCLUDE"} >/dev/null
cmake --build "$build" -j"$(nproc)" --target xml_reader_bench expat_floor_bench >/dev/null

mkdir -p "$data"
large="$data/records-${size}MB.xml"
little="$data/records-${small}MB.xml"
[ -f "$large" ] || python3 "$here/generate_records.py" "$large" "$size"
[ -f "$little" ] || python3 "$here/generate_records.py" "$little" "$small"

echo "== ${size} MB file"
"$build/bin/expat_floor_bench" "$large"
"$build/bin/xml_reader_bench" "$large"
"$python" "$here/python_iterparse_bench.py" "$large" etree
"$python" "$here/python_iterparse_bench.py" "$large" lxml
echo "== ${small} MB file (memory should not grow with the file)"
"$build/bin/xml_reader_bench" "$little"
