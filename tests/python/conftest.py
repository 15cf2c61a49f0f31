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
        return None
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
