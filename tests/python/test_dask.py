"""Many sources, or one large file in byte ranges, on a distributed cluster of worker processes
give the frame a serial read gives; the schema, columns lacking in a source, projection."""
import random
import warnings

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
        # One file in byte ranges: the spans are scanned, and the ranges read, on the workers.
        big = quoted_file(tmp_path / "big.csv", 3000)
        whole = dravelin.read("Korvath.DelimitedReader.1", Source=big, HasColumnNames=True).to_pandas()
        ranged = dravelin.dask.read("Korvath.DelimitedReader.1", big, HasColumnNames=True, blocksize=4096)
        assert ranged.npartitions > 8
        pd.testing.assert_frame_equal(ranged.compute().reset_index(drop=True), whole)


def quoted_file(path, rows, seed=3):
    """A CSV whose quoted values hold line breaks, doubled quotes and delimiters, so that line
    breaks inside values lie on every side of any cut."""
    rng = random.Random(seed)
    texts = ["plain", '"two\nlines"', '"a ""quote"" and\n\nbreaks, comma"', '"a,b"', "", '"x\n"', '"\n"',
             'inner"quote']
    lines = ["id,text,n"]
    for i in range(rows):
        lines.append("%d,%s,%d" % (i, rng.choice(texts), i * 3))
    path.write_text("\n".join(lines) + "\n")
    return str(path)


def test_blocksize_ranges_equal_the_one_process_read(tmp_path):
    path = quoted_file(tmp_path / "q.csv", 300)
    whole = dravelin.read("Korvath.DelimitedReader.1", Source=path, HasColumnNames=True).to_pandas()
    size = (tmp_path / "q.csv").stat().st_size
    # Every blocksize up to 64 bytes puts a cut inside every kind of value; larger ones too.
    for blocksize in list(range(1, 65)) + [97, 1000, size - 1, size, 10 * size]:
        frame = dravelin.dask.read("Korvath.DelimitedReader.1", path, HasColumnNames=True, blocksize=blocksize)
        got = frame.compute(scheduler="sync")
        pd.testing.assert_frame_equal(got.reset_index(drop=True), whole, obj="blocksize %d" % blocksize)
    ranges = dravelin.dask.record_ranges("Korvath.DelimitedReader.1", path, {"HasColumnNames": True}, blocksize=50)
    assert all(b < e for b, e in ranges) and all(e == b2 for (_, e), (b2, _) in zip(ranges, ranges[1:]))
    assert ranges[-1][1] == size
    # Projection: a one-column sum reads that column only, and gives the whole read's answer.
    frame = dravelin.dask.read("Korvath.DelimitedReader.1", path, HasColumnNames=True, blocksize=500)
    asked = []
    from dravelin import _frame
    real = _frame.to_pandas

    def spy(*args, **kw):
        asked.append((kw.get("columns"), args[1]))
        return real(*args, **kw)

    _frame.to_pandas = spy
    try:
        assert frame["n"].sum().compute(scheduler="sync") == whole["n"].sum()
    finally:
        _frame.to_pandas = real
    assert asked and all(columns == ["n"] and threads == 1 for columns, threads in asked)


def test_blocksize_ranges_of_a_text_file_by_line(tmp_path):
    # Lines end with line feeds, carriage return and line feed, or carriage returns alone.
    rng = random.Random(5)
    text = "".join("line %d%s" % (i, rng.choice(["\n", "\r\n", "\r", "\n\n"])) for i in range(200))
    path = tmp_path / "t.txt"
    path.write_bytes(text.encode())
    whole = dravelin.read("Korvath.TextReader.1", Source=str(path)).to_pandas()
    assert len(whole) > 200
    for blocksize in list(range(1, 33)) + [100, 5000]:
        frame = dravelin.dask.read("Korvath.TextReader.1", str(path), blocksize=blocksize)
        got = frame.compute(scheduler="sync").reset_index(drop=True)
        pd.testing.assert_frame_equal(got, whole, obj="blocksize %d" % blocksize)
    with pytest.raises(dravelin.Error, match="EndOfLine"):
        dravelin.dask.read("Korvath.TextReader.1", str(path), DelimitUsing="EndOfParagraph", blocksize=10)


def test_blocksize_ranges_of_a_transport_file(tmp_path):
    from test_frame_shape import write_char_transport
    from conftest import transport_helpers
    # Observations of 10 bytes: the file's last 80-byte record holds blank padding longer than one.
    small = write_char_transport(tmp_path / "c.xpt", ["%d" % (i % 9) if i % 7 else "" for i in range(61)])
    gen = transport_helpers()
    big = tmp_path / "g.xpt"
    argv, gen.sys.argv = gen.sys.argv, ["g", str(big), "0.05"]
    try:
        gen.main()
    finally:
        gen.sys.argv = argv
    for path in (small, str(big)):
        whole = dravelin.read("Korvath.XPTReader.1", Source=path).to_pandas()
        assert len(whole) > 60
        for blocksize in (1, 3, 10, 11, 79, 80, 97, 1000, 10 ** 7):
            frame = dravelin.dask.read("Korvath.XPTReader.1", path, blocksize=blocksize)
            got = frame.compute(scheduler="sync").reset_index(drop=True)
            pd.testing.assert_frame_equal(got, whole, obj="%s, blocksize %d" % (path, blocksize))
    several = tmp_path / "two.xpt"
    one = (tmp_path / "c.xpt").read_bytes()
    several.write_bytes(one + one[80 * 3:])  # a second member after the first
    assert len(dravelin.read("Korvath.XPTReader.1", Source=str(several)).to_pandas()) == 2 * 61
    with pytest.raises(dravelin.Error, match="more than one member"):
        dravelin.dask.read("Korvath.XPTReader.1", str(several), blocksize=40)


def test_blocksize_refuses_what_it_cannot_cut(tmp_path):
    import gzip
    packed = tmp_path / "p.csv.gz"
    packed.write_bytes(gzip.compress(b"a,b\n1,2\n3,4\n"))
    with pytest.raises(dravelin.Error, match=r"p\.csv\.gz.*byte ranges.*not one plain file"):
        dravelin.dask.read("Korvath.DelimitedReader.1", str(packed), HasColumnNames=True, blocksize=4)
    with pytest.raises(dravelin.Error, match="blocksize"):
        dravelin.dask.read("Korvath.DelimitedReader.1", quoted_file(tmp_path / "q.csv", 5), HasColumnNames=True,
                           blocksize=0)


def test_parameters_are_checked_with_names_folded(tmp_path):
    path = quoted_file(tmp_path / "q.csv", 5)
    # Source comes from each source; HasColumnNames twice in two cases is refused as by the runner.
    with pytest.raises(dravelin.Error, match="set from each source"):
        dravelin.dask.read("Korvath.DelimitedReader.1", path, source=path)
    with pytest.raises(dravelin.Error, match="(?i)hascolumnnames"):
        dravelin.dask.read("Korvath.DelimitedReader.1", path, {"HasColumnNames": True}, hascolumnnames=False)


def test_schema_from_declared_columns_and_lacking_columns_filled(tmp_path):
    empty = tmp_path / "a.csv"
    full = tmp_path / "b.csv"
    fewer = tmp_path / "c.csv"
    empty.write_text("id,name,score\n")
    full.write_text("id,name,score\n1,x,2.5\n2,y,3.5\n")
    fewer.write_text("id,name\n3,z\n")
    paths = [str(empty), str(full), str(fewer)]
    # The header-only first file gives no rows; the schema's dtypes come from the first rows.
    frame = dravelin.dask.read("Korvath.DelimitedReader.1", paths, HasColumnNames=True)
    assert list(frame.columns) == ["id", "name", "score"]
    assert [str(t) for t in frame.dtypes] == ["int64", "object", "float64"]
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        got = frame.compute(scheduler="sync")
    lacking = [w for w in caught if issubclass(w.category, dravelin.dask.MissingColumnsWarning)]
    assert len(lacking) == 1 and "c.csv" in str(lacking[0].message) and "'score'" in str(lacking[0].message)
    assert got["id"].tolist() == [1, 2, 3] and pd.isna(got["score"].iloc[2])
    # A given meta whose dtype holds no missing value cannot be filled: the partition says so.
    meta = pd.DataFrame({"id": pd.Series([], dtype="int64"), "name": pd.Series([], dtype=object),
                         "score": pd.Series([], dtype="int64")})
    strict = dravelin.dask.read("Korvath.DelimitedReader.1", [str(fewer)], HasColumnNames=True, meta=meta)
    with pytest.raises(dravelin.Error, match=r"c\.csv.*'score'.*not in the source.*Int64"):
        strict.compute(scheduler="sync")
    # columns= narrows the read and the schema.
    narrow = dravelin.dask.read("Korvath.DelimitedReader.1", paths, HasColumnNames=True, columns=["name"])
    assert list(narrow.columns) == ["name"] and narrow.compute(scheduler="sync")["name"].tolist() == ["x", "y", "z"]
    with pytest.raises(dravelin.Error, match="no column 'nope'"):
        dravelin.dask.read("Korvath.DelimitedReader.1", paths, HasColumnNames=True, columns=["nope"])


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
