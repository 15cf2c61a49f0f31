#!/bin/sh
# Times the HTML reader, as the runner runs it, on one line holding many table tags (rows of
# cells, the shape that costs most to strip) at growing sizes: the time per tag stays the same
# when stripping is linear in the line. Interleaved rounds, the median of each size kept.
#
#   bench/text/html_tags.sh [path of dravelin, default build/bin/dravelin]
#
# SIZES lists the cell counts (default 50000 100000 200000 400000), ROUNDS the rounds (default 5).
# On a shared machine pin the run: taskset -c 2 bench/text/html_tags.sh
set -eu

SRC=$(cd "$(dirname "$0")/../.." && pwd)
RUNNER=${1:-"$SRC/build/bin/dravelin"}
SIZES=${SIZES:-"50000 100000 200000 400000"}
ROUNDS=${ROUNDS:-5}

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT INT TERM

for n in $SIZES; do
  python3 -c "import sys; n = int(sys.argv[1]); open(sys.argv[2], 'w').write('<table>' + '<tr><td>a</td><td>b</td></tr>' * (n // 2) + '</table>\n')" \
    "$n" "$TMP/cells-$n.html"
done

round=1
while [ "$round" -le "$ROUNDS" ]; do
  for n in $SIZES; do
    start=$(date +%s.%N)
    "$RUNNER" run Korvath.HTMLReader.1 "Source=$TMP/cells-$n.html" --count >/dev/null
    end=$(date +%s.%N)
    echo "$n $(echo "$end - $start" | bc)" >>"$TMP/times"
  done
  round=$((round + 1))
done

echo "cells  median seconds  microseconds per cell"
for n in $SIZES; do
  median=$(awk -v n="$n" '$1 == n { print $2 }' "$TMP/times" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  echo "$n $median" | awk '{ printf "%-6s %-15.3f %.3f\n", $1, $2, $2 * 1e6 / $1 }'
done
