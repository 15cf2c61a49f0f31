#!/usr/bin/env python3
"""Writes a deterministic .xlsx workbook of one sheet: a header row and ROWS rows of eight cells
(integers, decimals, shared-string texts and inline texts), the kind of sheet an export gives.

usage: make_workbook.py OUTPUT ROWS
"""
import random
import sys
import zipfile

CONTENT_TYPES = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="xml" ContentType="application/xml"/>
<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>
<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>
<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>
</Types>"""
ROOT_RELS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>
</Relationships>"""
WORKBOOK = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
<sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets>
</workbook>"""
WORKBOOK_RELS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>
<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>
</Relationships>"""


def column(i):
    return "ABCDEFGHIJKLMNOPQRSTUVWXYZ"[i]


def main():
    out, rows = sys.argv[1], int(sys.argv[2])
    rng = random.Random(20240611)
    words = ["alpha", "beta", "gamma", "delta", "omega", "kappa", "sigma", "tau", "rho", "phi"]
    header = ["id", "count", "price", "ratio", "name", "city", "code", "note"]
    shared = header + [w.title() for w in words]
    index = {s: i for i, s in enumerate(shared)}

    def sheet():
        yield ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
               '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>')
        yield '<row r="1">' + "".join(
            f'<c r="{column(c)}1" t="s"><v>{index[h]}</v></c>' for c, h in enumerate(header)) + "</row>"
        for r in range(2, rows + 2):
            cells = [
                f'<c r="A{r}"><v>{r - 1}</v></c>',
                f'<c r="B{r}"><v>{rng.randint(0, 100000)}</v></c>',
                f'<c r="C{r}"><v>{rng.random() * 1000:.2f}</v></c>',
                f'<c r="D{r}"><v>{rng.random():.6f}</v></c>',
                f'<c r="E{r}" t="inlineStr"><is><t>{rng.choice(words)} {rng.choice(words)}</t></is></c>',
                f'<c r="F{r}" t="s"><v>{index[rng.choice(words).title()]}</v></c>',
                f'<c r="G{r}" t="inlineStr"><is><t>C{rng.randint(0, 99999):05d}</t></is></c>',
                f'<c r="H{r}" t="inlineStr"><is><t>{rng.choice(words)}, {rng.choice(words)}</t></is></c>',
            ]
            yield f'<row r="{r}">' + "".join(cells) + "</row>"
        yield "</sheetData></worksheet>"

    strings = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
               f'<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="{len(shared)}" '
               f'uniqueCount="{len(shared)}">' + "".join(f"<si><t>{s}</t></si>" for s in shared) + "</sst>")
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES)
        z.writestr("_rels/.rels", ROOT_RELS)
        z.writestr("xl/workbook.xml", WORKBOOK)
        z.writestr("xl/_rels/workbook.xml.rels", WORKBOOK_RELS)
        z.writestr("xl/sharedStrings.xml", strings)
        with z.open("xl/worksheets/sheet1.xml", "w") as f:
            for piece in sheet():
                f.write(piece.encode())


if __name__ == "__main__":
    main()
