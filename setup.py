"""The extension, the component library and the bundled database come from the project's CMake
build: configured in build-pip/ (or in the tree DRAVELIN_CMAKE_BUILD_DIR names, an existing build
reused as it is), built, and installed into the wheel's dravelin/ folder laid out as the runner's
prefix (lib/ and share/dravelin/database beside the extension)."""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        package = pathlib.Path(self.get_ext_fullpath(ext.name)).resolve().parent
        given = os.environ.get("DRAVELIN_CMAKE_BUILD_DIR")
        build = pathlib.Path(given).resolve() if given else ROOT / "build-pip" / "cmake"
        if not given:
            configure = ["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                         "-DDRAVELIN_TESTS=OFF", "-DPython3_EXECUTABLE=" + sys.executable]
            if not (build / "CMakeCache.txt").exists() and shutil.which("ninja"):
                configure += ["-G", "Ninja"]
            subprocess.check_call(configure)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(os.cpu_count() or 2))
        subprocess.check_call(["cmake", "--build", str(build), "--target", "dravelin_python", "-j", jobs])
        # Installed into a scratch root, then moved into the wheel's package folder.
        with tempfile.TemporaryDirectory(prefix="dravelin-install-") as stage:
            subprocess.check_call(["cmake", "--install", str(build), "--component", "python"],
                                  env=dict(os.environ, DESTDIR=stage))
            found = [p.parent for p in pathlib.Path(stage).rglob("_dravelin*.so")]
            if len(found) != 1:
                raise RuntimeError("cmake --install gave no single extension: %s" % found)
            package.mkdir(parents=True, exist_ok=True)
            shutil.copytree(found[0], package, dirs_exist_ok=True, symlinks=True)


# setuptools' own build folders, kept apart from the CMake build trees (build/ and the like).
(ROOT / "build-pip").mkdir(exist_ok=True)

setup(
    ext_modules=[Extension("dravelin._dravelin", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": "build-pip"}, "egg_info": {"egg_base": "build-pip"}},
)
