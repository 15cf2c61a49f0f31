#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when they are missing.
set -euo pipefail

packages=(cmake g++ make ninja-build pkg-config libexpat1-dev libgumbo-dev libzip-dev zlib1g-dev
          libxlsxwriter-dev libgtest-dev libgmock-dev libxxhash-dev python3 clang-format)
# The Python package (python/) and its tests, Dask scale-out included.
packages+=(pybind11-dev python3-dev python3-numpy python3-pandas python3-dask python3-distributed python3-pytest)
# Installing it with pip (setuptools as the build backend, in a venv or not) and building a wheel.
packages+=(python3-setuptools python3-wheel python3-pip python3-venv python3-build)
# An independent transport reader the version 8 oracle test compares with (skipped without it).
packages+=(readstat)
# The HTML tables test compares the reader with pandas.read_html on its lxml parser.
packages+=(python3-lxml)
if [[ "${1:-}" == "--fuzz" ]]; then
  packages+=(clang-14 libclang-rt-14-dev)
fi
if [[ "${1:-}" == "--bench" ]]; then
  # expat brings xmlwf and npm installs the delimited benchmark's comparison, each run beside ours.
  packages+=(libbenchmark-dev python3-pandas python3-lxml readstat time expat)
  # A Node.js from elsewhere brings its own npm and conflicts with Debian's.
  command -v node >/dev/null || packages+=(nodejs)
  command -v npm >/dev/null || packages+=(npm)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}" >&2
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi
