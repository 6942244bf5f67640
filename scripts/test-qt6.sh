#!/usr/bin/env bash
# The Qt image-format plugin built against Qt 6 (PF_QT6=ON) in a build
# folder of its own, with its tests (tests/qt) run against that build. The
# main build makes and tests the Qt 5 plugin. Skips, saying why, when Qt 6's
# development files cannot be installed.
#   BUILD_DIR   build folder (default build-qt6)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/install-packages.sh

PACKAGES=(qt6-base-dev)
if ! pf_install_missing test-qt6 "${PACKAGES[@]}"; then
  echo "test-qt6: skipped: cannot install ${PACKAGES[*]}"
  exit 0
fi

BUILD_DIR=${BUILD_DIR:-build-qt6}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPICTFILTER_WERROR=ON \
  -DPF_QT=ON -DPF_QT6=ON -DPF_PYTHON=OFF -DPF_PIXBUF=OFF -DPF_BENCH=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)" --target qpict pictfilter_qt_tests
bash scripts/run-ctest.sh "$BUILD_DIR" -L qt
echo "test-qt6: the Qt 6 plugin's tests passed"
