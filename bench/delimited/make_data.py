#!/usr/bin/env python3
"""Writes a deterministic comma-separated file of about SIZE_MB megabytes and its tab twin.

Ten columns: integers, decimals and short texts; some quoted fields hold commas, doubled quotes
and line breaks.
"""
import random
import sys

def main():
    out_csv, out_tsv, size_mb = sys.argv[1], sys.argv[2], float(sys.argv[3])
    target = int(size_mb * 1_000_000)
    rng = random.Random(20240611)
    words = ["alpha", "beta", "gamma", "delta", "omega", "kappa", "sigma", "tau", "rho", "phi"]
    header = ["id", "count", "price", "ratio", "name", "city", "code", "score", "note", "flag"]
    with open(out_csv, "w", newline="") as c, open(out_tsv, "w", newline="") as t:
        c.write(",".join(header) + "\n")
        t.write("\t".join(header) + "\n")
        written, i = 0, 0
        while written < target:
            i += 1
            name = rng.choice(words) + " " + rng.choice(words)
            city = rng.choice(words).title()
            note = rng.choice(words)
            kind = i % 20
            if kind == 0:
                note = f'{note}, {rng.choice(words)}'
            elif kind == 7:
                note = f'say "{note}" twice'
            elif kind == 13:
                note = f'{note}\n{rng.choice(words)}'
            row = [str(i), str(rng.randint(0, 100000)), f"{rng.uniform(0, 1000):.2f}",
                   f"{rng.random():.6f}", name, city, f"C{rng.randint(0, 9999):04d}",
                   str(rng.randint(-500, 500)), note, rng.choice(["true", "false"])]
            def quote(v, sep):
                if sep in v or '"' in v or "\n" in v:
                    return '"' + v.replace('"', '""') + '"'
                return v
            line = ",".join(quote(v, ",") for v in row) + "\n"
            c.write(line)
            t.write("\t".join(quote(v, "\t") for v in row) + "\n")
            written += len(line)

if __name__ == "__main__":
    main()
