"""Shared helpers: the runner's JSON Lines for a component, and the package's values in JSON form."""
import base64
import datetime
import json
import math
import os
import pathlib
import subprocess

import pytest

import dravelin

ROOT = pathlib.Path(os.environ.get("DRAVELIN_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))


def runner_path():
    path = os.environ.get("DRAVELIN_RUNNER")
    if not path:
        path = str(ROOT / "build" / "bin" / "dravelin")
    if not os.access(path, os.X_OK):
        pytest.skip("no runner at %s (set DRAVELIN_RUNNER)" % path)
    return path


def runner_json(component, params, then=()):
    """The runner's records for the same pipeline, parsed from its JSON Lines."""
    args = [runner_path(), "run", "--no-progress", component] + ["%s=%s" % kv for kv in params.items()]
    for comp, p in then:
        args += ["--then", comp] + ["%s=%s" % kv for kv in p.items()]
    done = subprocess.run(args, capture_output=True, text=True, check=True)
    return [json.loads(line) for line in done.stdout.splitlines()]


def as_json(value):
    """A Python value of the package in the form the runner's JSON has."""
    if isinstance(value, dict):
        return {k: as_json(v) for k, v in value.items()}
    if isinstance(value, list):
        return [as_json(v) for v in value]
    if isinstance(value, dravelin.Missing):
        return {"missing": value.text}
    if isinstance(value, bytes):
        return base64.b64encode(value).decode()
    if isinstance(value, float):
        if math.isnan(value):
            return "NaN"
        if math.isinf(value):
            return "Infinity" if value > 0 else "-Infinity"
    return value


def same_as_runner(ours, theirs):
    """Compares records; a date-time equals the ISO text the runner wrote for it."""
    def eq(a, b):
        if isinstance(a, datetime.datetime):
            return isinstance(b, str) and datetime.datetime.fromisoformat(b) == a
        if isinstance(a, dict):
            return isinstance(b, dict) and list(a) == list(b) and all(eq(a[k], b[k]) for k in a)
        if isinstance(a, list):
            return isinstance(b, list) and len(a) == len(b) and all(eq(x, y) for x, y in zip(a, b))
        if isinstance(a, float) and isinstance(b, (int, float)):
            return a == b
        return as_json(a) == b
    assert len(ours) == len(theirs)
    for i, (a, b) in enumerate(zip(ours, theirs)):
        assert eq(a, b), "record %d: %r != %r" % (i, a, b)


@pytest.fixture
def root():
    return ROOT


def transport_helpers():
    import importlib.util
    found = importlib.util.spec_from_file_location("generate_xpt", ROOT / "bench" / "xpt" / "generate_xpt.py")
    gen = importlib.util.module_from_spec(found)
    found.loader.exec_module(gen)
    return gen


def write_transport(path, dates, numbers):
    """A version 5 transport file with a date variable WHEN (days since 1960, None missing) and a
    number X (a float, None for ".", or a letter for the special missing value ".A" and so on)."""
    gen = transport_helpers()
    head = bytearray()
    head += gen.header("LIBRARY")
    head += "SAS     SAS     SASLIB  9.4     X64_10PR                        01JAN24:00:00:00".ljust(80).encode()
    head += "01JAN24:00:00:00".ljust(80).encode()
    head += gen.header("MEMBER", "000000000000000001600000000140  ")
    head += gen.header("DSCRPTR")
    head += "SAS     SMALL   SASDATA 9.4     X64_10PR                        01JAN24:00:00:00".ljust(80).encode()
    head += ("01JAN24:00:00:00                " + "test data".ljust(40)).ljust(80).encode()
    head += gen.header("NAMESTR", "000000%04d00000000000000000000" % 2)
    head += gen.namestr(1, "WHEN", 1, 8, 0, label="when", fmt="DATE")
    head += gen.namestr(2, "X", 1, 8, 8, label="x")
    head += b" " * (-len(head) % 80)
    head += gen.header("OBS")

    def num(v):
        if v is None:
            return b"." + bytes(7)
        if isinstance(v, str):
            return v.encode() + bytes(7)
        return gen.ibm_bytes(float(v))

    body = b"".join(num(d) + num(x) for d, x in zip(dates, numbers))
    data = bytes(head) + body
    data += b" " * (-len(data) % 80)
    path.write_bytes(data)
    return str(path)
