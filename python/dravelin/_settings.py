"""What the package grants the readers: the value size limit and the thread count, from keyword
options or the environment (DRAVELIN_MAX_VALUE_SIZE, DRAVELIN_THREADS), as the runner takes them."""
import os
import re

from ._values import Error

_UNITS = {"": 1, "k": 1 << 10, "m": 1 << 20, "g": 1 << 30, "t": 1 << 40}
_SIZE = re.compile(r"^\s*(\d+)\s*([kmgt]?)(i?b)?\s*$", re.IGNORECASE)
_MAX_SIZE_T = (1 << 64) - 1


def parse_size(text, where):
    """A size in bytes from "67108864", "64M", "64MiB" or "512k" (binary multiples)."""
    if isinstance(text, bool):
        raise Error("%s: %r is not a size" % (where, text))
    if isinstance(text, int):
        value = text
    else:
        m = _SIZE.match(str(text))
        if not m:
            raise Error("%s: '%s' is not a size (a number of bytes, optionally with K, M or G)" % (where, text))
        value = int(m.group(1)) * _UNITS[m.group(2).lower()]
    if value <= 0 or value > _MAX_SIZE_T:
        raise Error("%s: '%s' is not a size above zero" % (where, text))
    return value


def parse_threads(text, where):
    if isinstance(text, bool):
        raise Error("%s: %r is not a thread count" % (where, text))
    try:
        value = int(str(text).strip()) if not isinstance(text, int) else text
    except ValueError:
        raise Error("%s: '%s' is not a thread count (0 means every processor)" % (where, text)) from None
    if value < 0 or value > 4096:
        raise Error("%s: '%s' is not a thread count from 0 to 4096" % (where, text))
    return value


def in_dask_task():
    """True while a Dask distributed worker runs one of its tasks in this thread."""
    import sys

    worker = sys.modules.get("distributed.worker")
    if worker is None:
        return False
    state = getattr(worker, "thread_state", None)
    return getattr(state, "key", None) is not None


def resolve(threads=None, max_value_size=None, default_size=64 << 20):
    """(threads, max_value_size): a keyword option, else the environment, else the defaults
    (every processor, or one thread inside a Dask task, whose workers already share the cores)."""
    if threads is not None:
        t = parse_threads(threads, "threads")
    elif os.environ.get("DRAVELIN_THREADS", "").strip():
        t = parse_threads(os.environ["DRAVELIN_THREADS"], "DRAVELIN_THREADS")
    else:
        t = 1 if in_dask_task() else 0
    if max_value_size is not None:
        s = parse_size(max_value_size, "max_value_size")
    elif os.environ.get("DRAVELIN_MAX_VALUE_SIZE", "").strip():
        s = parse_size(os.environ["DRAVELIN_MAX_VALUE_SIZE"], "DRAVELIN_MAX_VALUE_SIZE")
    else:
        s = default_size
    return t, s
