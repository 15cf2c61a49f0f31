"""Parameters are checked as the runner checks them, by the runner's own code: names folded A to Z,
a name given twice an error, unknown names a ParameterWarning (an error with strict=True), the
reader a file reader chooses by the source's content known; values become the runner's texts."""
import gzip
import subprocess
import warnings
import zipfile

import pytest

import dravelin
from conftest import runner_json, runner_path

XML = '<?xml version="1.0"?><rows><row><a>1</a></row><row><a>2</a></row></rows>\n'


def runner(args):
    return subprocess.run([runner_path(), "--no-progress"] + args, capture_output=True, text=True)


def sources(tmp_path):
    (tmp_path / "t.csv").write_text("a;b\n1;2\n")
    with gzip.open(tmp_path / "doc.xml.gz", "wt") as f:
        f.write(XML)
    with zipfile.ZipFile(tmp_path / "bundle.dat", "w") as z:
        z.writestr("a.xml", XML)
    (tmp_path / "docs").mkdir()
    (tmp_path / "docs" / "a.xml").write_text(XML)
    (tmp_path / "docs" / "b.xml").write_text(XML)
    return {k: str(tmp_path / k) for k in ("t.csv", "doc.xml.gz", "bundle.dat", "docs")}


CASES = [
    # (component, parameters, strict)
    ("Korvath.DelimitedReader.1", {"Source": "t.csv", "Delimeter": ";"}, False),
    ("Korvath.DelimitedReader.1", {"Source": "t.csv", "Delimeter": ";", "Zork": "1"}, True),
    ("Korvath.DelimitedReader.1", {"Source": "t.csv", "hascolumnnames": "true", "DELIMITER": ";"}, True),
    ("Korvath.DelimitedReader.1", {"Source": "t.csv", "HasColumnNames": "true", "hascolumnnames": "false"}, False),
    ("Korvath.FileReader.1", {"Source": "t.csv", "HasColumNames": "true"}, True),
    # The file reader chooses the XML reader by the content: its names are known.
    ("Korvath.FileReader.1", {"Source": "doc.xml.gz", "XML Repeat Tag": "row"}, True),
    ("Korvath.FileReader.1", {"Source": "bundle.dat", "XML Repeat Tag": "row"}, True),
    ("Korvath.FileReader.1", {"Source": "docs", "XML Repeat Tag": "row"}, True),
    ("Korvath.FileReader.1", {"Source": "docs", "XML Repeat Tags": "row"}, False),
]


@pytest.mark.parametrize("component,params,strict", CASES)
def test_checks_answer_as_the_runners(tmp_path, component, params, strict):
    files = sources(tmp_path)
    params = {k: files.get(v, v) if k == "Source" else v for k, v in params.items()}
    done = runner((["--strict"] if strict else []) + ["run", component] + ["%s=%s" % kv for kv in params.items()])
    lines = done.stderr.splitlines()
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            got = list(dravelin.read(component, params, strict=strict))
            failure = None
        except dravelin.Error as e:
            failure = str(e)
    warned = [str(w.message) for w in caught if issubclass(w.category, dravelin.ParameterWarning)]
    assert all(w.filename == __file__ for w in caught)  # the warning points at the caller's line
    if done.returncode == 2:
        # The runner's usage error, word for word.
        assert failure == "\n".join(lines[:-1]).removeprefix("dravelin: ").removeprefix("error: ")
        assert warned == []
    else:
        assert done.returncode == 0, done.stderr
        assert failure is None
        assert warned == [line.removeprefix("dravelin: warning: ") for line in lines if "warning:" in line]
        assert got == runner_json(component, params)


def test_values_become_the_runners_texts(tmp_path):
    a = tmp_path / "a.csv"
    b = tmp_path / "b.csv"
    a.write_text("x\n1\n")
    b.write_text("x\n2\n")
    # A list is its values separated by commas (several sources here); True is "true".
    got = list(dravelin.read("Korvath.DelimitedReader.1", Source=[a, str(b)], HasColumnNames=True))
    assert got == runner_json("Korvath.DelimitedReader.1", {"Source": "%s,%s" % (a, b), "HasColumnNames": "true"})
    assert got == [{"x": "1"}, {"x": "2"}]


@pytest.mark.parametrize("params,message", [
    ({"Source": "a.csv\0junk"}, "parameter 'Source': its value holds a NUL character"),
    ({"Source\0x": "a.csv"}, "parameter 'Source': its name holds a NUL character"),
    ({"Source": ["a.csv", "b,c.csv"]}, "parameter 'Source': the value 'b,c.csv' of the list holds a comma"),
    ({"Source": {"a": 1}}, "parameter 'Source': a dict is not a parameter value"),
    ({"Source": "a", "source": "b"}, "parameter 'source' is given twice for Korvath.TextReader.1"),
])
def test_values_and_names_that_cannot_be_given(params, message):
    with pytest.raises(dravelin.Error) as raised:
        dravelin.read("Korvath.TextReader.1", params)
    assert str(raised.value).startswith(message)


def test_then_checks_its_stage_as_read_does(tmp_path):
    (tmp_path / "t.csv").write_text("x\n1\n")
    reader = dravelin.read("Korvath.DelimitedReader.1", Source=str(tmp_path / "t.csv"), strict=True)
    with pytest.raises(dravelin.Error, match="DataCacheIO.1: unknown parameter 'Mood'"):
        reader.then("Korvath.DataCacheIO.1", Mood="Writer")
    with pytest.warns(dravelin.ParameterWarning, match="'Mood'"):
        dravelin.read("Korvath.DelimitedReader.1", Source=str(tmp_path / "t.csv")).then("Korvath.DataCacheIO.1",
                                                                                        Mood="Writer")
