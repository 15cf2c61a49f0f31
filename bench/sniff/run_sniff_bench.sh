#!/bin/sh
# How often the delimited reader's Sniff reads a file as DuckDB's read_csv sniffer does (records,
# header names, every column as text), over the CSV files of the shared corpora and a generated
# set of pipe, semicolon, tab and comma extracts quoted with " or ', escaped with a backslash,
# with and without lines before the header and a header. Not a timing: one run is the figure.
# Usage: run_sniff_bench.sh   (OURS="Delimiter=FigureOut HasColumnNames=true": the first-line rule; BUILD_DIR: the build with the runner, default ../../build;
# TESTDATA: the shared corpora, default beside the clone; DUCK_DIR: where DuckDB is installed)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$repo/build}
testdata=${TESTDATA:-$repo/../shared/testdata}
python=${PYTHON:-/usr/bin/python3}
work=${WORK_DIR:-$build/sniff-bench}
duck=${DUCK_DIR:-$work/duckdb}

cmake --build "$build" --target dravelin KexBaseSources >/dev/null
mkdir -p "$work"
# DuckDB runs from node, installed at a pinned version into a folder of its own.
if [ ! -d "$duck/node_modules/@duckdb/node-api" ]; then
  mkdir -p "$duck"
  npm install --silent --no-audit --no-fund --prefix "$duck" @duckdb/node-api@1.5.6-r.1 >/dev/null
fi
cp "$here/duckdb_records.mjs" "$duck/"

rm -rf "$work/generated"
"$python" "$here/make_sniff_set.py" "$work/generated"
files=$(mktemp)
trap 'rm -f "$files"' EXIT
for folder in csv-spectrum csv-test-data fastcsv-cases; do
  [ -d "$testdata/$folder" ] && find "$testdata/$folder" -type f \( -name '*.csv' -o -name '*.tsv' -o -name '*.txt' \)
done | sort >"$files"
find "$work/generated" -type f | sort >>"$files"

# shellcheck disable=SC2046
node "$duck/duckdb_records.mjs" $(cat "$files") >"$work/duckdb.jsonl"
# shellcheck disable=SC2046
"$python" "$here/compare.py" "$build/bin/dravelin" "$work/duckdb.jsonl" $(cat "$files")
