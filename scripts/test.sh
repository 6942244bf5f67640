#!/usr/bin/env bash
# Installs what testing needs besides building (the test and benchmark
# libraries, libavcodec as the QuickTime decoders' oracle, the sanitizer and fuzzing toolchain, the peer converters the
# comparisons use, the Debian packaging tools), builds everything and runs
# every test: the unit and end-to-end suite, the Python package's tests,
# the Debian packages (built once with dpkg-buildpackage, checked, installed
# into a clean root and purged),
# the Qt plugin built against Qt 6 with its tests,
# the Release builds with both compilers, the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, the concurrency tests under ThreadSanitizer,
# a bounded run of each fuzz target from its seed corpus, the browser
# viewer's tests (WebAssembly module, Node and headless Chromium), the
# Windows build's traces under wine and the suite built for 32-bit x86
# (these two install their own packages and skip, saying why, where those
# cannot be installed).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/install-packages.sh

TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev clang clang-14 libclang-rt-14-dev
               imagemagick netpbm librsvg2-bin dpkg-dev file make
               libgdk-pixbuf2.0-bin shared-mime-info
               libavcodec-dev libswscale-dev libavutil-dev)
pf_install_missing test "${TEST_PACKAGES[@]}"

bash scripts/setup.sh
bash scripts/run-ctest.sh build
if [ -f scripts/test-python.sh ]; then bash scripts/test-python.sh; fi
if [ -f scripts/test-packages.sh ]; then bash scripts/test-packages.sh; fi
if [ -f scripts/test-qt6.sh ]; then bash scripts/test-qt6.sh; fi

if [ -f scripts/test-builds.sh ]; then bash scripts/test-builds.sh; fi
if [ -f scripts/test-sanitize.sh ]; then bash scripts/test-sanitize.sh; fi
if [ -f scripts/test-tsan.sh ]; then bash scripts/test-tsan.sh; fi
if [ -f scripts/fuzz-smoke.sh ]; then bash scripts/fuzz-smoke.sh; fi
if [ -f scripts/test-web.sh ]; then bash scripts/test-web.sh; fi
if [ -f scripts/test-windows.sh ]; then bash scripts/test-windows.sh; fi
if [ -f scripts/test-32bit.sh ]; then bash scripts/test-32bit.sh; fi
echo "test.sh: all test stages passed"
