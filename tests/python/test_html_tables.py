"""The HTML reader's Tables form against pandas.read_html (lxml parser), cell by cell.

Differences on purpose, each shown by the C++ reader tests: a column without a name is
Column<n> (pandas: its position or "Unnamed: <i>"); several header rows give one name of their
texts joined by "_" (pandas: a tuple); span values pandas cannot read ("3.4" fails the whole
file, "0" and "-1" drop the cell) read by the HTML rules (3, 1, 1); a nested table's rows belong
to that table only (lxml adds the rows of a nested <tbody> to the outer table too). The files are
read as UTF-8, which pandas needs told when a page does not declare it.
"""
import collections
import pathlib
import re

import pytest

from conftest import ROOT, runner_json

pd = pytest.importorskip("pandas")
pytest.importorskip("lxml")
import pandas.io.html as pandas_html  # noqa: E402

SHARED = ROOT.parent / "shared" / "testdata" / "html"
FIXTURE = ROOT / "tests" / "data" / "html" / "table_edge_cases.html"


@pytest.fixture
def pandas_tables(monkeypatch):
    """read_html's tables with every cell as the text it found (no number or missing-value
    conversion), each as (column names, rows)."""
    to_frame = pandas_html._data_to_frame

    def as_text(**kwargs):
        head, body, foot = kwargs["data"]
        kwargs["converters"] = {i: str for i in range(max(len(r) for r in head + body + foot))}
        return to_frame(**kwargs)

    monkeypatch.setattr(pandas_html, "_data_to_frame", as_text)

    def read(path):
        frames = pd.read_html(str(path), flavor="lxml", encoding="utf-8", keep_default_na=False, na_values=[],
                              thousands=None)
        return [([column_name(c, i) for i, c in enumerate(f.columns)], f.values.tolist()) for i, f in
                enumerate(frames)]

    return read


def column_name(column, i):
    """pandas' column name in the reader's form."""
    if isinstance(column, tuple):
        parts = []
        for part in column:
            if part and not re.match(r"Unnamed: \d+_level_\d+$", part) and (not parts or parts[-1] != part):
                parts.append(part)
        column = "_".join(parts)
    if isinstance(column, int) or re.match(r"Unnamed: \d+$", column) or column == "":
        return "Column%d" % (i + 1)
    return column


def our_tables(path):
    by_table = collections.OrderedDict()
    for record in runner_json("Korvath.HTMLReader.1", {"Source": str(path), "Tables": "true"}):
        by_table.setdefault(record.pop("SourceTable"), []).append(record)
    return [(list(records[0]), [list(r.values()) for r in records]) for records in by_table.values()]


def shared_files():
    if not SHARED.is_dir():
        return []
    return sorted(p for p in SHARED.glob("*/*.html") if p.name != "ragged.html")


@pytest.mark.parametrize("path", shared_files() + [FIXTURE], ids=lambda p: p.name)
def test_tables_equal_read_html(path, pandas_tables):
    assert our_tables(path) == pandas_tables(path)


def test_spans_pandas_cannot_read_follow_the_html_rules(tmp_path, pandas_tables):
    """ragged.html has colspan="3.4", "0" and "-1", on which read_html fails; with the values the
    HTML rules give them written in, read_html reads what the reader reads from the original."""
    source = SHARED / "htmltab" / "ragged.html"
    if not source.is_file():
        pytest.skip("shared HTML corpus absent")
    rules = {"3.4": "3", "0": "1", "-1": "1"}
    text = re.sub(r'colspan="([^"]*)"', lambda m: 'colspan="%s"' % rules.get(m.group(1), m.group(1)),
                  source.read_text(encoding="utf-8"))
    written = tmp_path / "ragged_rules.html"
    written.write_text(text, encoding="utf-8")
    assert our_tables(source) == pandas_tables(written)
