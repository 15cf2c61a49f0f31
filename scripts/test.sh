#!/usr/bin/env bash
# The whole test command: the format check, then the test suite in a normal build and in one with
# the address and undefined-behaviour sanitizers, the tests of threaded code (CTest label
# "threads") under ThreadSanitizer, and a short run of every fuzz target.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
jobs=$(nproc 2>/dev/null || echo 2)

echo "== format check" >&2
"$root/scripts/check-format.sh"

echo "== build and test" >&2
"$root/scripts/build.sh" "$root/build" -DDRAVELIN_TESTS=ON
ctest --test-dir "$root/build" -j"$jobs" --output-on-failure

echo "== build and test with sanitizers" >&2
"$root/scripts/build.sh" "$root/build-sanitize" -DDRAVELIN_TESTS=ON -DDRAVELIN_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/build-sanitize" -j"$jobs" --output-on-failure

echo "== build and test threaded code with ThreadSanitizer" >&2
"$root/scripts/build.sh" "$root/build-tsan" -DDRAVELIN_TESTS=ON -DDRAVELIN_SANITIZE=thread \
  -DDRAVELIN_TEST_LABEL=threads --target threads_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir "$root/build-tsan" -j"$jobs" -L threads --no-tests=error --output-on-failure

echo "== fuzz targets, a short smoke run each" >&2
"$root/scripts/install-deps.sh" --fuzz
FUZZ_BUILD_DIR="$root/build-fuzz" "$root/scripts/fuzz.sh" 10
