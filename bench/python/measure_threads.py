#!/usr/bin/env python3
"""One measurement per process: reads every file given to a DataFrame with threads=1 each,
    measure_threads.py threads FILES...   all at once, one Python thread per file
    measure_threads.py serial FILES...    one after another on the main thread
and prints "ROWS SECONDS" (the reads alone; the caller times the whole process too)."""
import sys
import threading
import time

import dravelin


def read(path, out, k):
    out[k] = len(dravelin.read("Korvath.DelimitedReader.1", Source=path, HasColumnNames=True,
                               threads=1).to_pandas())


def main():
    mode, files = sys.argv[1], sys.argv[2:]
    rows = [0] * len(files)
    import pandas  # noqa: F401  (loaded before the clock, as in a running program)
    start = time.perf_counter()
    if mode == "threads":
        threads = [threading.Thread(target=read, args=(f, rows, k)) for k, f in enumerate(files)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    elif mode == "serial":
        for k, f in enumerate(files):
            read(f, rows, k)
    else:
        sys.exit("unknown mode " + mode)
    if 0 in rows:
        sys.exit("a read failed")
    print("%d %.3f" % (sum(rows), time.perf_counter() - start))


if __name__ == "__main__":
    main()
