#!/bin/sh
# Builds the text reader benchmark (Release) into its own build directory, generates a 200 MB text
# file under a temporary directory and compares the reader with `wc -l` and a Python line loop.
#
#   bench/text/run_bench.sh [size in MB, default 200]
set -eu

SRC=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD_DIR:-"$SRC/../build-bench-text"}
SIZE_MB=${1:-200}
EXCLUDE=${DRAVELIN_EXCLUDE:-}

cmake -S "$SRC" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DDRAVELIN_BENCH=ON -DDRAVELIN_TESTS=OFF \
  -DDRAVELIN_EXCLUDE="$EXCLUDE" >/dev/null
cmake --build "$BUILD" -j8 --target text_reader_bench >/dev/null

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT INT TERM
FILE="$TMP/lines.txt"

# Lines of 20 to 180 characters of words and numbers, a realistic log-like text.
python3 - "$FILE" "$SIZE_MB" <<'PY'
import random, sys
path, size = sys.argv[1], int(sys.argv[2]) * 1000 * 1000
random.seed(7)
words = ["alpha", "beta", "gamma", "delta", "epsilon", "record", "value", "2024-01-01", "12345", "x=3.14",
         "status:ok", "path/to/file", "lorem", "ipsum", "dolor", "sit", "amet"]
block = []
for _ in range(20000):
    n = random.randint(20, 180)
    line = ""
    while len(line) < n:
        line += random.choice(words) + " "
    block.append(line[:n])
chunk = ("\n".join(block) + "\n").encode()
with open(path, "wb") as f:
    written = 0
    while written < size:
        piece = chunk[: size - written]
        f.write(piece)
        written += len(piece)
PY

BYTES=$(wc -c <"$FILE")
cat "$FILE" >/dev/null  # the same warm page cache for every contender

now() { python3 -c 'import time; print(time.perf_counter())'; }
mbps() { python3 -c "import sys; print('%.1f' % ($BYTES / 1e6 / float(sys.argv[1])))" "$1"; }

T0=$(now); LINES=$(wc -l <"$FILE"); T1=$(now)
WC=$(python3 -c "print($T1 - $T0)")
echo "wc -l: $LINES lines, $(printf '%.3f' "$WC") s, $(mbps "$WC") MB/s"

PYT=$(python3 - "$FILE" <<'PY'
import sys, time
t = time.perf_counter()
n = 0
for line in open(sys.argv[1]):
    n += 1
print(time.perf_counter() - t)
PY
)
echo "python for line in open(): $(printf '%.3f' "$PYT") s, $(mbps "$PYT") MB/s"

# The reader at each thread count (THREADS may list others), fastest of REPEAT interleaved rounds,
# with its peak memory from /usr/bin/time -v.
REPEAT=${REPEAT:-3}
THREADS=${THREADS:-"1 2 4 8 16"}
for t in $THREADS; do echo 999999 >"$TMP/best-$t"; done
for _ in $(seq "$REPEAT"); do
  for t in $THREADS; do
    /usr/bin/time -v "$BUILD/bin/text_reader_bench" "$FILE" "$t" >"$TMP/out.txt" 2>"$TMP/time.txt"
    s=$(sed 's/.*records, \([0-9.]*\) s.*/\1/' "$TMP/out.txt")
    if python3 -c "import sys; sys.exit(not float(sys.argv[1]) < float(sys.argv[2]))" "$s" "$(cat "$TMP/best-$t")"; then
      echo "$s" >"$TMP/best-$t"
      echo "$(cat "$TMP/out.txt"), peak $(awk '/Maximum resident/ { printf "%.1f", $6 / 1024 }' "$TMP/time.txt") MB (time -v)" \
        >"$TMP/line-$t"
    fi
  done
done
BASE=$(cat "$TMP/best-$(echo $THREADS | cut -d' ' -f1)")
for t in $THREADS; do
  B=$(cat "$TMP/best-$t")
  echo "$t thread(s): $(cat "$TMP/line-$t"); speed-up $(python3 -c "print('%.2f' % ($BASE / $B))"), \
$(python3 -c "print('%.1f' % ($B / $WC))")x wc -l (target within 4x)"
done
