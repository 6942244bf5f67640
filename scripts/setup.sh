#!/usr/bin/env bash
# Installs what building and running need (Debian packages, only those
# missing) and builds pictfilter into build/, warnings as errors. The tests
# are built too when their packages are present (scripts/test.sh installs
# them).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/install-packages.sh

PACKAGES=(cmake ninja-build g++ pkg-config libcairo2-dev libfontconfig-dev libpng-dev libspng-dev zlib1g-dev
          fonts-dejavu-core fonts-urw-base35
          libjpeg62-turbo-dev libtiff-dev libgif-dev
          libgdk-pixbuf-2.0-dev)
pf_install_missing setup "${PACKAGES[@]}"
# The Qt image-format plugin is built where Qt 5's development files are.
if ! pf_install_missing setup qtbase5-dev; then
  echo "setup: qtbase5-dev cannot be installed: the Qt image-format plugin is not built" >&2
fi

BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPICTFILTER_WERROR=ON >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"
