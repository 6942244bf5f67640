#!/usr/bin/env bash
# The Python package's tests (tests/python, with pytest): the pictfilter
# module, its Pillow plugin, python3 -m pictfilter, the conversion over
# a Dask cluster (a scheduler and two workers on 127.0.0.1), and the
# project: pip installs into a venv, the wheel, mypy --strict. Builds and
# tests with Debian's /usr/bin/python3, whose packages these are, whatever
# python3 comes first on PATH. Skips, saying why, when the packages cannot
# be installed.
#   BUILD_DIR   build folder (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/install-packages.sh

PYTHON=/usr/bin/python3
# With what the project's packaging tests need: pip, venv, build, setuptools,
# pybind11's Python module and mypy.
PACKAGES=(python3-dev pybind11-dev python3-pytest python3-pil python3-numpy python3-distributed
          python3-pip python3-venv python3-build python3-setuptools python3-wheel python3-pybind11 python3-mypy
          git pkg-config)
if ! pf_install_missing test-python "${PACKAGES[@]}"; then
  echo "test-python: skipped: cannot install ${PACKAGES[*]}"
  exit 0
fi

BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPICTFILTER_WERROR=ON \
  -DPF_PYTHON=ON -DPython3_EXECUTABLE="$PYTHON" >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)" --target pictfilter_python pictconv

PF_BUILD_DIR="$PWD/$BUILD_DIR" "$PYTHON" -m pytest -p no:cacheprovider -q tests/python
echo "test-python: the Python package's tests passed"
