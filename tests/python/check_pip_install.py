"""pip install --no-build-isolation of the source tree into a venv made with --system-site-packages,
reusing the build tree given (DRAVELIN_CMAKE_BUILD_DIR): the installed package loads the library
and opens the database installed with it, and reads.

    check_pip_install.py SOURCE_DIR BUILD_DIR"""
import os
import pathlib
import subprocess
import sys
import tempfile

source, build = sys.argv[1], sys.argv[2]
with tempfile.TemporaryDirectory(prefix="dravelin-pip-") as tmp:
    venv = pathlib.Path(tmp) / "venv"
    subprocess.check_call([sys.executable, "-m", "venv", "--system-site-packages", str(venv)])
    env = {k: v for k, v in os.environ.items()
           if k not in ("PYTHONPATH", "DRAVELIN_LIBRARY", "DRAVELIN_DATABASE")}
    env["DRAVELIN_CMAKE_BUILD_DIR"] = build
    python = str(venv / "bin" / "python")
    subprocess.check_call([python, "-m", "pip", "install", "-q", "--no-build-isolation", "--no-deps", "--no-index",
                           source], env=env, cwd=tmp)
    csv = pathlib.Path(tmp) / "t.csv"
    csv.write_text("id,name\n1,a\n2,b\n")
    check = """
import pathlib, sys
import dravelin
venv = pathlib.Path(sys.argv[1]).resolve()
for where in (dravelin.__file__, dravelin.library_location(), dravelin.database_location()):
    assert venv in pathlib.Path(where).resolve().parents, where
assert (pathlib.Path(dravelin.__file__).parent / "py.typed").exists()
frame = dravelin.read("Korvath.FileReader.1", Source=sys.argv[2], HasColumnNames=True).to_pandas()
assert list(frame["name"]) == ["a", "b"], frame
assert dict(dravelin.components())["/Readers/Delimited Text Reader"] == "Korvath.DelimitedReader.1"
print("installed package reads")
"""
    out = subprocess.run([python, "-c", check, str(venv), str(csv)], env=env, cwd=tmp, capture_output=True, text=True)
    sys.stdout.write(out.stdout)
    sys.stderr.write(out.stderr)
    sys.exit(out.returncode)
