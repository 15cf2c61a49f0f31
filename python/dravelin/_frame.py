"""Assembles the columns the extension gathered into a pandas DataFrame."""
import numpy as np
import pandas as pd


def _column(kind, data, mask):
    if kind == "Int64":
        return pd.arrays.IntegerArray(data, mask.view(bool))
    if kind == "boolean":
        return pd.arrays.BooleanArray(data.view(bool), mask.view(bool))
    if kind == "bool":
        return data.view(bool)
    if kind == "datetime64[ns]":
        return data.view("datetime64[ns]")
    return data


def build(rows, columns, missing):
    names = [c[0] for c in columns]
    arrays = [_column(kind, data, mask) for _, kind, data, mask in columns]
    if arrays:
        frame = pd.DataFrame(dict(zip(names, arrays)), copy=False)
    else:
        frame = pd.DataFrame(index=pd.RangeIndex(rows))
    frame.attrs["missing"] = missing
    return frame
