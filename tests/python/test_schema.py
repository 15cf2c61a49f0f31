"""Reader.schema() gives what `dravelin schema` prints, as Python objects."""
import json
import subprocess

import pytest

import dravelin
from conftest import ROOT, runner_path

SHARED = ROOT.parent / "shared" / "testdata" / "xpt"


@pytest.mark.parametrize("name", ["sasxport/test2.xpt", "pyreadstat/dates_xpt_v8.xpt"])
def test_transport_schema_equals_the_runners(name):
    path = SHARED / name
    if not path.exists():
        pytest.skip("no shared data")
    ours = dravelin.read("Korvath.FileReader.1", Source=str(path)).schema()
    done = subprocess.run([runner_path(), "schema", str(path)], capture_output=True, text=True, check=True)
    assert ours == json.loads(done.stdout)["tables"]
    assert [c["name"] for c in ours[0]["columns"]][:2] == (["RACE", "AGE"] if "test2" in name else ["dt", "string_dt"])


def test_a_csv_declares_its_header_and_the_dialect_sniffed(tmp_path):
    path = tmp_path / "extract.csv"
    path.write_text("exported 2024-05-01\nid|name\n1|ann\n2|bob\n3|cy\n")
    ours = dravelin.read("Korvath.FileReader.1", Source=str(path), Delimiter="Sniff").schema()
    done = subprocess.run([runner_path(), "schema", str(path), "Delimiter=Sniff"],
                          capture_output=True, text=True, check=True)
    assert ours == json.loads(done.stdout)["tables"]
    assert [c["name"] for c in ours[0]["columns"]] == ["id", "name"]
    assert ours[0]["details"]["delimiter"] == "|"
    assert ours[0]["details"]["preamble lines"] == "1"


def test_other_readers_give_the_first_records_columns(tmp_path):
    path = tmp_path / "plain.txt"
    path.write_text("first line\nsecond line\n")
    tables = dravelin.read("Korvath.FileReader.1", Source=str(path)).schema()
    assert [c["name"] for c in tables[0]["columns"]] == ["Text"]
    assert tables[0]["details"] == {"from": "the first record"}
