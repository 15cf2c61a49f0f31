#!/usr/bin/env bash
# Checks that every tracked C and C++ file is formatted as .clang-format says; lists the files
# that are not and exits 1 (fix them with clang-format -i FILE...).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
format=${CLANG_FORMAT:-clang-format}
command -v "$format" >/dev/null || { echo "format: $format not found (scripts/install-deps.sh installs it)" >&2; exit 1; }
jobs=$(nproc 2>/dev/null || echo 2)
unformatted=$(git ls-files -z -- '*.c' '*.cc' '*.cpp' '*.cxx' '*.h' '*.hh' '*.hpp' |
  xargs -0 -r -n 20 -P "$jobs" sh -c '
    for f do "$0" --dry-run --Werror "$f" >/dev/null 2>&1 || echo "$f"; done' "$format" | sort)
if [[ -n $unformatted ]]; then
  echo "format: these files differ from .clang-format (clang-format -i FILE... fixes them):" >&2
  echo "$unformatted" | sed 's/^/  /' >&2
  exit 1
fi
echo "format: every tracked C/C++ file is formatted" >&2
