#!/bin/sh
# Builds the text reader benchmark (Release) into its own build directory, generates a 200 MB text
# file of lines and one of paragraphs under a temporary directory, and times the reader by line and
# by paragraph at each thread count beside `wc -l` and Python loops doing the same split.
#
#   bench/text/run_bench.sh [size in MB, default 200]
#
# THREADS lists the thread counts (default 1 2 4 8 16), REPEAT the interleaved rounds (fastest
# kept), MODES the modes (default "line paragraph"). On a shared machine pin the whole run to the
# cores it may use: taskset -c 2-14 bench/text/run_bench.sh
set -eu

SRC=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD_DIR:-"$SRC/../build-bench-text"}
SIZE_MB=${1:-200}
MODES=${MODES:-"line paragraph"}

cmake -S "$SRC" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DDRAVELIN_BENCH=ON -DDRAVELIN_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j8 --target text_reader_bench >/dev/null

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT INT TERM

# Lines of 20 to 180 characters of words and numbers, a realistic log-like text; the paragraph
# file puts one to twelve such lines in a paragraph, and one or, now and then, three empty lines
# after it.
python3 - "$TMP" "$SIZE_MB" <<'PY'
import random, sys
folder, size = sys.argv[1], int(sys.argv[2]) * 1000 * 1000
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
lines = ("\n".join(block) + "\n").encode()
parts, i = [], 0
while i < len(block):
    n = random.randint(1, 12)
    parts.append("\n".join(block[i:i + n]) + "\n" + ("\n\n\n" if random.random() < 0.1 else "\n"))
    i += n
paragraphs = "".join(parts).encode()
for name, chunk in (("lines.txt", lines), ("paragraphs.txt", paragraphs)):
    with open(f"{folder}/{name}", "wb") as f:
        written = 0
        while written < size:
            piece = chunk[: size - written]
            f.write(piece)
            written += len(piece)
PY

now() { python3 -c 'import time; print(time.perf_counter())'; }

for mode in $MODES; do
  case $mode in
    line) FILE="$TMP/lines.txt" DELIMIT=EndOfLine ;;
    paragraph) FILE="$TMP/paragraphs.txt" DELIMIT=EndOfParagraph ;;
    *) echo "unknown mode '$mode' (line, paragraph)" >&2; exit 2 ;;
  esac
  BYTES=$(wc -c <"$FILE")
  cat "$FILE" >/dev/null  # the same warm page cache for every contender
  mbps() { python3 -c "import sys; print('%.1f' % ($BYTES / 1e6 / float(sys.argv[1])))" "$1"; }
  echo "== by $mode ($DELIMIT), $(python3 -c "print('%.0f' % ($BYTES / 1e6))") MB"

  T0=$(now); LINES=$(wc -l <"$FILE"); T1=$(now)
  WC=$(python3 -c "print($T1 - $T0)")
  echo "wc -l: $LINES lines, $(printf '%.3f' "$WC") s, $(mbps "$WC") MB/s"

  # Python's own loop doing the split: lines, or lines gathered up to an empty line.
  PYT=$(python3 - "$FILE" "$mode" <<'PY'
import sys, time
t = time.perf_counter()
n = 0
if sys.argv[2] == "line":
    for line in open(sys.argv[1]):
        n += 1
else:
    held = []
    for line in open(sys.argv[1]):
        held.append(line)
        if line == "\n":
            text = "".join(held)
            held = []
            n += 1
    if held:
        text = "".join(held)
        n += 1
print(time.perf_counter() - t)
PY
)
  echo "python for line in open() ($mode records): $(printf '%.3f' "$PYT") s, $(mbps "$PYT") MB/s"

  # The reader at each thread count, fastest of REPEAT interleaved rounds, with its peak memory
  # from /usr/bin/time -v.
  REPEAT=${REPEAT:-3}
  THREADS=${THREADS:-"1 2 4 8 16"}
  for t in $THREADS; do echo 999999 >"$TMP/best-$t"; done
  for _ in $(seq "$REPEAT"); do
    for t in $THREADS; do
      /usr/bin/time -v "$BUILD/bin/text_reader_bench" "$FILE" "$t" "$DELIMIT" >"$TMP/out.txt" 2>"$TMP/time.txt"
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
$(python3 -c "print('%.1f' % ($B / $WC))")x wc -l (target within 4x), \
$(python3 -c "print('%.1f' % ($PYT / $B))")x python"
  done
done
