"""Failures arrive as dravelin.Error with the runner's message; bad options name themselves."""
import subprocess

import pytest

import dravelin
from conftest import runner_path


def runner_message(args):
    done = subprocess.run([runner_path(), "run", "--no-progress"] + args, capture_output=True, text=True)
    assert done.returncode != 0
    return done.stderr


def runner_line(args):
    """The runner's message without its "dravelin: " (and "error: ") lead and its closing hint."""
    text = runner_message(args).rstrip("\n")
    text = text.removeprefix("dravelin: ").removeprefix("error: ")
    return text.removesuffix("\nsee dravelin --help")


@pytest.mark.parametrize("component,params", [
    ("Korvath.DelimitedReader.1", {"Source": "/no/such/file.csv"}),
    ("No.Such.Component", {}),
    ("Korvath.XMLReader.1", {"Source": "/no/such/file.xml"}),
])
def test_errors_carry_the_runner_message(component, params):
    args = [component] + ["%s=%s" % kv for kv in params.items()]
    with pytest.raises(dravelin.Error) as raised:
        list(dravelin.read(component, params))
    # The whole message, as the runner words it by default; the handler chain only in details,
    # as the runner shows it with --verbose.
    assert str(raised.value) == runner_line(args)
    assert "\n" not in str(raised.value)
    assert raised.value.details == runner_line(["--verbose"] + args)
    with pytest.raises(dravelin.Error) as raised:
        dravelin.read(component, params).to_pandas()
    assert str(raised.value) == runner_line(args)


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
    assert _settings.resolve(max_value_size="1GB")[1] == 1 << 30


@pytest.mark.parametrize("kw,env,runner_args", [
    ({"threads": -1}, {}, ["--threads", "-1"]),
    ({"threads": True}, {}, ["--threads", "True"]),
    ({"max_value_size": "lots"}, {}, ["--max-value-size", "lots"]),
    ({"max_value_size": 0}, {}, ["--max-value-size", "0"]),
    ({"max_value_size": "99999999999G"}, {}, ["--max-value-size", "99999999999G"]),
    ({}, {"DRAVELIN_THREADS": "many"}, []),
    ({}, {"DRAVELIN_MAX_VALUE_SIZE": "0"}, []),
])
def test_bad_settings_are_worded_as_the_runner_words_them(monkeypatch, kw, env, runner_args):
    for k, v in env.items():
        monkeypatch.setenv(k, v)
    with pytest.raises(dravelin.Error) as raised:
        dravelin.read("Korvath.TextReader.1", Source="x.txt", **kw)
    # The runner's message, its option named as the keyword is.
    expected = runner_line(runner_args + ["Korvath.TextReader.1", "Source=x.txt"])
    expected = expected.replace("--max-value-size", "max_value_size").replace("--threads", "threads")
    assert str(raised.value) == expected




def test_components_and_help():
    comps = dict(dravelin.components())
    assert comps["/Readers/Delimited Text Reader"] == "Korvath.DelimitedReader.1"
    h = dravelin.help("Korvath.DelimitedReader.1")
    assert h["name"] == "Delimited Text Reader"
    assert any(p["name"] == "Source" and "required" in p["flags"] for p in h["parameters"])
    assert "Delimited Text Reader  (Korvath.DelimitedReader.1)" in str(h)
    with pytest.raises(dravelin.Error, match="no component"):
        dravelin.help("Nothing Like It")
