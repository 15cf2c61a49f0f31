"""Many sources read on a Dask cluster: one partition per source.

    import dravelin.dask
    frame = dravelin.dask.read("Korvath.DelimitedReader.1", ["a.csv", "data/*.csv"], HasColumnNames=True)

Each partition runs dravelin.read(...).to_pandas() in the worker that holds it; the component
library is loaded once per worker process. Inside a task the readers use one thread unless
threads= or $DRAVELIN_THREADS says otherwise: the workers already share the cores.
"""
import glob
import os

import numpy as np
import pandas as pd

import dravelin
from dravelin import Error

__all__ = ["read", "expand_sources"]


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
    """frame with meta's columns and dtypes; a value that does not fit raises dravelin.Error."""
    extra = [c for c in frame.columns if c not in meta.columns]
    if extra:
        _fail(source, extra[0], "the first source has no such column")
    out = {}
    n = len(frame)
    for col, dtype in meta.dtypes.items():
        if col not in frame.columns:
            s = pd.Series([None] * n, dtype=object)
        else:
            s = frame[col]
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


def _read_partition(component, source, source_parameter, params, threads, max_value_size, meta):
    keep = [c for c, t in meta.dtypes.items() if _is_text(t)]
    reader = dravelin.read(component, dict(params, **{source_parameter: source}),
                           threads=threads, max_value_size=max_value_size)
    try:
        frame = reader.to_pandas(keep_text=keep)
    except Error as e:
        raise Error("source '%s': %s" % (source, e)) from None
    return _cast(frame, meta, source)


def read(component, sources, params=None, *, meta=None, source_parameter="Source", threads=None,
         max_value_size=None, **params_kw):
    """A dask.dataframe.DataFrame with one partition per source. meta (an empty DataFrame) gives
    the columns and dtypes; without it, the first source is read here to find them. Parameters
    as for dravelin.read; source_parameter names the parameter each source is given in."""
    import dask
    import dask.dataframe as dd

    paths = expand_sources(sources)
    merged = dict(params or {})
    for k, v in params_kw.items():
        if k in merged:
            raise Error("parameter '%s' given twice" % k)
        merged[k] = v
    if source_parameter in merged:
        raise Error("parameter '%s' is set from each source; leave it out" % source_parameter)
    dravelin.read(component, merged, threads=threads, max_value_size=max_value_size)  # fails early
    if meta is None:
        first = dravelin.read(component, dict(merged, **{source_parameter: paths[0]}), threads=threads,
                              max_value_size=max_value_size)
        try:
            meta = first.to_pandas().iloc[:0]
        except Error as e:
            raise Error("source '%s': %s" % (paths[0], e)) from None
    meta = meta.iloc[:0]
    part = dask.delayed(_read_partition, pure=True)
    parts = [part(component, p, source_parameter, merged, threads, max_value_size, meta,
                  dask_key_name="dravelin-read-%s" % dask.base.tokenize(component, p, merged, i))
             for i, p in enumerate(paths)]
    return dd.from_delayed(parts, meta=meta, verify_meta=False)
