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


def write_file(path, r, delim, quote, escape, preamble, header):
    kinds = [r.choice(["int", "dec", "date", "text", "note"]) for _ in range(r.randint(3, 8))]
    kinds[0] = "int"  # an id column, so that a header can be told from data
    names = ["col_%d" % i if r.random() < 0.5 else r.choice(["id", "name", "amount", "when", "city", "code"]) + str(i)
             for i in range(len(kinds))]
    force = quote is not None and r.random() < 0.3
    lines = []
    for p in range(preamble):
        lines.append(r.choice(["Exported by ReportTool 4.2", "Generated on 2024-03-01 10:00", "",
                               "Source: warehouse extract", "Confidential"]))
    if header:
        lines.append(delim.join(names))
    for _ in range(r.randint(20, 120)):
        cells = []
        for k in kinds:
            for _attempt in range(20):
                f = field(value(k, r), delim, quote, escape, r, force and k in ("text", "note"))
                if f is not None:
                    break
            else:
                f = "plain"
            cells.append(f)
        lines.append(delim.join(cells))
    with open(path, "w", encoding="utf-8", newline="") as out:
        out.write("\n".join(lines) + "\n")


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


main()
