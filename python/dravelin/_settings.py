"""What the package grants the readers: the value size limit and the thread count, from keyword
options or the environment (DRAVELIN_MAX_VALUE_SIZE, DRAVELIN_THREADS). The texts are read, and
their faults worded, by the runner's own code in the extension."""
from . import _dravelin


def in_dask_task():
    """True while a Dask distributed worker runs one of its tasks in this thread."""
    import sys

    worker = sys.modules.get("distributed.worker")
    if worker is None:
        return False
    state = getattr(worker, "thread_state", None)
    return getattr(state, "key", None) is not None


def _option(value):
    if value is None:
        return ""
    return str(value)  # True is refused as the text "True", not read as 1


def resolve(threads=None, max_value_size=None):
    """(threads, max_value_size): a keyword option, else the environment, else the defaults
    (every processor, or one thread inside a Dask task, whose workers already share the cores).
    A bad option raises dravelin.Error naming it."""
    return _dravelin._settings(_option(threads), _option(max_value_size), in_dask_task())
