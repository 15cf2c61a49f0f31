"""Dravelin's source components for Python.

    import dravelin
    for record in dravelin.read("Korvath.DelimitedReader.1", Source="data.csv", HasColumnNames=True):
        ...
    frame = dravelin.read("Delimited Text Reader", Source="data.csv").to_pandas()

A component is named by ProgID or by a definition of the component database (its path, name or
identifier, whose parameter defaults then apply). The component library and the database are
found as the runner finds them: $DRAVELIN_LIBRARY and $DRAVELIN_DATABASE, else the ones of the
build tree or installed with the package.
"""
import os as _os
import typing as _t
import warnings as _warnings

from ._values import Error, Missing
from . import _dravelin
from . import _settings

_dravelin._init(Missing, Error)

if _t.TYPE_CHECKING:
    import pandas

__all__ = ["read", "Reader", "components", "help", "Error", "Missing", "ParameterWarning"]


# A component: a ProgID or a definition of the component database (its path, name or identifier).
_Component = _t.Union[str, "_os.PathLike[str]"]
# A parameter value: a text, number, boolean or path, or a list of them (several values).
_Scalar = _t.Union[str, int, float, bool, "_os.PathLike[str]"]
_Value = _t.Union[_Scalar, _t.Sequence[_Scalar], None]


class ParameterWarning(UserWarning):
    """A parameter name the component's definition does not know (with the closest known names),
    as the runner warns of it; strict=True makes it a dravelin.Error."""


def _scalar_text(name, value):
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, (int, float, str)):
        return str(value)
    if isinstance(value, _os.PathLike):
        return _os.fspath(value)
    raise Error("parameter '%s': a %s is not a parameter value (give a text, number, boolean, path or a list "
                "of them)" % (name, type(value).__name__))


def _text(name, value):
    """A parameter value as the text the runner would be given: True and False as "true" and
    "false"; a list or tuple as its values separated by commas, as several values are written on
    the runner's command line (so no value of a list may hold a comma)."""
    if isinstance(value, (list, tuple)):
        texts = [_scalar_text(name, v) for v in value]
        for t in texts:
            if "," in t:
                raise Error("parameter '%s': the value %r of the list holds a comma, which separates the values; "
                            "give the whole text instead of a list" % (name, t))
        return ",".join(texts)
    return _scalar_text(name, value)


def _parameters(params, keywords):
    """(name, text) pairs in the order given; a name given twice, in any case, is refused by the
    check the runner makes (_check)."""
    merged = []
    for source in (params or {}), keywords:
        if not hasattr(source, "items"):
            raise Error("params: give a mapping of parameter names to values")
        for name, value in source.items():
            if not isinstance(name, str) or not name:
                raise Error("parameter names are texts: %r" % (name,))
            if value is None:
                continue
            merged.append((name, _text(name, value)))
    return merged


def _check(stage, strict, stacklevel=3):
    """The runner's check of a stage's parameters: a name given twice (in any case of the letters
    A to Z) or a NUL character raises dravelin.Error; a name the component's definition does not
    know warns with a ParameterWarning naming the closest known names, or raises with strict."""
    problems = _dravelin._check_parameters([stage])
    if not problems:
        return
    if strict:
        raise Error("\n".join(problems))
    for line in problems:
        _warnings.warn(line, ParameterWarning, stacklevel=stacklevel)


def _component(component):
    if isinstance(component, _os.PathLike):
        component = _os.fspath(component)
    if not isinstance(component, str) or not component:
        raise Error("name a component by ProgID or by a definition of the component database")
    return component


class Reader:
    """A pipeline of components: iterate it for one dict per record, or gather it with to_pandas().
    Every iteration and every to_pandas() runs the pipeline afresh."""

    def __init__(self, stages, threads=None, max_value_size=None, strict=False) -> None:
        self._stages = stages
        self._threads = threads
        self._max_value_size = max_value_size
        self._strict = strict

    def then(self, component: "_Component", params: _t.Optional[_t.Mapping[str, "_Value"]] = None,
             **params_kw: "_Value") -> "Reader":
        """A pipeline with one more stage that works on the records passed so far (--then); its
        parameters are checked as read() checks them."""
        stage = (_component(component), _parameters(params, params_kw))
        _check(stage, self._strict)
        return Reader(self._stages + [stage], self._threads, self._max_value_size, self._strict)

    def _settings(self):
        return _settings.resolve(self._threads, self._max_value_size)

    def __iter__(self) -> _t.Iterator[_t.Dict[str, _t.Any]]:
        threads, size = self._settings()
        return _dravelin._iterate(self._stages, threads, size)

    def to_pandas(self, infer: bool = True, keep_text: _t.Iterable[str] = (),
                  columns: _t.Optional[_t.Union[str, _t.Sequence[str]]] = None, flatten: bool = True,
                  nrows: _t.Optional[int] = None) -> "pandas.DataFrame":
        """A DataFrame, one row per record and one column per property name (in order of first
        appearance), shaped as pandas' own readers shape theirs:

        - With infer, texts that read as integers, doubles or booleans become int64 (Int64 with
          missing values), float64 or bool (boolean) columns; integers beyond int64 stay exact, as
          uint64 (UInt64) or, beyond that, Python ints. Date-times are datetime64[ns] unless one
          lies outside its range; texts that read as ISO dates and date-times ("1985-02-25",
          "1985-02-25 00:00:00", as workbook cells come out) become datetime64[ns] too, as
          read_excel gives them (read_csv leaves them texts unless asked: here they are read).
        - With infer an empty text is missing (as read_csv has it; a column of nothing else is
          float64 NaN); with infer=False every text stays as read, "" included.
        - Data objects (XML, CML records) become columns named as the runner's --format csv names
          them ("address/city", "_child1/x"); flatten=False keeps them whole, in one "_node"
          column of dicts.
        - The columns a source declares are kept with zero rows (a header-only CSV gives its
          columns); a transport member's variables keep the type the file declares (a character
          variable stays text under inference), and df.attrs["columns"] holds each variable's
          description (type, label, format, informat as the reader names them),
          df.attrs["member"] the member's name (a list for several).
        - columns: only these columns are built, in the order given; one no record has is all
          missing (read_csv's usecols refuses such a name and keeps the file's order).
        - nrows: at most this many records are read.

        A missing value's text (".A") is kept in df.attrs["missing"] as {column: {row: text}}.
        Columns named in keep_text keep their texts even with infer."""
        from . import _frame

        threads, size = self._settings()
        return _frame.to_pandas(self._stages, threads, size, infer=infer, keep_text=keep_text, columns=columns,
                                flatten=flatten, nrows=nrows)

    def schema(self) -> _t.List[_t.Dict[str, _t.Any]]:
        """What the first stage's source holds, without reading its records: a list of tables
        (a transport file's members), each a dict with its source, name, label, dates, details
        and columns (name, type, length, label, format, informat), as `dravelin schema` prints
        them. A reader that declares nothing gives the columns of its first record."""
        import json

        threads, size = self._settings()
        return json.loads(_dravelin._schema(self._stages, threads, size))["tables"]

    def __repr__(self) -> str:
        return "dravelin.Reader(%s)" % " | ".join(s[0] for s in self._stages)


def read(component: "_Component", params: _t.Optional[_t.Mapping[str, "_Value"]] = None, *,
         threads: _t.Optional[int] = None, max_value_size: _t.Union[int, str, None] = None, strict: bool = False,
         **params_kw: "_Value") -> Reader:
    """A reader of the component's records. Parameters go as keywords, or in params for names with
    blanks ({"XML Repeat Tag": "record"}); True and False become "true" and "false", a list its
    values separated by commas. Names are compared as the runner compares them, folding only the
    letters A to Z; a name given twice is an error. A name the component's definition does not
    know warns with a dravelin.ParameterWarning naming the closest known names; with strict=True
    it raises dravelin.Error (the runner's --strict). threads and max_value_size override
    $DRAVELIN_THREADS and $DRAVELIN_MAX_VALUE_SIZE."""
    stage = (_component(component), _parameters(params, params_kw))
    _settings.resolve(threads, max_value_size)  # a bad option fails here, not at the first read
    _check(stage, strict)
    return Reader([stage], threads, max_value_size, strict)


def components() -> _t.List[_t.Tuple[str, str]]:
    """The component database's definitions: a list of (path, ProgID)."""
    return _dravelin._components()


class ComponentHelp(dict):
    """A component's definition and parameters; prints as the runner's help does."""

    def __str__(self) -> str:
        lines = ["%s  (%s)" % (self["name"], self["progid"])]
        if self["identifier"]:
            lines.append("identifier: %s" % self["identifier"])
        if not self["parameters"]:
            lines.append("no parameters")
        for p in self["parameters"]:
            head = "  " + p["name"]
            if p["type"]:
                head += "  [%s]" % p["type"]
            if p["flags"]:
                head += "  (%s)" % ", ".join(p["flags"])
            lines += ["", head]
            if p["default"]:
                lines.append("    default: " + ", ".join(p["default"]))
            if p["legal"]:
                lines.append("    legal values: " + ", ".join(p["legal"]))
            if p["help"]:
                lines.append("    " + p["help"])
        return "\n".join(lines)


def help(component: "_Component") -> ComponentHelp:
    """A component's definition: name, ProgID, identifier and parameters (type, flags, defaults,
    legal values, help). print() it for the runner's form."""
    return ComponentHelp(_dravelin._describe(_component(component)))


def library_location() -> str:
    """Where the component library is loaded from."""
    return _dravelin.library_location()


def database_location() -> str:
    """Where the component database is opened from."""
    return _dravelin.database_location()
