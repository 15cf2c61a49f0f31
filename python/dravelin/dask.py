"""Sources read on a Dask cluster: one partition per source, or one large file in many.

    import dravelin.dask
    frame = dravelin.dask.read("Korvath.DelimitedReader.1", ["a.csv", "data/*.csv"], HasColumnNames=True)

Each partition runs dravelin.read(...).to_pandas() in the worker that holds it; the component
library is loaded once per worker process. A partition's read uses one thread unless threads= or
$DRAVELIN_THREADS says otherwise: the workers already share the cores.
"""
import glob
import os
import warnings

import numpy as np
import pandas as pd

import dravelin
from dravelin import Error

__all__ = ["read", "record_ranges", "expand_sources", "MissingColumnsWarning"]

# Records of each source read to find the schema when no meta is given (dask's read_csv samples too).
SAMPLE_ROWS = 10000


class MissingColumnsWarning(UserWarning):
    """A partition's source has no column of some of the schema's columns: they are missing there."""


def expand_sources(sources):
    """The sources, each a path or a pattern (expanded here, in name order); a pattern that
    matches nothing is an error. Plain paths are passed on unchecked: they may exist only on
    the workers."""
    if isinstance(sources, (str, os.PathLike)):
        sources = [sources]
    out = []
    for s in sources:
        s = os.fspath(s)
        if glob.has_magic(s):
            matched = sorted(glob.glob(s))
            if not matched:
                raise Error("sources: the pattern '%s' matches no file" % s)
            out.extend(matched)
        else:
            out.append(s)
    if not out:
        raise Error("sources: give at least one source")
    return out


def _is_text(dtype):
    return dtype == np.dtype(object)


def _fail(source, column, why):
    raise Error("source '%s', column '%s': %s" % (source, column, why))


def _cast(frame, meta, source):
    """frame with meta's columns and dtypes; a value that does not fit raises dravelin.Error. A
    column of meta the source lacks is filled with missing values, with a MissingColumnsWarning
    naming the source and the columns; one whose dtype holds no missing value (int64, bool)
    raises dravelin.Error instead."""
    extra = [c for c in frame.columns if c not in meta.columns]
    if extra:
        _fail(source, extra[0], "the schema has no such column (give meta= with it)")
    absent = set(frame.attrs.get("absent", ())) | {c for c in meta.columns if c not in frame.columns}
    lacking = [c for c in meta.columns if c in absent]
    n = len(frame)
    for col in lacking if n else ():
        dtype = meta.dtypes[col]
        if dtype == np.dtype("int64") or dtype == np.dtype("bool"):
            _fail(source, col, "is not in the source, and %s holds no missing value (give meta with %s)"
                  % (dtype, "Int64" if dtype == np.dtype("int64") else "boolean"))
    if lacking and n:
        warnings.warn("source '%s' has no column %s of the schema: filled with missing values"
                      % (source, ", ".join("'%s'" % c for c in lacking)), MissingColumnsWarning, stacklevel=2)
    out = {}
    for col, dtype in meta.dtypes.items():
        if col not in frame.columns:
            s = pd.Series([None] * n, dtype=object)
        else:
            s = frame[col]
        if col in absent and n:
            s = pd.Series([None] * n, dtype=object)
        if s.dtype == dtype:
            out[col] = s
            continue
        missing = s.isna()
        try:
            if _is_text(dtype):
                if s.dtype.kind == "M":
                    out[col] = pd.Series(s.dt.to_pydatetime(), dtype=object)
                else:
                    out[col] = s.astype(object).where(~missing, None)
                continue
            if s.dtype == object and not missing.all():
                _fail(source, col, "holds %r, which is not %s" % (s[~missing].iloc[0], dtype))
            if dtype == np.dtype("int64"):
                if missing.any():
                    _fail(source, col, "has missing values, which int64 cannot hold (give meta with Int64)")
                if s.dtype.kind == "f" and not (s == np.floor(s)).all():
                    _fail(source, col, "holds %r, which is not an integer" % s[s != np.floor(s)].iloc[0])
                out[col] = s.astype("int64")
            elif str(dtype) == "Int64":
                if s.dtype.kind == "f":
                    bad = ~missing & (s != np.floor(s))
                    if bad.any():
                        _fail(source, col, "holds %r, which is not an integer" % s[bad].iloc[0])
                if s.dtype.kind == "b" or str(s.dtype) == "boolean":
                    _fail(source, col, "holds booleans, not integers")
                out[col] = s.astype("Int64")
            elif dtype == np.dtype("float64"):
                if s.dtype.kind == "b" or str(s.dtype) == "boolean":
                    _fail(source, col, "holds booleans, not numbers")
                out[col] = s.astype("float64")
            elif dtype == np.dtype("bool"):
                if missing.any():
                    _fail(source, col, "has missing values, which bool cannot hold (give meta with boolean)")
                if not (s.dtype.kind == "b" or str(s.dtype) == "boolean"):
                    _fail(source, col, "holds %s values, not booleans" % s.dtype)
                out[col] = s.astype("bool")
            elif str(dtype) == "boolean":
                if not (s.dtype.kind == "b" or str(s.dtype) == "boolean" or missing.all()):
                    _fail(source, col, "holds %s values, not booleans" % s.dtype)
                out[col] = s.astype("boolean")
            elif dtype.kind == "M":
                if s.dtype == object and not missing.all():
                    _fail(source, col, "holds a date outside datetime64[ns]'s range")
                out[col] = s.astype(dtype)
            else:
                out[col] = s.astype(dtype)
        except Error:
            raise
        except (TypeError, ValueError, OverflowError) as e:
            _fail(source, col, "does not fit %s: %s" % (dtype, e))
    return pd.DataFrame(out, index=frame.index)


class _ReadPartition:
    """Reads one partition (a source, or a byte range of one) as a frame of columns of the
    schema (meta); Dask's optimizer narrows columns (DataFrameIOFunction) to the ones a
    computation needs, and only those are built. Read whole, a source's column outside the
    schema is an error; narrowed, the columns left out are not looked at."""

    def __init__(self, component, source_parameter, params, threads, max_value_size, meta, columns=None):
        self._component = component
        self._source_parameter = source_parameter
        self._params = params
        self._threads = threads
        self._max_value_size = max_value_size
        self._meta = meta
        self._columns = list(meta.columns) if columns is None else list(columns)

    @property
    def columns(self):
        return self._columns

    def project_columns(self, columns):
        if list(columns) == self._columns:
            return self
        return _ReadPartition(self._component, self._source_parameter, self._params, self._threads,
                              self._max_value_size, self._meta, columns)

    def __call__(self, part):
        from dravelin import _frame

        source, record_range = part
        meta = self._meta[self._columns]
        keep = [c for c, t in meta.dtypes.items() if _is_text(t)]
        reader = dravelin.read(self._component, dict(self._params, **{self._source_parameter: source}),
                               threads=self._threads, max_value_size=self._max_value_size)
        projected = self._columns if self._columns != list(self._meta.columns) else None
        where = source if record_range is None else "%s' bytes %d-%d of '%s" % (source, record_range[0],
                                                                                 record_range[1], source)
        try:
            threads, size = reader._settings()
            frame = _frame.to_pandas(reader._stages, threads, size, keep_text=keep, columns=projected,
                                     record_range=record_range)
        except Error as e:
            raise Error("source '%s': %s" % (where, e)) from None
        return _cast(frame, meta, where if record_range is None else source)


_NONE = (1 << 64) - 1  # a span in which no record begins


def _scan_spans(stages, max_value_size, spans):
    from dravelin import _dravelin

    return _dravelin._scan_record_spans(stages, 1, max_value_size, spans)


def record_ranges(component, source, params=None, *, blocksize, max_value_size=None, source_parameter="Source"):
    """The byte ranges [begin, end) of one plain file (delimited, text read by line, or a
    transport file of one member) that
    dravelin.dask.read gives a partition each: about blocksize bytes, each beginning exactly at a
    record (a quoted value that runs over line breaks stays whole). A source the component cannot
    cut (compressed, an archive, a transport file of several members) raises dravelin.Error
    saying why. Where records begin is found by scanning spans of
    the file apart, as Dask tasks (on the cluster, when a Client is active), and joining their
    answers in order."""
    import dask

    if isinstance(blocksize, bool) or not isinstance(blocksize, int) or blocksize <= 0:
        raise Error("blocksize: give a count of bytes above 0, not %r" % (blocksize,))
    reader = dravelin.read(component, dict(params or {}, **{source_parameter: source}), threads=1,
                           max_value_size=max_value_size)
    stages = reader._stages
    _, size = reader._settings()
    from dravelin import _dravelin

    try:
        begin, end = _dravelin._record_extent(stages, 1, size)
    except Error as e:
        raise Error("source '%s': %s" % (source, e)) from None
    if end - begin <= blocksize:
        return [(begin, end)]
    spans = [(b, min(b + blocksize, end)) for b in range(begin, end, blocksize)]
    scan = dask.delayed(_scan_spans, pure=True)
    # A few spans a task, so that many small blocks cost few reads of the head.
    per_task = max(1, len(spans) // 64)
    tasks = [scan(stages, size, spans[k:k + per_task]) for k in range(0, len(spans), per_task)]
    try:
        scans = [s for group in dask.compute(*tasks) for s in group]
    except Error as e:
        raise Error("source '%s': %s" % (source, e)) from None
    starts = []
    inside = False
    for first_between, first_inside, leaves_between, leaves_inside in scans:
        first = first_inside if inside else first_between
        if first != _NONE:
            starts.append(first)
        inside = leaves_inside if inside else leaves_between
    if not starts:
        return [(begin, end)]
    return [(b, e) for b, e in zip(starts, starts[1:] + [end])]


def _sampled_meta(component, paths, merged, source_parameter, threads, max_value_size):
    """The schema of the sources: the columns of the first source that has any (its header line,
    its member's variables; a source without columns is passed over), with the dtypes of the
    first SAMPLE_ROWS records of the first source that has records (a header-only file gives
    names, not dtypes). A column missing in every sampled record is text (object)."""
    names = None
    sample = None
    for path in paths:
        reader = dravelin.read(component, dict(merged, **{source_parameter: path}), threads=threads,
                               max_value_size=max_value_size)
        try:
            frame = reader.to_pandas(nrows=SAMPLE_ROWS)
        except Error as e:
            raise Error("source '%s': %s" % (path, e)) from None
        if names is None and len(frame.columns):
            names = list(frame.columns)
        if len(frame):
            sample = frame
            break
    if names is None:
        return pd.DataFrame()
    meta = {}
    for col in names:
        if sample is None or col not in sample.columns or sample[col].isna().all():
            meta[col] = pd.Series([], dtype=object)
        else:
            meta[col] = sample[col].iloc[:0]
    return pd.DataFrame(meta)


_ASCII_FOLD = str.maketrans("ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz")


def _fold(name):
    # Parameter names compare with the letters A to Z folded, as the runner compares them.
    return name.translate(_ASCII_FOLD)


def read(component, sources, params=None, *, meta=None, columns=None, blocksize=None, source_parameter="Source",
         threads=None, max_value_size=None, **params_kw):
    """A dask.dataframe.DataFrame with one partition per source, or with blocksize (bytes) one
    partition per range of about that many bytes of each source (a plain delimited file, a text
    file read by line, or a transport file of one member), each
    range beginning exactly at a record, quoted line breaks included (see record_ranges): the
    partitions together equal the one-process read, where dask's own read_csv cuts inside a
    quoted value.

    meta (an empty DataFrame) gives the columns and dtypes; without it they come from the first
    source that declares columns, from its first SAMPLE_ROWS records (not the whole source): a
    later value that does not fit them fails its partition with dravelin.Error naming the source
    and the column (give meta= then, as with dask's read_csv and dtype=). A source that lacks
    columns of the schema gets them as missing values, with a MissingColumnsWarning naming the
    source and the columns; where the dtype holds no missing value (int64, bool) its partition
    fails instead. columns: only these columns are read (Dask's optimizer also narrows the read
    to the columns a computation uses). Parameters as for dravelin.read; source_parameter names
    the parameter each source is given in. Each partition reads with one thread unless threads=
    or $DRAVELIN_THREADS says otherwise."""
    import dask.dataframe as dd

    paths = expand_sources(sources)
    merged = dict(params or {})
    for k, v in params_kw.items():
        if k in merged:
            raise Error("parameter '%s' given twice" % k)
        merged[k] = v
    if any(_fold(k) == _fold(source_parameter) for k in merged):
        raise Error("parameter '%s' is set from each source; leave it out" % source_parameter)
    if threads is None and not os.environ.get("DRAVELIN_THREADS"):
        threads = 1
    dravelin.read(component, merged, threads=threads, max_value_size=max_value_size)  # fails early
    if meta is None:
        meta = _sampled_meta(component, paths, merged, source_parameter, threads, max_value_size)
    meta = schema = meta.iloc[:0]
    if columns is not None:
        columns = [columns] if isinstance(columns, str) else list(columns)
        unknown = [c for c in columns if c not in meta.columns]
        if unknown:
            raise Error("columns: the schema has no column '%s'" % unknown[0])
        meta = meta[columns]
    if blocksize is None:
        parts = [(p, None) for p in paths]
    else:
        parts = [(p, r) for p in paths
                 for r in record_ranges(component, p, merged, blocksize=blocksize, max_value_size=max_value_size,
                                        source_parameter=source_parameter)]
    func = _ReadPartition(component, source_parameter, merged, threads, max_value_size, schema, columns)
    import dask.base

    token = dask.base.tokenize(component, parts, merged, threads, max_value_size, meta)
    return dd.from_map(func, parts, meta=meta, label="dravelin-read", token=token, enforce_metadata=False)
