#!/usr/bin/env bash
# Builds and runs the whole test suite twice: a normal build, and one with the address and
# undefined-behaviour sanitizers.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
jobs=$(nproc 2>/dev/null || echo 2)

echo "== build and test" >&2
"$root/scripts/build.sh" "$root/build"
ctest --test-dir "$root/build" -j"$jobs" --output-on-failure

echo "== build and test with sanitizers" >&2
"$root/scripts/build.sh" "$root/build-sanitize" -DDRAVELIN_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/build-sanitize" -j"$jobs" --output-on-failure

echo "== fuzz targets, a short smoke run each" >&2
"$root/scripts/install-deps.sh" --fuzz
FUZZ_BUILD_DIR="$root/build-fuzz" "$root/scripts/fuzz.sh" 10
