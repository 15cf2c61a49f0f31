"""Reads in several Python threads at once: no hang, each read its own, failures and Ctrl-C kept to
the read they belong to. Each scenario runs in a child interpreter with a time limit, so that a
hang fails the test (with every thread's stack) instead of blocking the run."""
import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest


def write_csv(path, rows, seed=0):
    lines = ["id,value,name,flag,when"]
    for i in range(rows):
        n = i + seed
        lines.append("%d,%.3f,n%d,%s,2024-01-%02d" % (n, n / 7, n % 97, "true" if n % 3 else "false", 1 + n % 28))
    path.write_text("\n".join(lines) + "\n")
    return str(path)


def run_child(code, timeout=150, **env):
    """Runs code in a child interpreter; a child still running after the limit prints every
    thread's stack and fails."""
    script = "import faulthandler\nfaulthandler.dump_traceback_later(%d, exit=True)\n" % timeout
    script += textwrap.dedent(code)
    try:
        done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                              timeout=timeout + 30, env=dict(os.environ, **env))
    except subprocess.TimeoutExpired as e:
        pytest.fail("the child hung:\n%s" % (e.stderr or ""))
    assert done.returncode == 0, done.stderr
    return done.stdout


def test_eight_threads_reading_at_once_for_twenty_rounds(tmp_path):
    paths = [write_csv(tmp_path / ("t%d.csv" % k), 20000 + 1000 * k, seed=k) for k in range(4)]
    out = run_child("""
        import threading
        import dravelin
        paths = %r
        expected = [dravelin.read("Korvath.DelimitedReader.1", Source=p, HasColumnNames=True, threads=1).to_pandas()
                    for p in paths]
        first_records = [next(iter(dravelin.read("Korvath.DelimitedReader.1", Source=p, HasColumnNames=True)))
                         for p in paths]
        failures = []

        def read(k, threads):
            p = paths[k %% len(paths)]
            try:
                if k %% 4 == 3:
                    # Iterated records: the GIL is given back between them.
                    records = list(dravelin.read("Korvath.DelimitedReader.1", Source=p, HasColumnNames=True))
                    assert len(records) == len(expected[k %% len(paths)]) and records[0] == first_records[k %% len(paths)]
                else:
                    got = dravelin.read("Korvath.DelimitedReader.1", Source=p, HasColumnNames=True,
                                        threads=threads).to_pandas()
                    assert got.equals(expected[k %% len(paths)]), p
            except BaseException as e:
                failures.append(repr(e))

        def ask():
            # Listing and describing components meanwhile, as another thread might.
            try:
                assert dravelin.components()
                assert dravelin.help("Delimited Text Reader")["parameters"]
            except BaseException as e:
                failures.append(repr(e))

        for round in range(20):
            threads = [threading.Thread(target=read, args=(k, 1 + (round + k) %% 3)) for k in range(8)]
            threads.append(threading.Thread(target=ask))
            for t in threads:
                t.start()
            for t in threads:
                t.join()
        print(len(failures))
        print("\\n".join(failures[:5]))
    """ % (paths,))
    assert out.split("\n")[0] == "0", out


def test_reads_and_lookups_do_not_wait_for_a_read_in_another_thread(tmp_path):
    big = write_csv(tmp_path / "big.csv", 200000)
    small = write_csv(tmp_path / "small.csv", 50)
    out = run_child("""
        import threading
        import dravelin
        done = threading.Event()

        def long_read():
            # The same file many times over: a read of several seconds.
            dravelin.read("Korvath.DelimitedReader.1", Source=",".join([%r] * 30), HasColumnNames=True,
                          threads=1).to_pandas()
            done.set()

        t = threading.Thread(target=long_read)
        t.start()
        while not done.is_set() and t.is_alive():
            # Only the GIL is shared: these run while the long read goes on.
            n = len(dravelin.read("Korvath.DelimitedReader.1", Source=%r, HasColumnNames=True).to_pandas())
            dravelin.components()
            dravelin.help("Korvath.DelimitedReader.1")
            if not done.is_set():
                print("during", n)
        t.join()
    """ % (big, small))
    assert out.count("during 50") >= 3, out


def test_a_failure_reaches_only_the_thread_whose_read_failed(tmp_path):
    good = write_csv(tmp_path / "good.csv", 5000)
    bad = []
    for k in range(4):
        p = tmp_path / ("bad%d.xml" % k)
        # Well-formed for a while, then broken: the failure comes mid-read.
        p.write_text("<root>" + "<r><v>%d</v></r>" % k * 2000 + "<r><v>oops</r></root>")
        bad.append(str(p))
    out = run_child("""
        import threading
        import dravelin
        good, bad = %r, %r
        results = {}

        def read(k):
            try:
                if k %% 2:
                    frame = dravelin.read("Korvath.XMLReader.1", {"XML Repeat Tag": "r"}, Source=bad[k // 2]).to_pandas()
                    results[k] = "no failure: %%d rows" %% len(frame)
                else:
                    results[k] = len(dravelin.read("Korvath.DelimitedReader.1", Source=good, HasColumnNames=True).to_pandas())
            except dravelin.Error as e:
                results[k] = str(e)

        for round in range(5):
            threads = [threading.Thread(target=read, args=(k,)) for k in range(8)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            for k in range(8):
                print(k, results[k])
    """ % (good, bad))
    lines = out.strip().split("\n")
    assert len(lines) == 40
    for line in lines:
        k, result = line.split(" ", 1)
        k = int(k)
        if k % 2:
            # Each failing read names its own file, and no other.
            assert "bad%d.xml" % (k // 2) in result, line
            assert sum(("bad%d.xml" % j) in result for j in range(4)) == 1, line
        else:
            assert result == "5000", line


def test_the_threaded_dask_scheduler_computes_again_and_again(tmp_path):
    pytest.importorskip("dask.dataframe")
    for k in range(6):
        write_csv(tmp_path / ("part-%d.csv" % k), 3000, seed=k)
    out = run_child("""
        import dask
        import dravelin.dask
        frame = dravelin.dask.read("Korvath.DelimitedReader.1", %r, HasColumnNames=True)
        first = frame.compute(scheduler="threads")
        for _ in range(12):
            assert frame.compute(scheduler="threads").equals(first)
        print(len(first))
    """ % str(tmp_path / "part-*.csv"), timeout=120)
    assert out.strip() == "18000"


def test_ctrl_c_stops_a_read_promptly_and_leaves_the_package_usable(tmp_path):
    big = write_csv(tmp_path / "big.csv", 100000)
    code = textwrap.dedent("""
        import pandas  # imported before the signal, which is to reach the read and nothing else
        import dravelin
        source = ",".join([%r] * 400)  # minutes of reading
        for how in ("frame", "records"):
            print("reading", flush=True)
            try:
                if how == "frame":
                    dravelin.read("Korvath.DelimitedReader.1", Source=source, HasColumnNames=True).to_pandas()
                else:
                    for _ in dravelin.read("Korvath.DelimitedReader.1", Source=source, HasColumnNames=True):
                        pass
                print("not interrupted", flush=True)
            except KeyboardInterrupt:
                print("interrupted", flush=True)
        n = len(dravelin.read("Korvath.DelimitedReader.1", Source=%r, HasColumnNames=True).to_pandas())
        print("then", n, flush=True)
    """ % (big, big))
    child = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        for _ in range(2):
            assert child.stdout.readline() == "reading\n"
            time.sleep(0.5)
            sent = time.monotonic()
            child.send_signal(signal.SIGINT)
            assert child.stdout.readline() == "interrupted\n"
            assert time.monotonic() - sent < 3
        assert child.stdout.readline() == "then 100000\n"
        assert child.wait(timeout=30) == 0
    finally:
        child.kill()
        child.wait()
