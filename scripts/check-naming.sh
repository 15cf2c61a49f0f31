#!/usr/bin/env bash
# Checks the names of the project's C++ code against the naming rule of .clang-tidy, over every
# translation unit of a build's compile_commands.json (and the project headers they include);
# lists the names that break it and exits 1.
#   scripts/check-naming.sh [BUILD_DIR]   check (default build; scripts/build.sh makes one)
#   scripts/check-naming.sh --sync        write .clang-tidy's exception lines from the list
# Names that keep an established form (the host's published interface, the components' named
# steps) are listed in scripts/naming-exceptions.txt, one name or regular expression a line.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
list=scripts/naming-exceptions.txt
config=.clang-tidy
kinds=(Class Struct Function Method Parameter LocalVariable PrivateMember)

# The list as one regular expression, anchored: ^(a|b|...)$.
exceptionsRegexp() {
  sed -e 's/[[:space:]]*#.*//' -e '/^[[:space:]]*$/d' "$list" | paste -sd'|' | sed 's/.*/^(&)$/'
}

# .clang-tidy with its exception lines (between the two marker comments) written from the list.
syncedConfig() {
  local regexp
  regexp=$(exceptionsRegexp)
  awk -v regexp="$regexp" -v kinds="${kinds[*]}" '
    /# exceptions begin/ {
      print
      n = split(kinds, k, " ")
      for (i = 1; i <= n; i++)
        printf "  - { key: readability-identifier-naming.%sIgnoredRegexp, value: '\''%s'\'' }\n", k[i], regexp
      skip = 1
      next
    }
    /# exceptions end/ { skip = 0 }
    !skip { print }' "$config"
}

if [[ ${1:-} == --sync ]]; then
  synced=$(syncedConfig)
  printf '%s\n' "$synced" >"$config"
  echo "naming: $config written from $list" >&2
  exit 0
fi

build=${1:-build}
tidy=${CLANG_TIDY:-clang-tidy}
command -v "$tidy" >/dev/null || { echo "naming: $tidy not found (scripts/install-deps.sh installs it)" >&2; exit 1; }
[[ -f $build/compile_commands.json ]] || {
  echo "naming: $build/compile_commands.json not found; configure a build first (scripts/build.sh $build)" >&2
  exit 1
}
if [[ $(syncedConfig) != "$(cat "$config")" ]]; then
  echo "naming: $config does not match $list; run scripts/check-naming.sh --sync" >&2
  exit 1
fi

# The project's own translation units (not the generated ones inside build folders), with their
# compile commands less the compiler's precompiled header, which clang cannot read.
commands=$(mktemp -d)
trap 'rm -rf "$commands"' EXIT
mapfile -t units < <(python3 - "$build/compile_commands.json" "$root" "$commands/compile_commands.json" <<'EOF'
import json, os, shlex, sys
root = sys.argv[2] + os.sep
kept, seen = [], set()
for entry in json.load(open(sys.argv[1])):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    relative = path[len(root):] if path.startswith(root) else None
    if not relative or relative in seen or relative.split(os.sep)[0] not in (
            "frame", "host", "readers", "tools", "tests", "python", "fuzz", "bench"):
        continue
    seen.add(relative)
    words = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    args, skip = [], False
    for w in words:
        if skip:
            skip = False
        elif w == "-include":
            skip = True  # the next word is the precompiled header's source
        elif w != "-Winvalid-pch":
            args.append(w)
    kept.append({"directory": entry["directory"], "file": path, "arguments": args})
    print(relative)
json.dump(kept, open(sys.argv[3], "w"))
EOF
)
jobs=$(nproc 2>/dev/null || echo 2)
# Each unit's naming warnings, and the errors of a unit clang could not read (so that none is
# skipped unseen).
report=$(printf '%s\0' "${units[@]}" |
  xargs -0 -r -n 4 -P "$jobs" "$tidy" -p "$commands" --quiet 2>/dev/null |
  grep -E '^[^ ].*: (warning: .*\[readability-identifier-naming\]|error: )' | sed "s|^$root/||" | sort -u || true)
if [[ -n $report ]]; then
  echo "naming: these names break the rule of $config (new names: camelBack; an established" >&2
  echo "published name goes into $list):" >&2
  echo "$report" | sed 's/^/  /' >&2
  exit 1
fi
echo "naming: ${#units[@]} translation units checked, every name follows the rule" >&2
