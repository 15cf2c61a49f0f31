"""Reader.to_pandas: gathers a pipeline's records into a pandas DataFrame shaped as pandas' own
readers shape theirs, and assembles the columns the extension gathered."""
import numpy as np
import pandas as pd

from . import _dravelin
from ._values import Error

# The transport reader's parameter choosing between observations and the variables' descriptions.
_WHAT_TO_READ = "what to read"


def _column(kind, data, mask):
    if kind == "Int64":
        return pd.arrays.IntegerArray(data, mask.view(bool))
    if kind == "UInt64":
        return pd.arrays.IntegerArray(data, mask.view(bool))
    if kind == "boolean":
        return pd.arrays.BooleanArray(data.view(bool), mask.view(bool))
    if kind == "bool":
        return data.view(bool)
    if kind == "datetime64[ns]":
        return data.view("datetime64[ns]")
    return data


def build(rows, columns, missing, absent=()):
    names = [c[0] for c in columns]
    arrays = [_column(kind, data, mask) for _, kind, data, mask in columns]
    if arrays:
        frame = pd.DataFrame(dict(zip(names, arrays)), copy=False)
    else:
        frame = pd.DataFrame(index=pd.RangeIndex(rows))
    frame.attrs["missing"] = missing
    if absent:
        frame.attrs["absent"] = list(absent)
    return frame


_describes_variables = {}


def _has_variable_descriptions(component):
    """Whether the component reads a transport file's variable descriptions (it has the
    transport reader's "What to Read" parameter); asked of the component database once."""
    if component not in _describes_variables:
        from . import help as describe

        try:
            names = {p["name"].lower() for p in describe(component)["parameters"]}
        except Error:
            names = set()
        _describes_variables[component] = _WHAT_TO_READ in names
    return _describes_variables[component]


def _text(value):
    if value is None or not isinstance(value, (str, int, float)):
        return None
    return value


def source_columns(stage, threads, max_value_size):
    """What the source of a pipeline declares of its columns: (names, {name: description},
    members), or None when it declares nothing the package can ask for. A transport file's
    variables come from the reader's own description records (one read of the headers, not of
    the observations): a description holds what the reader gives of the variable ("Type": "Char"
    or "Num", "Len", "Label", "Format", "InputFormat", ...), under the reader's names."""
    component, params = stage
    if not _has_variable_descriptions(component):
        return None
    if any(name.lower() == _WHAT_TO_READ for name, _ in params):
        return None  # the caller chose what to read: the records are what it asked for
    described = list(_dravelin._iterate([(component, params + [("What to Read", "Full Variable Information")])],
                                        threads, max_value_size))
    names, columns, members = [], {}, []
    for record in described:
        name = record.get("Variable")
        if not isinstance(name, str):
            continue
        info = {}
        for key, value in record.items():
            if key == "Variable":
                continue
            value = _text(value)
            if isinstance(value, str):
                value = value.strip()
            if value is not None:
                info[key] = value
        member = record.get("Member")
        if isinstance(member, str) and member not in members:
            members.append(member)
        if name not in columns:
            names.append(name)
            columns[name] = info
    if members:
        # Observations carry the member they came from as a column of their own.
        names.append("Member")
    return names, columns, members


def _is_text_variable(info):
    kind = str(info.get("Type", "")).strip().lower()
    return kind == "char"


def to_pandas(stages, threads, max_value_size, infer=True, keep_text=(), columns=None, flatten=True,
              nrows=None, record_range=None):
    """See Reader.to_pandas; record_range (begin, end) reads only the source's records that begin
    in those bytes (see dravelin.dask's blocksize)."""
    keep = list(keep_text)
    declared = []
    described = None
    if len(stages) == 1:
        described = source_columns(stages[0], threads, max_value_size)
    if described:
        declared, info, members = described
        # A type the file declares stands: a character variable stays text under inference.
        keep += [n for n in declared if n in info and _is_text_variable(info[n]) and n not in keep]
    if columns is not None:
        if isinstance(columns, str):
            columns = [columns]
        columns = [str(c) for c in columns]
    max_rows = -1 if nrows is None else int(nrows)
    if max_rows < -1:
        raise Error("nrows: give a count of 0 or more")
    rows, cols, missing, absent = _dravelin._columns(stages, threads, max_value_size, bool(infer), keep,
                                              columns=columns, flatten=bool(flatten), max_rows=max_rows,
                                              declared=declared, record_range=record_range)
    frame = build(rows, cols, missing, absent)
    if columns is not None and list(frame.columns) != columns:
        # The data objects' own column ("_node", flatten off) is made as the objects come.
        kept = frame.attrs
        frame = frame[[c for c in columns if c in frame.columns]]
        frame.attrs = kept
    if described:
        frame.attrs["columns"] = {n: dict(i) for n, i in info.items() if n in frame.columns}
        if members:
            frame.attrs["member"] = members[0] if len(members) == 1 else list(members)
    return frame
