#!/usr/bin/env python3
"""Times runner commands as whole processes, pinned with taskset, in interleaved rounds: every
command of every case at every thread count once per round, so that the load of a shared machine
falls on all of them alike. Prints the median seconds and peak memory of each and the ratios the
figures ask for. Called by run_bench.sh, which makes the inputs."""
import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time


def cores_of(cpu_list):
    out = []
    for piece in cpu_list.split(","):
        a, _, b = piece.partition("-")
        out.extend(range(int(a), int(b or a) + 1))
    return out


def run(command, cores):
    """Seconds and peak resident MiB of one run; the command's output is dropped."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as report:
        full = ["taskset", "-c", ",".join(map(str, cores)), "/usr/bin/time", "-o", report.name, "-f", "%M"]
        start = time.perf_counter()
        done = subprocess.run(full + command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        seconds = time.perf_counter() - start
        if done.returncode != 0:
            raise SystemExit(f"failed ({done.returncode}): {' '.join(command)}\n{done.stderr.decode()}")
        peak = int(report.read().strip().splitlines()[-1]) / 1024
    return seconds, peak


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runner", required=True)
    ap.add_argument("--data", required=True)
    ap.add_argument("--cores", default="9-12")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--threads", default="1 2 4")
    ap.add_argument("--all", type=int, default=0, help="also this thread count, on every core given")
    ap.add_argument("--cases", default="delimited transport xml text workbook cachewrite")
    args = ap.parse_args()
    d, r = args.data, args.runner
    cores = cores_of(args.cores)
    threads = [int(t) for t in args.threads.split()] + ([args.all] if args.all else [])
    cache_root = tempfile.mkdtemp(prefix="runner-bench-cache-")
    csv, csv40 = f"{d}/bench-200.csv", f"{d}/bench-40.csv"
    xml_tag = "XML Repeat Tag=record"
    # case -> list of (label, command without the thread option); the first is the one measured
    # against the others.
    cases = {
        "delimited": [("dravelin FILE 40 MB", [r, csv40, "--count"]),
                      ("delimited reader 40 MB", [r, "run", "Korvath.DelimitedReader.1", "Source=" + csv40, "--count"]),
                      ("dravelin FILE 200 MB", [r, csv, "--count"]),
                      ("delimited reader 200 MB", [r, "run", "Korvath.DelimitedReader.1", "Source=" + csv, "--count"])],
        "transport": [("dravelin FILE", [r, f"{d}/bench-100.xpt", "--count"]),
                      ("transport reader", [r, "run", "Korvath.XPTReader.1", f"Source={d}/bench-100.xpt", "--count"])],
        "xml": [("dravelin FILE", [r, f"{d}/records-200MB.xml", xml_tag, "--count"]),
                ("XML reader", [r, "run", "Korvath.XMLReader.1", f"Source={d}/records-200MB.xml", xml_tag, "--count"])],
        "text": [("dravelin FILE", [r, f"{d}/bench-200.txt", "--count"]),
                 ("text reader by line", [r, "run", "Korvath.TextReader.1", f"Source={d}/bench-200.txt", "--count"]),
                 ("wc -l", ["wc", "-l", f"{d}/bench-200.txt"])],
        "workbook": [],
        "cachewrite": [("cache write 200 MB", [r, "--cache-root", cache_root, "run", "Korvath.DelimitedReader.1",
                                               "Source=" + csv, "--then", "Korvath.DataCacheIO.1", "Mode=Writer",
                                               "CacheID=bench", "--count"]),
                       ("delimited reader 200 MB", [r, "run", "Korvath.DelimitedReader.1", "Source=" + csv, "--count"])],
    }
    for rows in (100000, 200000, 400000):
        book = f"{d}/sheet-{rows}.xlsx"
        cases["workbook"] += [(f"dravelin FILE {rows} rows", [r, book, "--count"]),
                              (f"workbook reader {rows} rows", [r, "run", "Korvath.XLSReader.1", "Source=" + book, "--count"])]
    chosen = args.cases.split()
    times, peaks = {}, {}
    for _ in range(args.rounds):
        for case in chosen:
            for t in threads:
                pin = cores if t == args.all else cores[:t]
                for label, command in cases[case]:
                    full = command + (["--threads", str(t)] if command[0] == r else [])
                    s, m = run(full, pin)
                    times.setdefault((case, label, t), []).append(s)
                    peaks.setdefault((case, label, t), []).append(m)
    shutil.rmtree(cache_root, ignore_errors=True)
    print(f"medians of {args.rounds} interleaved rounds, pinned to cores {args.cores} "
          f"(N threads on the first N of them); a shared machine: expect noise")
    for case in chosen:
        print(f"== {case}")
        for t in threads:
            for label, _ in cases[case]:
                k = (case, label, t)
                print(f"  {t:>2} threads  {label:<28} {statistics.median(times[k]):7.3f} s"
                      f"  peak {max(peaks[k]):7.1f} MiB")
            pairs = list(cases[case])
            if case == "text":
                ratio = statistics.median(times[(case, pairs[1][0], t)]) / statistics.median(times[(case, pairs[2][0], t)])
                print(f"  {t:>2} threads  text by line / wc -l: {ratio:.2f}x (asked: within 4x)")
            for i in range(0, len(pairs) - 1, 2):
                a, b = pairs[i][0], pairs[i + 1][0]
                ratio = statistics.median(times[(case, a, t)]) / statistics.median(times[(case, b, t)])
                print(f"  {t:>2} threads  {a} / {b}: {ratio:.2f}x")


if __name__ == "__main__":
    main()
