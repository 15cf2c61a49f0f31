"""Writes the generated part of the sniffing set into a folder: database-style extracts delimited
by pipe, semicolon, tab and comma, quoted with " or ', escaped with a backslash, some with lines
before the header, some without a header. Usage: make_sniff_set.py FOLDER"""
import os
import random
import sys

WORDS = ["alpha", "Beta Co", "gamma", "O'Neil", "delta x", "Zürich", "naïve", "k-9", "north", "sales"]


def value(kind, r):
    if kind == "int":
        return str(r.randint(-500, 50000))
    if kind == "dec":
        return "%.2f" % r.uniform(-100, 1000)
    if kind == "date":
        return "20%02d-%02d-%02d" % (r.randint(0, 24), r.randint(1, 12), r.randint(1, 28))
    if kind == "text":
        return r.choice(WORDS) + ("" if r.random() < 0.7 else " " + r.choice(WORDS))
    if kind == "note":  # holds the delimiter, the quote or the escape now and then
        return r.choice(["a, b", "x|y", "p;q", "tab\there", "say \"hi\"", "it's", "path\\dir", "plain", ""])
    return ""


def field(text, delim, quote, escape, r, force_quote):
    needs = any(c in text for c in (delim, "\n", quote or "\x00")) or (escape and escape in text)
    if quote and (needs or force_quote or (text and r.random() < 0.1)):
        body = text
        if escape:
            body = body.replace(escape, escape + escape).replace(quote, escape + quote)
        else:
            body = body.replace(quote, quote + quote)
        return quote + body + quote
    if needs:
        return None  # not expressible without quoting: the row takes another value
    return text


def write_file(path, r, delim, quote, escape, preamble, header, eol="\n", decimal_comma=False,
               quoted_header=False, preamble_lines=None):
    kinds = [r.choice(["int", "dec", "date", "text", "note"]) for _ in range(r.randint(3, 8))]
    kinds[0] = "int"  # an id column, so that a header can be told from data
    names = ["col_%d" % i if r.random() < 0.5 else r.choice(["id", "name", "amount", "when", "city", "code"]) + str(i)
             for i in range(len(kinds))]
    force = quote is not None and r.random() < 0.3
    lines = []
    for p in range(preamble):
        lines.append(r.choice(preamble_lines or ["Exported by ReportTool 4.2", "Generated on 2024-03-01 10:00", "",
                                                 "Source: warehouse extract", "Confidential"]))
    if header:
        lines.append(delim.join((quote + n + quote) if quoted_header else n for n in names))
    for _ in range(r.randint(20, 120)):
        cells = []
        for k in kinds:
            for _attempt in range(20):
                v = value(k, r)
                if decimal_comma and k == "dec":
                    v = v.replace(".", ",")
                f = field(v, delim, quote, escape, r, force and k in ("text", "note"))
                if f is not None:
                    break
            else:
                f = "plain"
            cells.append(f)
        lines.append(delim.join(cells))
    with open(path, "w", encoding="utf-8", newline="") as out:
        out.write(eol.join(lines) + eol)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    r = random.Random(34)
    n = 0
    for delim, dname in (("|", "pipe"), (";", "semicolon"), ("\t", "tab"), (",", "comma")):
        for quote, escape, qname in (('"', None, "dq"), ("'", None, "sq"), ('"', "\\", "dq-bs"), ("'", "\\", "sq-bs"), (None, None, "nq")):
            for preamble, header in ((0, True), (2, True), (0, False)):
                n += 1
                name = "%02d-%s-%s-pre%d-%s.%s" % (n, dname, qname, preamble, "head" if header else "nohead",
                                                   "tsv" if delim == "\t" else "csv")
                write_file(os.path.join(folder, name), r, delim, quote, escape, preamble, header)
    # Traps: decimal commas in semicolon files, CRLF, quoted names, a preamble holding the
    # delimiter, a wide preamble.
    variants = [
        ("semicolon-decimal-comma", ";", '"', None, 0, True, {"decimal_comma": True}),
        ("semicolon-decimal-comma-pre", ";", None, None, 2, True, {"decimal_comma": True}),
        ("comma-crlf", ",", '"', None, 0, True, {"eol": "\r\n"}),
        ("tab-crlf-pre", "\t", '"', None, 1, True, {"eol": "\r\n"}),
        ("pipe-quoted-names", "|", '"', None, 0, True, {"quoted_header": True}),
        ("comma-quoted-names-sq", ",", "'", None, 0, True, {"quoted_header": True}),
        ("pipe-preamble-with-commas", "|", None, None, 2, True,
         {"preamble_lines": ["Report: sales, north, 2024", "Filter: region = A, B"]}),
        ("semicolon-long-preamble", ";", '"', None, 5, True, {}),
        ("comma-nohead-text", ",", '"', None, 0, False, {}),
        ("tab-bs-nohead", "\t", '"', "\\", 0, False, {}),
    ]
    for name, delim, quote, escape, preamble, header, extra in variants:
        n += 1
        write_file(os.path.join(folder, "%02d-%s.%s" % (n, name, "tsv" if delim == "\t" else "csv")), r, delim, quote,
                   escape, preamble, header, **extra)


main()
