#!/usr/bin/env bash
# Builds the runner and the component library, then runs the main job on the bundled sample data.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build" >&2
cd "$root"
echo "== dravelin classes" >&2
build/bin/dravelin classes
