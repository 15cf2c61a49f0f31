#!/usr/bin/env python3
"""Writes an XML file of repeated <record> elements, ten child elements each, to a given size."""
import sys


def main():
    path, megabytes = sys.argv[1], float(sys.argv[2])
    target = int(megabytes * 1e6)
    written = 0
    n = 0
    with open(path, "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n<records>\n')
        batch = []
        while written < target:
            rec = (
                f'  <record id="{n}">'
                f"<name>Compound {n}</name><formula>C{n % 40}H{n % 83}O{n % 7}</formula>"
                f"<weight>{(n * 7.31) % 900:.3f}</weight><logp>{(n % 1000) / 137.0:.4f}</logp>"
                f"<donors>{n % 6}</donors><acceptors>{n % 11}</acceptors>"
                f"<smiles>CC(C)C{'C' * (n % 9)}O</smiles><source>batch-{n // 1000}</source>"
                f"<note>measured &amp; checked</note><active>{'true' if n % 3 else 'false'}</active>"
                "</record>\n"
            )
            batch.append(rec)
            written += len(rec)
            n += 1
            if len(batch) == 10000:
                out.write("".join(batch))
                batch.clear()
        out.write("".join(batch))
        out.write("</records>\n")
    print(f"{path}: {n} records, {written / 1e6:.1f} MB")


if __name__ == "__main__":
    main()
