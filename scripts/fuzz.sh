#!/usr/bin/env bash
# Builds the fuzz targets with clang (sanitizers and coverage instrumentation) in their own build
# folder and runs every target for the given number of seconds (default 60), several at once.
# Prints one line per target and exits 0 only when every target ran clean.
#
#   scripts/fuzz.sh [SECONDS]
#
# Environment: FUZZ_BUILD_DIR (build folder, default build-fuzz), FUZZ_JOBS (targets run at
# once, default the number of cores), FUZZ_TARGETS (names to run, default all), CC/CXX (clang).
# Each target's working corpus and any crashing input are kept in $FUZZ_BUILD_DIR/fuzz-work/<name>/;
# a crashing input belongs, once fixed, in fuzz/regressions/<name>/.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
jobs=${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}
cc=${CC:-clang-14}
cxx=${CXX:-clang++-14}
command -v "$cxx" >/dev/null || { cc=clang; cxx=clang++; }
command -v "$cxx" >/dev/null || { echo "fuzz: no clang found" >&2; exit 1; }

mkdir -p "$build"
CC=$cc CXX=$cxx cmake -S "$root" -B "$build" -DDRAVELIN_FUZZ=ON -DDRAVELIN_TESTS=OFF -DDRAVELIN_SANITIZE=ON \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >"$build/configure.log" 2>&1 \
  || { echo "fuzz: configure failed, see $build/configure.log" >&2; exit 1; }
cmake --build "$build" --target fuzzers -j"$jobs" >"$build/build.log" 2>&1 \
  || { echo "fuzz: build failed, see $build/build.log" >&2; exit 1; }

targets=${FUZZ_TARGETS:-$(cd "$root/fuzz" && ls ./*_fuzzer.cpp | sed 's|^\./||; s|_fuzzer\.cpp$||')}
work=$build/fuzz-work

run_one() {
  local name=$1 dir=$work/$1
  mkdir -p "$dir/corpus" "$dir/artifacts"
  rm -f "$dir/artifacts"/*
  local inputs=("$dir/corpus" "$root/fuzz/corpus/$name")
  [[ -d $root/fuzz/regressions/$name ]] && inputs+=("$root/fuzz/regressions/$name")
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/bin/${name}_fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -max_len=65536 \
      -artifact_prefix="$dir/artifacts/" -print_final_stats=1 "${inputs[@]}" >"$dir/log" 2>&1
  local rc=$? runs
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$dir/log" | grep -o '[0-9]*$' | tail -1)
  if ((rc == 0)); then
    echo "fuzz: $name ok: ${runs:-?} runs in ${seconds}s, corpus $(ls "$dir/corpus" | wc -l) inputs"
  else
    echo "fuzz: $name FAILED (exit $rc): $(ls "$dir/artifacts" | head -1) see $dir/log"
  fi
  return $rc
}

# Each target leaves its exit status in a file: `wait PID` loses the status of a job that the
# throttle's `jobs` already reaped ("not a child of this shell").
failed=0
names=()
for name in $targets; do
  while (($(jobs -rp | wc -l) >= jobs)); do sleep 1; done
  mkdir -p "$work/$name"
  rm -f "$work/$name/status"
  { run_one "$name"; echo $? >"$work/$name/status"; } &
  names+=("$name")
done
wait
for name in "${names[@]}"; do
  rc=$(cat "$work/$name/status" 2>/dev/null)
  if [[ $rc != 0 ]]; then
    [[ -z $rc ]] && echo "fuzz: $name left no exit status" >&2
    failed=$((failed + 1))
  fi
done
if ((failed)); then
  echo "fuzz: $failed of ${#names[@]} targets failed" >&2
  exit 1
fi
echo "fuzz: all ${#names[@]} targets ran clean for ${seconds}s each"
