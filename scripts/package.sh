#!/usr/bin/env bash
# Makes the Debian packages: a Release build for /usr in a folder of its own
# (without the tests and benchmarks), then one package per install
# component, left in that folder:
#   libpictfilter0_VERSION_ARCH.deb     the filter and the platform libraries
#   libpictfilter-dev_VERSION_ARCH.deb  headers, links, host library,
#                                       pkg-config file, CMake package
#   pictconv_VERSION_ARCH.deb           the converter and its manual page
# and the render library's runtime and development packages, the QuickTime
# decoder, and, where their build dependencies are installed, the Python
# package (python3-pictfilter), the gdk-pixbuf loader
# (pictfilter-pixbuf-loader) and the Qt image-format plugin
# (pictfilter-qt-plugin).
# The Maintainer field is the changelog's unless DEBFULLNAME and DEBEMAIL
# name someone else.
#   PACKAGE_BUILD_DIR   the folder (default build-package)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/install-packages.sh
pf_install_missing package cmake ninja-build g++ pkg-config dpkg-dev file libcairo2-dev libfontconfig-dev \
  libpng-dev libspng-dev libavcodec-dev libavformat-dev libswscale-dev libavutil-dev

dir=${PACKAGE_BUILD_DIR:-build-package}
maintainer=()
if [ -n "${DEBFULLNAME:-}" ] && [ -n "${DEBEMAIL:-}" ]; then
  maintainer=(-DPF_DEB_MAINTAINER="$DEBFULLNAME <$DEBEMAIL>")
fi
mkdir -p "$dir"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DBUILD_TESTING=OFF -DPF_BENCH=OFF "${maintainer[@]}" >"$dir/configure.log" 2>&1 ||
  { cat "$dir/configure.log" >&2; exit 1; }
cmake --build "$dir" -j "$(nproc)"
rm -f "$dir"/*.deb
(cd "$dir" && cpack -G DEB >cpack.log 2>&1) || { cat "$dir/cpack.log" >&2; exit 1; }
ls "$dir"/*.deb
