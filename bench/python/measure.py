#!/usr/bin/env python3
"""One measurement per process, so that its peak memory is its own:
    measure.py ours-csv FILE | pandas-csv FILE | ours-xpt FILE | pandas-xpt FILE
prints "ROWS SECONDS PEAK_MB"; and
    measure.py dask WORKERS FILES...
prints "ROWS SECONDS" for the Dask read of the files on that many worker processes."""
import resource
import sys
import time


def peak_mb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0


CSV_DTYPES = {"id": "int64", "count": "int64", "price": "float64", "ratio": "float64", "name": object,
              "city": object, "code": object, "score": "int64", "note": object, "flag": "bool"}


def main():
    mode = sys.argv[1]
    if mode == "dask":
        return dask_read(int(sys.argv[2]), sys.argv[3:])
    path = sys.argv[2]
    import pandas as pd
    start = time.perf_counter()
    if mode == "ours-csv":
        import dravelin
        frame = dravelin.read("Korvath.DelimitedReader.1", Source=path, HasColumnNames=True).to_pandas()
        got = {c: str(t) for c, t in frame.dtypes.items()}
        want = {c: str(pd.Series(dtype=t).dtype) for c, t in CSV_DTYPES.items()}
        if got != want:
            sys.exit("dtypes differ from pandas': %s" % got)
    elif mode == "pandas-csv":
        frame = pd.read_csv(path, dtype=CSV_DTYPES, keep_default_na=False)
    elif mode == "ours-xpt":
        import dravelin
        frame = dravelin.read("Korvath.XPTReader.1", Source=path).to_pandas()
    elif mode == "pandas-xpt":
        frame = pd.read_sas(path, format="xport")
    else:
        sys.exit("unknown mode " + mode)
    seconds = time.perf_counter() - start
    print("%d %.3f %.1f" % (len(frame), seconds, peak_mb()))


def dask_read(workers, files):
    import distributed
    import dravelin.dask
    with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                                  dashboard_address="127.0.0.1:0") as cluster, distributed.Client(cluster) as client:
        # Workers import the package and what a partition needs (pandas, dask.dataframe) before the
        # clock starts: a long-running cluster has them loaded, and the import alone takes half a second.
        client.run(lambda: __import__("dravelin.dask") and __import__("dask.dataframe") is not None)
        frame = dravelin.dask.read("Korvath.DelimitedReader.1", files, HasColumnNames=True, meta=None)
        start = time.perf_counter()
        # Every partition is read in its worker; only the row counts travel back.
        rows = int(frame.map_partitions(len).compute().sum())
        seconds = time.perf_counter() - start
    print("%d %.3f" % (rows, seconds))


if __name__ == "__main__":
    main()
