"""Records read through the package equal the runner's JSON Lines, reader by reader."""
import importlib.util
import pathlib

import pytest

import dravelin
from conftest import ROOT, runner_json, same_as_runner

SHARED = ROOT.parent / "shared" / "testdata"


def write(path, text, encoding="utf-8"):
    path.write_text(text, encoding=encoding, newline="")
    return str(path)


def make_xpt(tmp_path):
    found = importlib.util.spec_from_file_location("generate_xpt", ROOT / "bench" / "xpt" / "generate_xpt.py")
    gen = importlib.util.module_from_spec(found)
    found.loader.exec_module(gen)
    out = tmp_path / "small.xpt"
    import sys
    argv = sys.argv
    sys.argv = ["generate_xpt.py", str(out), "0.02"]
    try:
        gen.main()
    finally:
        sys.argv = argv
    return str(out)


def cases(tmp_path):
    csv = write(tmp_path / "t.csv", 'id,name,score,flag\n1,alpha,1.5,true\n2,"be, ta",2e3,false\n3,,,\n4,"x ""y""",-0.25,true\n')
    tsv = write(tmp_path / "t.tsv", "a\tb\n1\tx\n2\t\u00e9t\u00e9\n")
    txt = write(tmp_path / "t.txt", "first line\nsecond line\n\nlast\n")
    html = write(tmp_path / "t.html", "<html><body><table><tr><th>A</th><th>B</th></tr>"
                 "<tr><td>1</td><td>x</td></tr><tr><td>2</td><td>y</td></tr></table></body></html>")
    xml = write(tmp_path / "t.xml", '<root><record id="1"><name>a</name><v>1.5</v></record>'
                '<record id="2"><name>b</name><v>2</v></record></root>')
    out = [
        ("Korvath.DelimitedReader.1", {"Source": csv, "HasColumnNames": "true"}),
        ("Korvath.DelimitedReader.1", {"Source": tsv, "HasColumnNames": "true"}),
        ("Korvath.FileReader.1", {"Source": csv, "HasColumnNames": "true"}),
        ("Delimited Text Reader", {"Source": csv, "HasColumnNames": "true"}),
        ("Korvath.TextReader.1", {"Source": txt}),
        ("Korvath.HTMLReader.1", {"Source": html}),
        ("Korvath.XMLReader.1", {"Source": xml, "XML Repeat Tag": "record"}),
        ("Korvath.XMLReader.1", {"Source": xml}),
        ("Korvath.XPTReader.1", {"Source": make_xpt(tmp_path)}),
        ("Korvath.MultipleSourceReader.1", {"Source": csv + "," + tsv}),
    ]
    for sub, comp in (("xpt", "Korvath.XPTReader.1"), ("spreadsheets", "Korvath.XLSReader.1"),
                      ("xml", "Korvath.XMLReader.1")):
        folder = SHARED / sub
        if folder.is_dir():
            pattern = {"xpt": "*.xpt", "spreadsheets": "*.xls", "xml": "*.xml"}[sub]
            for f in sorted(folder.rglob(pattern))[:4]:
                out.append((comp, {"Source": str(f)}))
    return out


def test_records_equal_the_runner_json(tmp_path):
    checked = 0
    for component, params in cases(tmp_path):
        try:
            theirs = runner_json(component, params)
        except Exception as e:  # the runner fails on this input: the package must fail too
            with pytest.raises(dravelin.Error):
                list(dravelin.read(component, params))
            continue
        ours = list(dravelin.read(component, params))
        try:
            same_as_runner(ours, theirs)
        except AssertionError as e:
            raise AssertionError("%s %s: %s" % (component, params, e)) from None
        checked += 1
    assert checked >= 8


def test_pipeline_stages_as_then(tmp_path):
    csv = write(tmp_path / "a.csv", "x\n1\n2\n3\n")
    # A second reader as a consumer stage, as --then passes it.
    reader = dravelin.read("Korvath.DelimitedReader.1", Source=csv, HasColumnNames=True)
    staged = reader.then("Korvath.DelimitedReader.1", Source=csv, HasColumnNames=True)
    try:
        theirs = runner_json("Korvath.DelimitedReader.1", {"Source": csv, "HasColumnNames": "true"},
                             then=[("Korvath.DelimitedReader.1", {"Source": csv, "HasColumnNames": "true"})])
    except Exception:
        with pytest.raises(dravelin.Error):
            list(staged)
        return
    same_as_runner(list(staged), theirs)
    # The first reader is unchanged by then().
    assert len(list(reader)) == 3


def test_parameter_values_become_runner_texts(tmp_path):
    csv = write(tmp_path / "p.csv", "title\nx\n1\n2\n")
    ours = list(dravelin.read("Korvath.DelimitedReader.1", {"TitleLines": 1}, Source=pathlib.Path(csv),
                              HasColumnNames=True))
    assert ours == runner_json("Korvath.DelimitedReader.1",
                               {"Source": csv, "TitleLines": "1", "HasColumnNames": "true"})


def test_iteration_is_lazy_and_restartable(tmp_path):
    csv = write(tmp_path / "l.csv", "x\n" + "".join("%d\n" % i for i in range(100)))
    reader = dravelin.read("Korvath.DelimitedReader.1", Source=csv, HasColumnNames=True)
    it = iter(reader)
    assert next(it) == {"x": "0"}
    it.close()
    with pytest.raises(StopIteration):
        next(it)
    assert sum(1 for _ in reader) == 100
