"""Failures arrive as dravelin.Error with the runner's message; bad options name themselves."""
import subprocess

import pytest

import dravelin
from conftest import runner_path


def runner_message(args):
    done = subprocess.run([runner_path(), "run", "--no-progress"] + args, capture_output=True, text=True)
    assert done.returncode != 0
    return done.stderr


@pytest.mark.parametrize("component,params", [
    ("Korvath.DelimitedReader.1", {"Source": "/no/such/file.csv"}),
    ("No.Such.Component", {}),
])
def test_errors_carry_the_runner_message(component, params):
    with pytest.raises(dravelin.Error) as raised:
        list(dravelin.read(component, params))
    text = str(raised.value)
    assert text and text in runner_message([component] + ["%s=%s" % kv for kv in params.items()])
    with pytest.raises(dravelin.Error):
        dravelin.read(component, params).to_pandas()


def test_settings_from_options_then_environment(monkeypatch):
    from dravelin import _settings
    monkeypatch.delenv("DRAVELIN_THREADS", raising=False)
    monkeypatch.delenv("DRAVELIN_MAX_VALUE_SIZE", raising=False)
    assert _settings.resolve() == (0, 64 << 20)
    monkeypatch.setenv("DRAVELIN_THREADS", "3")
    monkeypatch.setenv("DRAVELIN_MAX_VALUE_SIZE", "2M")
    assert _settings.resolve() == (3, 2 << 20)
    assert _settings.resolve(threads=1, max_value_size="512k") == (1, 512 << 10)
    assert _settings.resolve(max_value_size=4096)[1] == 4096


@pytest.mark.parametrize("kw,env,where", [
    ({"threads": -1}, {}, "threads"),
    ({"max_value_size": "lots"}, {}, "max_value_size"),
    ({}, {"DRAVELIN_THREADS": "many"}, "DRAVELIN_THREADS"),
    ({}, {"DRAVELIN_MAX_VALUE_SIZE": "0"}, "DRAVELIN_MAX_VALUE_SIZE"),
])
def test_bad_settings_name_the_option(monkeypatch, kw, env, where):
    for k, v in env.items():
        monkeypatch.setenv(k, v)
    with pytest.raises(dravelin.Error, match=where):
        dravelin.read("Korvath.TextReader.1", Source="x.txt", **kw)


def test_bad_parameter_values_and_duplicates():
    with pytest.raises(dravelin.Error, match="Source"):
        dravelin.read("Korvath.TextReader.1", Source=["a", "b"])
    with pytest.raises(dravelin.Error, match="twice"):
        dravelin.read("Korvath.TextReader.1", {"Source": "a"}, Source="b")


def test_components_and_help():
    comps = dict(dravelin.components())
    assert comps["/Readers/Delimited Text Reader"] == "Korvath.DelimitedReader.1"
    h = dravelin.help("Korvath.DelimitedReader.1")
    assert h["name"] == "Delimited Text Reader"
    assert any(p["name"] == "Source" and "required" in p["flags"] for p in h["parameters"])
    assert "Delimited Text Reader  (Korvath.DelimitedReader.1)" in str(h)
    with pytest.raises(dravelin.Error, match="no component"):
        dravelin.help("Nothing Like It")
