#!/usr/bin/env bash
# Configures and builds into a build folder:
#   scripts/build.sh [BUILD_DIR] [extra cmake options...] [--target NAME]...
# A new folder uses Ninja when it is installed (it keeps every core busy better than make); an
# existing folder keeps the generator it was made with. --target builds only the targets named.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
shift || true
options=()
targets=()
while (($#)); do
  if [[ $1 == --target ]]; then
    targets+=(--target "$2")
    shift 2
  else
    options+=("$1")
    shift
  fi
done
generator=()
if [[ ! -f $build/CMakeCache.txt && -z ${CMAKE_GENERATOR:-} ]] && command -v ninja >/dev/null; then
  generator=(-G Ninja)
fi
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" >/dev/null
cmake --build "$build" -j"$jobs" "${targets[@]}"
