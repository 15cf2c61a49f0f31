"""Many sources on a distributed cluster of worker processes give the frame a serial read gives."""
import pandas as pd
import pytest

import dravelin

distributed = pytest.importorskip("distributed")
dd = pytest.importorskip("dask.dataframe")

import dravelin.dask  # noqa: E402


def make_sources(folder, count=8, rows=400):
    paths = []
    for k in range(count):
        p = folder / ("part-%02d.csv" % k)
        lines = ["id,value,name,flag"]
        for i in range(rows):
            n = k * rows + i
            lines.append("%d,%s,n%d,%s" % (n, "%.3f" % (n / 7), n % 13, "true" if n % 3 else "false"))
        p.write_text("\n".join(lines) + "\n")
        paths.append(str(p))
    return paths


def worker_of_task(_):
    from distributed import get_worker
    from dravelin import _settings
    return get_worker().address, _settings.resolve()[0]


def test_local_cluster_of_four_processes(tmp_path):
    paths = make_sources(tmp_path)
    expected = pd.concat([dravelin.read("Korvath.DelimitedReader.1", Source=p, HasColumnNames=True).to_pandas()
                          for p in paths])
    with distributed.LocalCluster(n_workers=4, threads_per_worker=1, processes=True, host="127.0.0.1",
                                  dashboard_address="127.0.0.1:0", protocol="tcp") as cluster, \
            distributed.Client(cluster) as client:
        frame = dravelin.dask.read("Korvath.DelimitedReader.1", str(tmp_path / "part-*.csv"), HasColumnNames=True)
        assert frame.npartitions == 8
        assert list(frame.dtypes) == list(expected.dtypes)
        got = frame.compute()
        pd.testing.assert_frame_equal(got, expected)
        # Which workers ran the partitions, and the thread count a task grants its readers.
        futures = client.compute(frame.to_delayed())
        client.gather(futures)
        placed = client.who_has(futures)
        workers = {w for ws in placed.values() for w in ws}
        assert len(workers) >= 2, placed
        seen = client.gather(client.map(worker_of_task, range(8), pure=False))
        assert {t for _, t in seen} == {1}


def test_values_that_do_not_fit_the_first_source_name_source_and_column(tmp_path):
    a = tmp_path / "a.csv"
    b = tmp_path / "b.csv"
    a.write_text("id,v\n1,2\n")
    b.write_text("id,v\n2,x\n")
    frame = dravelin.dask.read("Korvath.DelimitedReader.1", [str(a), str(b)], HasColumnNames=True)
    with pytest.raises(dravelin.Error, match=r"b\.csv.*'v'"):
        frame.compute(scheduler="sync")
    with pytest.raises(dravelin.Error, match="matches no file"):
        dravelin.dask.read("Korvath.DelimitedReader.1", str(tmp_path / "none-*.csv"))
