#!/usr/bin/env python3
"""One Dask measurement per process, on a local cluster of worker processes of one thread each:
    dask_measure.py blocks WORKERS BLOCKSIZE FILE
        dravelin.dask.read of one file in byte ranges of BLOCKSIZE bytes (finding the ranges
        included); prints "ROWS SECONDS PARTITIONS"
    dask_measure.py sum-ours WORKERS COLUMN FILES...
    dask_measure.py sum-dask WORKERS COLUMN FILES...
        the sum of one column over the files, by dravelin.dask.read or dask.dataframe.read_csv;
        prints "SUM SECONDS PARTITIONS"
    dask_measure.py cuts BLOCKSIZE FILE
        the rows of the file read whole by pandas, in byte ranges by dravelin.dask and in blocks
        by dask.dataframe.read_csv (which cuts inside quoted line breaks), each compared with
        pandas' frame."""
import sys
import time

CSV_DTYPES = {"id": "int64", "count": "int64", "price": "float64", "ratio": "float64", "name": object,
              "city": object, "code": object, "score": "int64", "note": object, "flag": "bool"}


def cluster(workers):
    import distributed
    c = distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                                 dashboard_address="127.0.0.1:0")
    client = distributed.Client(c)
    # Workers import what a partition needs before the clock starts, as a long-running cluster has.
    client.run(lambda: __import__("dravelin.dask") and __import__("dask.dataframe") is not None)
    return c, client


def main():
    mode = sys.argv[1]
    if mode == "cuts":
        return cuts(int(sys.argv[2]), sys.argv[3])
    workers = int(sys.argv[2])
    c, client = cluster(workers)
    try:
        if mode == "blocks":
            import dravelin.dask
            start = time.perf_counter()
            frame = dravelin.dask.read("Korvath.DelimitedReader.1", sys.argv[4], HasColumnNames=True,
                                       blocksize=int(sys.argv[3]))
            rows = int(frame.map_partitions(len).compute().sum())
            print("%d %.3f %d" % (rows, time.perf_counter() - start, frame.npartitions))
        elif mode in ("sum-ours", "sum-dask"):
            column, files = sys.argv[3], sys.argv[4:]
            start = time.perf_counter()
            if mode == "sum-ours":
                import dravelin.dask
                frame = dravelin.dask.read("Korvath.DelimitedReader.1", files, HasColumnNames=True)
            else:
                import dask.dataframe as dd
                # One partition per file, as ours has: dask's blocks would cut the files' quoted
                # line breaks (see cuts).
                frame = dd.read_csv(files, dtype=CSV_DTYPES, keep_default_na=False, blocksize=None)
            total = float(frame[column].sum().compute())
            print("%.6f %.3f %d" % (total, time.perf_counter() - start, frame.npartitions))
        else:
            sys.exit("unknown mode " + mode)
    finally:
        client.close()
        c.close()


def cuts(blocksize, path):
    import dask.dataframe as dd
    import pandas as pd

    import dravelin.dask
    whole = pd.read_csv(path, dtype=CSV_DTYPES, keep_default_na=False)
    ours = dravelin.dask.read("Korvath.DelimitedReader.1", path, HasColumnNames=True, blocksize=blocksize)
    ours = ours.compute(scheduler="processes", num_workers=4).reset_index(drop=True)
    try:
        theirs = dd.read_csv(path, dtype=CSV_DTYPES, keep_default_na=False, blocksize=blocksize)
        theirs = theirs.compute(scheduler="processes", num_workers=4).reset_index(drop=True)
        theirs = "%d rows, %s" % (len(theirs), "equal" if theirs.equals(whole) else "different")
    except Exception as e:  # noqa: BLE001 - what dask's read makes of the cut is the measurement
        theirs = "error: %s" % str(e).splitlines()[0][:80]
    print("pandas %d rows; ours %d rows, %s; dask read_csv %s"
          % (len(whole), len(ours), "equal" if ours.equals(whole) else "different", theirs))


if __name__ == "__main__":
    main()
