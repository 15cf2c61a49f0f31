"""The delimited reader's dialects against Python's csv module (and pandas for headers of several
lines), run through the runner as a user runs it; and the dialects Sniff finds in small files."""
import csv
import io
import json
import os
import pathlib
import re
import subprocess

import pytest

RUNNER = os.environ.get("DRAVELIN_RUNNER", "")


def run(path, params, verbose=False):
    if not os.access(RUNNER, os.X_OK):
        pytest.skip("no runner (set DRAVELIN_RUNNER)")
    args = [RUNNER, "run", "--no-progress", "Delimited Text Reader", "Source=%s" % path]
    args += ["%s=%s" % kv for kv in params.items()]
    if verbose:
        args.insert(1, "--verbose")
    done = subprocess.run(args, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return [json.loads(line) for line in done.stdout.splitlines()], done.stderr


def as_records(rows):
    """Rows of the csv module as the reader's records without column names."""
    return [{"Column%d" % (i + 1): v for i, v in enumerate(row)} for row in rows]


def csv_rows(text, delimiter, **dialect):
    # A delimiter of several characters, which the csv module cannot take, stands in as one
    # character the texts do not hold, put back inside the values.
    stand_in = "\x1f"
    assert stand_in not in text
    one = delimiter if len(delimiter) == 1 else stand_in
    rows = csv.reader(io.StringIO(text.replace(delimiter, one), newline=""), delimiter=one, **dialect)
    return [[v.replace(stand_in, delimiter) for v in row] for row in rows]


# (name, text, reader parameters, delimiter, csv module dialect)
DIALECTS = [
    ("single quote", "a,'b,c',d\n'it''s',x\n'two\nlines',y\nab'c,'q'after\n",
     {"Delimiter": ",", "QuoteCharacter": "'"}, ",", {"quotechar": "'"}),
    ("double quotes are plain text under single quotes", "\"a,b\",'c,\"d'\n",
     {"Delimiter": ",", "QuoteCharacter": "'"}, ",", {"quotechar": "'"}),
    ("backslash escape in and out of quotes", "\"x \\\"q\\\" y\",p\\,q\n\"back\\\\slash\",\\\\\n\"a\"\"b\",c\n",
     {"Delimiter": ",", "EscapeCharacter": "\\"}, ",", {"escapechar": "\\"}),
    ("escaped line break inside quotes", "\"one\\\ntwo\",z\n",
     {"Delimiter": ",", "EscapeCharacter": "\\"}, ",", {"escapechar": "\\"}),
    ("single quote and backslash", "'it\\'s',1\n'a|b'|2\n",
     {"Delimiter": "|", "QuoteCharacter": "'", "EscapeCharacter": "\\"}, "|",
     {"quotechar": "'", "escapechar": "\\"}),
    ("no quoting", "k\t\"unclosed\n2\tb\"c\n\"x\"\t\"\"\n",
     {"Delimiter": "tab", "QuoteCharacter": "None"}, "\t", {"quoting": csv.QUOTE_NONE}),
    ("no quoting, escaped delimiter", "a\\\tb\tc\n\"d\t\\\\e\n",
     {"Delimiter": "tab", "QuoteCharacter": "None", "EscapeCharacter": "\\"}, "\t",
     {"quoting": csv.QUOTE_NONE, "escapechar": "\\"}),
    ("comma and blank", "a, b, c\n\"x, y\", 2, 3\n1,2, 3\n,, x\n\"q\"\"\", \"\"\n",
     {"Delimiter": ", "}, ", ", {}),
    ("two bars", "a||\"b||c\"||d\n|||x\n||\n", {"Delimiter": "||"}, "||", {}),
    ("two bars, quoted line break", "\"a\nb\"||c\nd||\"e||\n\"\n", {"Delimiter": "||"}, "||", {}),
]


@pytest.mark.parametrize("name,text,params,delimiter,dialect", DIALECTS, ids=[d[0] for d in DIALECTS])
def test_dialect_matches_the_csv_module(tmp_path, name, text, params, delimiter, dialect):
    path = tmp_path / "case.txt"
    path.write_bytes(text.encode())
    records, _ = run(path, params)
    assert records == as_records(csv_rows(text, delimiter, **dialect))


def pandas_names(text, lines):
    """pandas' names of a header of several lines, flattened: the parts joined by "_", its
    "Unnamed: ..." stand-ins for empty parts left out."""
    pandas = pytest.importorskip("pandas")
    frame = pandas.read_csv(io.StringIO(text), header=list(range(lines)), dtype=str, keep_default_na=False)
    names = []
    for parts in frame.columns:
        kept = [p.strip() for p in parts if not p.startswith("Unnamed: ")]
        names.append("_".join(kept))
    return names, frame.values.tolist()


@pytest.mark.parametrize("text,lines", [
    ("Sales,,Costs,\nQ1,Q2,Q3,Q4\n1,2,3,4\n5,6,7,8\n", 2),
    ("a,b,c\n x ,,z\n1,2,3\n", 2),
    ("top,top,side\nmid,mid,\nlow,low2,end\n1,2,3\n", 3),
])
def test_header_lines_join_as_pandas_names_them(tmp_path, text, lines):
    path = tmp_path / "head.csv"
    path.write_text(text)
    records, _ = run(path, {"Delimiter": "comma", "HeaderLines": str(lines)})
    names, rows = pandas_names(text, lines)
    # pandas calls a column without any part "Unnamed"; the reader numbers it.
    names = [n or "Column%d" % (i + 1) for i, n in enumerate(names)]
    assert [list(r.keys()) for r in records] == [names] * len(rows)
    assert [list(r.values()) for r in records] == rows


SNIFF_LINE = re.compile(r"sniffed (delimiter \S+, quote \S+, escape \S+, \d+ preamble lines?, (?:no )?header)")

# (name, text, the dialect said with --verbose, first record)
SNIFFS = [
    ("semicolon header with blanks", "first name;last name\nAda;Lovelace\nAlan;Turing\n",
     "delimiter ';', quote '\"', escape none, 0 preamble lines, header", {"first name": "Ada", "last name": "Lovelace"}),
    ("pipe extract with preamble", "Exported by tool\nGenerated 2020-01-01\n\nid|name|score\n1|A|3.5\n2|B|4\n",
     "delimiter '|', quote '\"', escape none, 3 preamble lines, header", {"id": "1", "name": "A", "score": "3.5"}),
    ("single quoted", "id,name\n1,'Smith, J'\n2,'Lee, K'\n3,plain\n",
     "delimiter ',', quote ''', escape none, 0 preamble lines, header", {"id": "1", "name": "Smith, J"}),
    ("backslash escaped", "id,text\n1,\"say \\\"hi\\\", ok\"\n2,\"x\"\n3,\"a \\\"b\\\"\"\n",
     "delimiter ',', quote '\"', escape '\\', 0 preamble lines, header", {"id": "1", "text": "say \"hi\", ok"}),
    ("tab with quoted tabs", "a\tb\tc\n1\t\"x\ty\"\t2\n3\tz\t4\n",
     "delimiter tab, quote '\"', escape none, 0 preamble lines, header", {"a": "1", "b": "x\ty", "c": "2"}),
    ("numbers only", "1,2,3\n4,5,6\n7,8,9\n",
     "delimiter ',', quote '\"', escape none, 0 preamble lines, no header", {"Column1": "1", "Column2": "2", "Column3": "3"}),
    ("times do not make colon the delimiter", "id,time\n1,12:30:00\n2,13:00:01\n",
     "delimiter ',', quote '\"', escape none, 0 preamble lines, header", {"id": "1", "time": "12:30:00"}),
    ("one column", "name\nalpha\nbeta\n",
     "delimiter ',', quote '\"', escape none, 0 preamble lines, header", {"name": "alpha"}),
]


@pytest.mark.parametrize("name,text,said,first", SNIFFS, ids=[s[0] for s in SNIFFS])
def test_sniff_finds_the_dialect(tmp_path, name, text, said, first):
    path = tmp_path / "sniff.txt"
    path.write_text(text)
    records, stderr = run(path, {"Delimiter": "Sniff"}, verbose=True)
    match = SNIFF_LINE.search(stderr)
    assert match, stderr
    assert match.group(1) == said
    assert records[0] == first


def test_sniff_leaves_what_the_user_fixed(tmp_path):
    path = tmp_path / "fixed.txt"
    path.write_text("a;b\n1;2\n")
    # Names said to be there, and the quote given, stand.
    records, stderr = run(path, {"Delimiter": "Sniff", "HeaderLines": "0", "QuoteCharacter": "None"}, verbose=True)
    assert "quote none" in stderr and "no header" in stderr
    assert records == [{"Column1": "a", "Column2": "b"}, {"Column1": "1", "Column2": "2"}]


def test_sniff_decides_for_each_source(tmp_path):
    first = tmp_path / "a.csv"
    first.write_text("id;name\n1;x\n2;y\n")
    second = tmp_path / "b.csv"
    second.write_text("Title line\nid|name\n3|'p|q'\n")
    records, stderr = run("%s,%s" % (first, second), {"Delimiter": "Sniff"}, verbose=True)
    assert records == [{"id": "1", "name": "x"}, {"id": "2", "name": "y"}, {"id": "3", "name": "p|q"}]
    assert stderr.count("sniffed") == 2


def test_sniff_looks_past_declared_title_lines(tmp_path):
    # The title has as many values as the rows: only TitleLines tells it from the names.
    path = tmp_path / "titled.csv"
    path.write_text("Report,2024\nid,name\n1,x\n2,y\n")
    records, stderr = run(path, {"Delimiter": "Sniff", "TitleLines": "1"}, verbose=True)
    assert "0 preamble lines, header" in stderr
    assert records == [{"id": "1", "name": "x"}, {"id": "2", "name": "y"}]
