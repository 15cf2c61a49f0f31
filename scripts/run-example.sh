#!/usr/bin/env bash
# Builds the runner and the component library, then runs the main job on the bundled sample data:
# the file reader picks each sample's reader by its extension.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build" --target dravelin --target KexBaseSources >&2
cd "$root"
run() {
  echo "== dravelin $*" >&2
  build/bin/dravelin "$@"
}
run run Korvath.FileReader.1 Source=examples/data/compounds.csv HasColumnNames=true TitleLines=1 --format table
run run Korvath.FileReader.1 Source=examples/data/assays.html Conversion=StripHTML PutTextInProperty=Line
run run Korvath.TextReader.1 Source=examples/data/notes.txt DelimitUsing=EndOfParagraph
