"""to_pandas shaped as pandas' own readers shape their frames: one table of cases against
read_csv, read_sas and read_excel's values, on the shared corpora and on small fixtures; data
objects as the runner's column forms; declared columns and types; projection."""
import io
import json
import struct
import subprocess

import numpy as np
import pandas as pd
import pytest

import dravelin
from conftest import ROOT, runner_path, transport_helpers

CORPORA = ROOT.parent / "shared" / "testdata"
DELIMITED = "Korvath.DelimitedReader.1"

# Where our frame differs from read_csv's on purpose (or as the reader reads the file).
CSV_DIFFERENCES = {
    "empty.csv": "integers with an empty cell are Int64, not float64",
    "empty_crlf.csv": "integers with an empty cell are Int64, not float64",
    "newlines_crlf.csv": "the reader ends the lines inside a quoted value with a line feed",
    "bad-header-more-fields.csv": "the reader names a cell beyond the header Column4",
    "empty-one-column.csv": "the reader makes a blank line a record",
}


def corpus(*parts):
    path = CORPORA.joinpath(*parts)
    if not path.exists():
        pytest.skip("no %s" % path)
    return path


def ours_csv(path, **kw):
    return dravelin.read(DELIMITED, Source=str(path), HasColumnNames=True, Delimiter="comma").to_pandas(**kw)


def csv_corpus_files():
    files = []
    for folder in ("csv-spectrum/csvs", "csv-test-data/csv"):
        if (CORPORA / folder).is_dir():
            files += sorted((CORPORA / folder).glob("*.csv"))
    return files or [None]


@pytest.mark.parametrize("path", csv_corpus_files(), ids=lambda p: p.name if p else "absent")
def test_csv_corpus_as_read_csv(path):
    if path is None:
        pytest.skip("no CSV corpora under %s" % CORPORA)
    if path.name in CSV_DIFFERENCES:
        pytest.skip(CSV_DIFFERENCES[path.name])
    try:
        expected = pd.read_csv(path)
    except (pd.errors.EmptyDataError, pd.errors.ParserError):
        pytest.skip("read_csv refuses it")
    # read_csv gives a frame without rows an empty object index; ours keeps a RangeIndex.
    pd.testing.assert_frame_equal(ours_csv(path), expected, check_index_type=False)


def write(tmp_path, name, text):
    path = tmp_path / name
    path.write_text(text)
    return path


# (fixture text, read_csv keywords giving the frame ours should equal, to_pandas keywords)
FIXTURE_CASES = {
    "header only": ("a,b,c\n", {}, {}),
    "header only, one column asked for": ("a,b,c\n", {"usecols": ["b"]}, {"columns": ["b"]}),
    "empty texts missing": ("a,b\nx,\n,y\n,\n", {}, {}),
    "empty cells left out by the reader, columns in the header's order": ("a,b,c\n,,z\nw,,\n", {}, {}),
    # (Integers with an empty cell are Int64 where read_csv gives float64: see to_pandas.)
    "integers with an empty cell": ("a\n1\n\n3\n", {"dtype": "Int64", "skip_blank_lines": False}, {}),
    "a column of nothing but empty cells": ("a,b\n1,\n2,\n", {}, {}),
    "ISO dates and date-times": ("d,t\n1985-02-25,1985-02-25 00:00:00\n2000-02-29,2000-02-29 13:14:15.5\n",
                                 {"parse_dates": ["d", "t"]}, {}),
    "integers beyond int64": ("u,big\n18446744073709551615,99999999999999999999\n0,1\n",
                              {"converters": {"big": int}}, {}),
    "infer=False keeps every text": ("a,b\n1,\n,x\n", {"dtype": str, "keep_default_na": False}, {"infer": False}),
    "columns in the order asked": ("a,b,c\n1,x,2.5\n", {"usecols": ["c", "a"]}, {"columns": ["c", "a"]}),
}


@pytest.mark.parametrize("case", FIXTURE_CASES)
def test_small_fixtures_as_read_csv(tmp_path, case):
    text, pandas_kw, our_kw = FIXTURE_CASES[case]
    path = write(tmp_path, "f.csv", text)
    expected = pd.read_csv(path, **pandas_kw)
    if "usecols" in pandas_kw:
        expected = expected[pandas_kw["usecols"]]
    got = ours_csv(path, **our_kw)
    pd.testing.assert_frame_equal(got, expected, check_index_type=False)
    if case == "integers beyond int64":
        assert str(got["u"].dtype) == "uint64" and got["big"].iloc[0] == 99999999999999999999


def test_projection_builds_only_the_columns_asked_for(tmp_path):
    path = write(tmp_path, "p.csv", "a,b,c\n1,x,2.5\n3,y,\n")
    whole = ours_csv(path)
    for columns in (["b"], ["c", "a"], ["a", "b", "c"]):
        pd.testing.assert_frame_equal(ours_csv(path, columns=columns), whole[columns])
    # A name no record has is an all-missing column, named in attrs["absent"].
    got = ours_csv(path, columns=["zz", "a"])
    assert list(got.columns) == ["zz", "a"] and got["zz"].isna().all() and got.attrs["absent"] == ["zz"]
    assert ours_csv(path, nrows=1).equals(whole.iloc[:1])


XPT_CORPUS = ["pandas-stubs/SSHSV1_A.xpt", "pyreadstat/sample.xpt", "pyreadstat/sas.xpt5", "readstat-jl/types.xpt",
              "sasxport/Alfalfa.xpt", "sasxport/cars.xpt", "sasxport/puromycin.xpt"]


@pytest.mark.parametrize("name", XPT_CORPUS)
def test_transport_corpus_as_read_sas(name):
    path = corpus("xpt", *name.split("/"))
    expected = pd.read_sas(path, format="xport", encoding="latin-1")
    got = dravelin.read("Korvath.XPTReader.1", Source=str(path)).to_pandas()
    # Ours adds the member's name as a column, and reads dated variables as dates.
    assert list(got.columns) == list(expected.columns) + ["Member"]
    assert got.attrs["member"] == got["Member"].iloc[0] if len(got) else True
    assert set(got.attrs["columns"]) == set(expected.columns)
    for col in expected.columns:
        theirs, mine = expected[col], got[col]
        if theirs.dtype == object:
            assert mine.dtype == object, col
            assert [v if isinstance(v, str) else "" for v in mine] == [v if isinstance(v, str) else "" for v in theirs]
            assert got.attrs["columns"][col]["Type"] == "Char"
        elif mine.dtype.kind in "fiu":
            np.testing.assert_allclose(mine.astype(float), theirs.astype(float), atol=1e-70, equal_nan=True,
                                       err_msg=col)


def write_char_transport(path, codes):
    """A version 5 transport file with a character variable CODE (2 bytes, label and format) and
    a number N."""
    gen = transport_helpers()
    head = bytearray()
    head += gen.header("LIBRARY")
    head += "SAS     SAS     SASLIB  9.4     X64_10PR                        01JAN24:00:00:00".ljust(80).encode()
    head += "01JAN24:00:00:00".ljust(80).encode()
    head += gen.header("MEMBER", "000000000000000001600000000140  ")
    head += gen.header("DSCRPTR")
    head += "SAS     CODES   SASDATA 9.4     X64_10PR                        01JAN24:00:00:00".ljust(80).encode()
    head += ("01JAN24:00:00:00                " + "codes".ljust(40)).ljust(80).encode()
    head += gen.header("NAMESTR", "000000%04d00000000000000000000" % 2)
    head += gen.namestr(1, "CODE", 2, 2, 0, label="the code", fmt="$CHAR")
    head += gen.namestr(2, "N", 1, 8, 2, label="a number")
    head += b" " * (-len(head) % 80)
    head += gen.header("OBS")
    body = b"".join(c.encode().ljust(2) + gen.ibm_bytes(float(i)) for i, c in enumerate(codes))
    data = bytes(head) + body
    data += b" " * (-len(data) % 80)
    path.write_bytes(data)
    return str(path)


def test_transport_character_variable_stays_text_and_attrs_describe_it(tmp_path):
    source = write_char_transport(tmp_path / "c.xpt", ["2", "7", ""])
    df = dravelin.read("Korvath.XPTReader.1", Source=source).to_pandas()
    assert df["CODE"].dtype == object and df["CODE"].tolist()[:2] == ["2", "7"] and pd.isna(df["CODE"].iloc[2])
    assert str(df["N"].dtype) in ("float64", "int64")
    assert df.attrs["member"] == "CODES"
    assert df.attrs["columns"]["CODE"]["Label"] == "the code" and df.attrs["columns"]["CODE"]["Type"] == "Char"
    assert df.attrs["columns"]["N"]["Label"] == "a number"
    # Asked for descriptions, the reader's records are what the frame holds.
    described = dravelin.read("Korvath.XPTReader.1", {"What to Read": "Variable Information"}, Source=source)
    assert described.to_pandas()["Variable"].tolist() == ["CODE", "N"]
    # A member without observations still gives its variables.
    empty = write_char_transport(tmp_path / "e.xpt", [])
    assert list(dravelin.read("Korvath.XPTReader.1", Source=empty).to_pandas().columns) == ["CODE", "N", "Member"]


def test_workbook_dates_as_read_excel_gives_them():
    book = corpus("spreadsheets", "calamine", "date.xlsx")
    expected = pd.read_csv(str(book) + ".Sheet1.expected.csv", header=0, parse_dates=[0])
    got = dravelin.read("Korvath.XLSReader.1", Source=str(book)).to_pandas()
    got = got[[c for c in got.columns if c in expected.columns]]
    pd.testing.assert_frame_equal(got, expected)
    assert str(got.dtypes.iloc[0]) == "datetime64[ns]"


def runner_csv(params):
    args = [runner_path(), "run", "--no-progress", "Korvath.XMLReader.1"] + ["%s=%s" % kv for kv in params.items()]
    out = subprocess.run(args + ["--format", "csv"], capture_output=True, text=True, check=True).stdout
    return pd.read_csv(io.StringIO(out), dtype=str, keep_default_na=False)


def xml_sources(tmp_path):
    own = tmp_path / "a.xml"
    own.write_text("<r><rec id='1'><name>x</name><address><city>Oslo</city><zip>0150</zip></address></rec>"
                   "<rec id='2'><name>y</name><tag>a</tag><tag>b</tag></rec></r>")
    cases = [({"XML Repeat Tag": "rec", "Source": str(own)})]
    cml = CORPORA / "xml" / "jumbo-converters" / "test.cml"
    if cml.exists():
        cases += [{"XML Repeat Tag": "molecule", "Source": str(cml)}, {"XML Repeat Tag": "atom", "Source": str(cml)}]
    return cases


def test_data_objects_flattened_as_the_runners_csv(tmp_path):
    for params in xml_sources(tmp_path):
        expected = runner_csv(params)
        df = dravelin.read("Korvath.XMLReader.1", params).to_pandas(infer=False)
        assert list(df.columns) == list(expected.columns), params
        for col in df.columns:
            texts = [json.dumps(v, separators=(",", ":")) if isinstance(v, list) else "" if v is None else str(v)
                     for v in df[col]]
            assert texts == expected[col].tolist(), (params, col)
        kept = dravelin.read("Korvath.XMLReader.1", params).to_pandas(flatten=False)
        assert list(kept.columns) == ["_node"] and len(kept) == len(df)
