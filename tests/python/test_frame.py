"""to_pandas: the dtypes texts and typed values turn into, missing values and their texts."""
import datetime
import sys

import numpy as np
import pandas as pd
import pytest

import dravelin
from conftest import ROOT, runner_json, same_as_runner

CASES = [
    # (column texts, expected dtype, expected values (None for missing))
    (["1", "-2", "30"], "int64", [1, -2, 30]),
    (["1", "", "3"], "Int64", [1, None, 3]),
    (["1.5", "2e3", "-1E-2"], "float64", [1.5, 2000.0, -0.01]),
    (["1", "2.5", ""], "float64", [1.0, 2.5, None]),
    (["true", "false", "TRUE"], "bool", [True, False, True]),
    (["true", "", "false"], "boolean", [True, None, False]),
    (["1", "x", "3"], "object", ["1", "x", "3"]),
    (["007", "1.50", "abc"], "object", ["007", "1.50", "abc"]),  # mixed: the texts as written
    (["1", "true", "2"], "object", ["1", "true", "2"]),
    # An empty text is missing, as read_csv has it; a column of nothing else is NaN.
    (["", "", ""], "float64", [None, None, None]),
    (["", "x", ""], "object", [None, "x", None]),
    # Integers beyond int64 stay exact: uint64 as far as it goes, Python ints beyond.
    (["18446744073709551615", "1"], "uint64", [18446744073709551615, 1]),
    (["9223372036854775808", ""], "UInt64", [9223372036854775808, None]),
    (["99999999999999999999", "-1"], "object", [99999999999999999999, -1]),
    (["-9223372036854775809", "1"], "object", [-9223372036854775809, 1]),
    (["18446744073709551616", "0.5"], "float64", [18446744073709551616.0, 0.5]),
    (["99999999999999999999", "x"], "object", ["99999999999999999999", "x"]),
    # ISO dates and date-times (as workbook cells come out) are dates, as read_excel gives them.
    (["1985-02-25", "2000-02-29 23:59:59", "1970-01-01T00:00:00.5", ""], "datetime64[ns]",
     [pd.Timestamp("1985-02-25"), pd.Timestamp("2000-02-29 23:59:59"), pd.Timestamp("1970-01-01 00:00:00.5"), None]),
    (["1985-02-25", "x"], "object", ["1985-02-25", "x"]),
    (["1985-02-25", "2001-02-29"], "object", ["1985-02-25", "2001-02-29"]),  # no 29 February in 2001
    (["1985-02-25", "1985-13-01", "1985-02-25 24:00"], "object", ["1985-02-25", "1985-13-01", "1985-02-25 24:00"]),
    (["1985-02-25 10:30", "1985-02-25 10:30+01:00"], "object", ["1985-02-25 10:30", "1985-02-25 10:30+01:00"]),
    # Integers beyond 2^53 keep their digits when a later text turns the column to text.
    (["12345678901234567", "1.5", "x"], "object", ["12345678901234567", "1.5", "x"]),
    (["1.5", "12345678901234567", "x"], "object", ["1.5", "12345678901234567", "x"]),
    # Decimals read as doubles, and as the texts written when the column stays text: those whose
    # value prints otherwise (a trailing or leading zero, a form the exponent one is shorter than).
    (["0.0001", "718.24", "-0.5", "0.001", "12345678901234.5", "-0.0"], "float64",
     [0.0001, 718.24, -0.5, 0.001, 12345678901234.5, -0.0]),
    (["0.0001", "1.50", "718.24", "-0.5", "0.001", "00.5", "0.0", "-0.0", "12345678901234.5", "x"], "object",
     ["0.0001", "1.50", "718.24", "-0.5", "0.001", "00.5", "0.0", "-0.0", "12345678901234.5", "x"]),
]


def frame_of(tmp_path, columns, infer=True):
    n = len(columns[0])
    lines = [",".join("c%d" % i for i in range(len(columns)))]
    lines += [",".join(col[r] for col in columns) for r in range(n)]
    path = tmp_path / "f.csv"
    path.write_text("\n".join(lines) + "\n")
    return dravelin.read("Korvath.DelimitedReader.1", Source=str(path), HasColumnNames=True,
                         AddEmptyProperties=True).to_pandas(infer=infer)


@pytest.mark.parametrize("texts,dtype,values", CASES)
def test_inferred_dtypes(tmp_path, texts, dtype, values):
    df = frame_of(tmp_path, [texts, ["k"] * len(texts)])
    col = df["c0"]
    assert str(col.dtype) == dtype, (texts, col.dtype)
    got = [None if pd.isna(v) else v for v in col.tolist()]
    assert got == values


def test_infer_false_keeps_texts(tmp_path):
    df = frame_of(tmp_path, [["1", "2", ""], ["true", "false", "1985-02-25"]], infer=False)
    assert list(df.dtypes) == [np.dtype(object)] * 2
    assert df["c0"].tolist() == ["1", "2", ""] and df["c1"].tolist() == ["true", "false", "1985-02-25"]


def test_keep_text_names_columns_left_as_texts(tmp_path):
    path = tmp_path / "k.csv"
    path.write_text("a,b\n1,2\n3,4\n")
    df = dravelin.read("Korvath.DelimitedReader.1", Source=str(path), HasColumnNames=True).to_pandas(keep_text=["a"])
    assert df["a"].tolist() == ["1", "3"] and str(df["b"].dtype) == "int64"


def test_columns_in_order_of_first_appearance_and_absent_cells_missing(tmp_path):
    path = tmp_path / "x.xml"
    path.write_text("<r><rec><a>1</a></rec><rec><b>x</b><a>2</a></rec><rec><c>2.5</c></rec></r>")
    df = dravelin.read("Korvath.XMLReader.1", {"XML Repeat Tag": "rec"}, Source=str(path)).to_pandas()
    recs = [r["_node"]["properties"]
            for r in dravelin.read("Korvath.XMLReader.1", {"XML Repeat Tag": "rec"}, Source=str(path))]
    names = []
    for r in recs:
        names += [k for k in r if k not in names]
    assert list(df.columns) == names
    assert len(df) == len(recs)
    for i, r in enumerate(recs):
        for k in names:
            if k not in r:
                assert pd.isna(df[k].iloc[i])


def test_typed_values_and_the_iterated_records_agree(tmp_path):
    # The transport reader's numbers and dates arrive typed; the frame holds the same values.
    import importlib.util
    import sys
    found = importlib.util.spec_from_file_location("g", ROOT / "bench" / "xpt" / "generate_xpt.py")
    gen = importlib.util.module_from_spec(found)
    found.loader.exec_module(gen)
    out = tmp_path / "s.xpt"
    argv, sys.argv = sys.argv, ["g", str(out), "0.02"]
    try:
        gen.main()
    finally:
        sys.argv = argv
    reader = dravelin.read("Korvath.XPTReader.1", Source=str(out))
    recs = list(reader)
    df = reader.to_pandas()
    assert len(df) == len(recs) > 0
    for name in df.columns:
        col = df[name]
        for i in (0, 1, len(recs) - 1):
            v = recs[i].get(name)
            cell = col.iloc[i]
            if v is None or isinstance(v, dravelin.Missing):
                assert pd.isna(cell)
            elif isinstance(v, datetime.datetime):
                assert col.dtype.kind == "M" and pd.Timestamp(v) == cell
            else:
                assert cell == v
    kinds = {col.dtype.kind for _, col in df.items()}
    assert "f" in kinds and "M" in kinds


def test_transport_dates_and_special_missing_values(tmp_path):
    from conftest import write_transport
    inside = write_transport(tmp_path / "in.xpt", [15000, None, 0], [1.5, "A", None])
    reader = dravelin.read("Korvath.XPTReader.1", Source=inside)
    recs = list(reader)
    df = reader.to_pandas()
    assert str(df["WHEN"].dtype) == "datetime64[ns]"
    assert df["WHEN"].iloc[0] == pd.Timestamp(recs[0]["WHEN"]) and pd.isna(df["WHEN"].iloc[1])
    assert df["WHEN"].iloc[2] == pd.Timestamp("1960-01-01")
    assert str(df["X"].dtype) == "float64" and np.isnan(df["X"].iloc[1]) and np.isnan(df["X"].iloc[2])
    # A special missing value keeps its letter; the plain one (".") is None, as it is null in the
    # runner's JSON, and leaves no text in attrs.
    assert recs[1]["X"] == dravelin.Missing(".A") and not recs[1]["X"]
    assert recs[1]["WHEN"] is None and recs[2]["X"] is None
    assert df.attrs["missing"] == {"X": {1: ".A"}}
    same_as_runner(recs, runner_json("Korvath.XPTReader.1", {"Source": inside}))

    # Year 2507 lies beyond datetime64[ns]: the column keeps datetime objects, no NaT.
    outside = write_transport(tmp_path / "out.xpt", [15000, 200000, None], [1, 2, 3])
    recs = list(dravelin.read("Korvath.XPTReader.1", Source=outside))
    df = dravelin.read("Korvath.XPTReader.1", Source=outside).to_pandas()
    assert df["WHEN"].dtype == object
    assert df["WHEN"].iloc[1] == recs[1]["WHEN"] == datetime.datetime(1960, 1, 1) + datetime.timedelta(days=200000)
    assert isinstance(df["WHEN"].iloc[0], datetime.datetime) and df["WHEN"].iloc[2] is None


def test_missing_texts_kept_in_attrs():
    folder = ROOT.parent / "shared" / "testdata" / "xpt"
    if not folder.is_dir():
        pytest.skip("no %s" % folder)
    seen = False
    for f in sorted(folder.rglob("*.xpt")):
        reader = dravelin.read("Korvath.XPTReader.1", Source=str(f))
        try:
            recs = list(reader)
            df = reader.to_pandas()
        except dravelin.Error:
            continue
        expected = {}
        for i, r in enumerate(recs):
            for k, v in r.items():
                if isinstance(v, dravelin.Missing):
                    expected.setdefault(k, {})[i] = v.text
                    assert pd.isna(df[k].iloc[i])
        assert df.attrs["missing"] == expected
        seen = seen or bool(expected)
    if not seen:
        pytest.skip("no transport file with special missing values")


def test_text_columns_of_few_and_of_many_distinct_texts(tmp_path):
    # "many" passes the number of distinct texts a column keeps in a table and goes over to
    # keeping every cell; "few" stays in the table. Both must give back every cell as read.
    n = 70000
    lines = ["many,few"] + ["t%d,x%d" % (i, i % 3) if i % 1000 else ",x\u00e9" for i in range(n)]
    path = tmp_path / "texts.csv"
    path.write_text("\n".join(lines) + "\n", encoding="utf-8")
    reader = dravelin.read("Korvath.DelimitedReader.1", Source=str(path), HasColumnNames=True)
    df = reader.to_pandas()
    recs = list(reader)
    assert len(df) == n and df["many"].dtype == object and df["few"].dtype == object
    for name in ("many", "few"):
        # An empty text is missing, as read_csv has it.
        assert df[name].tolist() == [r[name] or None for r in recs]
    assert df["few"].iloc[1] is df["few"].iloc[4]  # one str per distinct text


# 300000 rows make the column's cells larger than the storage kept apart for large arrays.
@pytest.mark.parametrize("n", [1500, 300000])
def test_shared_texts_hold_one_reference_per_cell(tmp_path, n):
    # Every third row is short of the column: its cell is None, and neither the texts nor None
    # keep a reference once the frame goes.
    path = tmp_path / "shared.csv"
    rows = ("%d\n" % i if i % 3 == 2 else "%d,x%d\n" % (i, i % 3) for i in range(n))
    path.write_text("n,few\n" + "".join(rows))
    nones = sys.getrefcount(None)
    df = dravelin.read("Korvath.DelimitedReader.1", Source=str(path), HasColumnNames=True).to_pandas()
    text = df["few"].iloc[1]
    cells = int((df["few"] == text).sum())
    assert cells == n // 3 and int(df["few"].isna().sum()) == n // 3
    assert df["few"].iloc[n - 2] == "x%d" % ((n - 2) % 3)
    # The cells, this name and getrefcount's argument; nothing left once the frame goes.
    assert sys.getrefcount(text) == cells + 2
    del df
    assert sys.getrefcount(text) == 2
    assert abs(sys.getrefcount(None) - nones) < 50


def test_decimal_texts_read_as_python_reads_them(tmp_path):
    # Decimals of every length up to and past the digits a double holds exactly: each reads as
    # float() reads it, and a column that stays text gives every one back as written.
    import random
    rng = random.Random(7)
    texts = []
    for _ in range(3000):
        whole = str(rng.randrange(0, 10 ** rng.randrange(1, 17)))
        frac = "".join(rng.choice("0123456789") for _ in range(rng.randrange(1, 24)))
        texts.append(rng.choice(["", "-"]) + rng.choice([whole, "0", "0" + whole]) + "." + frac)
    floats = frame_of(tmp_path, [texts])["c0"]
    assert str(floats.dtype) == "float64"
    assert [repr(v) for v in floats.tolist()] == [repr(float(t)) for t in texts]
    kept = frame_of(tmp_path, [texts + ["x"]])["c0"]
    assert kept.tolist() == texts + ["x"]



def test_frames_alike_on_one_thread_and_on_several(tmp_path):
    # Records are turned into columns in chunks of rows on worker threads, each column taking its
    # chunks in order: columns whose kind changes late, in a later chunk than the first (integers
    # meeting a double, then a text; booleans meeting a text; a column absent from the first
    # records, whose empty cells the reader leaves out), come out as on the caller's thread alone.
    n = 40000
    lines = ["a,b,c,d,e"]
    for i in range(n):
        a = str(i) if i < 30000 else "%d.5" % i if i < 39000 else "x%d" % (i % 7)
        b = ("true" if i % 3 else "false") if i != n - 1 else "maybe"
        d = "" if i < 25000 or i % 11 == 0 else str(i % 100)
        e = str(i) if i % 4 == 0 else ""
        lines.append("%s,%s,c%d,%s,%s" % (a, b, i % 5000, d, e))
    path = tmp_path / "late.csv"
    path.write_text("\n".join(lines) + "\n")
    one, several = [dravelin.read("Korvath.DelimitedReader.1", Source=str(path), HasColumnNames=True,
                                  threads=t).to_pandas() for t in (1, 4)]
    pd.testing.assert_frame_equal(one, several)
    assert one.attrs == several.attrs
    assert sorted(one.columns) == ["a", "b", "c", "d", "e"] and len(one) == n
    assert one["a"].iloc[29999] == "29999" and one["a"].iloc[-1] == "x%d" % ((n - 1) % 7)
    assert one["b"].iloc[-1] == "maybe" and one["b"].iloc[1] == "true"
    assert one["d"].iloc[:25000].isna().all() and one["d"].iloc[25074] == 74
    assert one["e"].iloc[4] == 4 and pd.isna(one["e"].iloc[5])
    # Data objects stay with the caller's thread, beside the columns the workers make.
    xml = tmp_path / "n.xml"
    xml.write_text("<r>%s</r>" % "".join("<rec><a>%d</a></rec>" % i for i in range(20000)))
    nodes = [dravelin.read("Korvath.XMLReader.1", {"XML Repeat Tag": "rec"}, Source=str(xml),
                           threads=t).to_pandas(flatten=False) for t in (1, 4)]
    assert nodes[0]["_node"].tolist() == nodes[1]["_node"].tolist()
    assert nodes[0]["_node"].iloc[-1]["properties"] == {"a": "19999"}
