"""Compares the delimited reader's Sniff with DuckDB's read_csv sniffer, file by file: the records
(header names and values, every column as text) must be the same. Usage:
compare.py RUNNER DUCKDB_JSONL FILE...   (DUCKDB_JSONL from duckdb_records.mjs over the same files)"""
import json
import os
import subprocess
import sys


def ours(runner, path):
    # OURS="Delimiter=FigureOut HasColumnNames=true" measures the first-line rule instead.
    params = os.environ.get("OURS", "Delimiter=Sniff").split()
    done = subprocess.run([runner, "--verbose", "run", "--no-progress", "Delimited Text Reader", "Source=" + path]
                          + params, capture_output=True)
    said = [l for l in done.stderr.decode("utf-8", "replace").splitlines() if "sniffed" in l]
    if done.returncode != 0:
        return None, done.stderr.decode("utf-8", "replace").splitlines()[0], said
    return [json.loads(l) for l in done.stdout.decode("utf-8").splitlines()], None, said


def normal(rows, width):
    return [[("" if v is None else v) for v in row] + [""] * (width - len(row)) for row in rows]


def judge(records, duck):
    """'same', or the differences that are ours on purpose ('blank lines': a blank line is a
    record; 'quoted line breaks': a line break inside quotes is joined as one line feed), or
    'differs'."""
    columns = duck["columns"]
    width = len(columns)
    theirs = normal(duck["rows"], width)
    names = list(records[0].keys()) if records else []
    mine = [list(r.values()) for r in records]
    if any(len(m) > width for m in mine):
        return "differs"
    mine = normal(mine, width)
    # Names: DuckDB's own for columns without one (column0 ...) are not compared.
    has_names = names and not all(n.startswith("Column") for n in names)
    if has_names and [n for n, c in zip(names, columns) if not c.startswith("column")] != \
            [c for c in columns if not c.startswith("column")]:
        return "differs"
    if mine == theirs:
        return "same"
    reasons = []
    blank = lambda row: all(v == "" for v in row)
    if [m for m in mine if not blank(m)] == [t for t in theirs if not blank(t)]:
        return "blank lines"
    joined = [[v.replace("\r\n", "\n").replace("\r", "\n") for v in t] for t in theirs]
    if mine == joined:
        return "quoted line breaks"
    if [m for m in mine if not blank(m)] == [t for t in joined if not blank(t)]:
        return "blank lines"
    return "differs"


def main():
    runner, duck_file, files = sys.argv[1], sys.argv[2], sys.argv[3:]
    duck = {}
    with open(duck_file, encoding="utf-8") as f:
        for line in f:
            d = json.loads(line)
            duck[d["file"]] = d
    counts = {"same": 0, "blank lines": 0, "quoted line breaks": 0, "differs": 0, "refused by ours": 0}
    skipped = []
    for path in files:
        d = duck.get(path)
        if d is None or "error" in d:
            skipped.append((path, d and d.get("error")))
            continue
        records, error, said = ours(runner, path)
        if records is None:
            verdict = "refused by ours"
            detail = error
        else:
            verdict = judge(records, d)
            detail = said[0].split("sniffed ")[-1] if said else ""
        counts[verdict] += 1
        if verdict != "same":
            print("%-16s %s\n                 ours: %s\n                 DuckDB: %s" % (verdict, path, detail, d.get("dialect")))
    compared = sum(counts.values())
    agree = counts["same"] + counts["blank lines"] + counts["quoted line breaks"]
    print("files compared: %d (DuckDB could not read %d, left out)" % (compared, len(skipped)))
    for path, why in skipped:
        print("  left out: %s (%s)" % (path, why))
    for k, v in counts.items():
        print("  %-16s %d" % (k, v))
    print("%s gives DuckDB's records on %d of %d files (%.1f%%); counting the differences that are ours on "
          "purpose (a blank line is a record, a quoted line break is one line feed) as agreement: %d (%.1f%%)"
          % (os.environ.get("OURS", "Delimiter=Sniff"), counts["same"], compared, 100.0 * counts["same"] / compared, agree, 100.0 * agree / compared))


main()
