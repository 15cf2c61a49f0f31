#!/usr/bin/env python3
"""Prints "rows seconds MB/s peak-RSS-MB" for pandas.read_csv (C engine) or the csv module."""
import csv
import os
import resource
import sys
import time

def main():
    how, path, sep = sys.argv[1], sys.argv[2], sys.argv[3]
    sep = "\t" if sep == "tab" else sep
    start = time.perf_counter()
    if how == "pandas":
        import pandas
        rows = len(pandas.read_csv(path, sep=sep, engine="c", dtype=str, keep_default_na=False))
    else:
        rows = 0
        with open(path, newline="", encoding="utf-8") as f:
            reader = csv.reader(f, delimiter=sep)
            next(reader)
            for _ in reader:
                rows += 1
    seconds = time.perf_counter() - start
    mb = os.path.getsize(path) / 1e6
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0
    print(f"{rows} {seconds:.3f} {mb / seconds:.1f} {peak:.1f}")

if __name__ == "__main__":
    main()
