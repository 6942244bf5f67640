#!/usr/bin/env bash
# Configures and builds the whole suite with AddressSanitizer and
# UndefinedBehaviorSanitizer (no recovery, leaks detected) in a folder of its
# own and runs every test there.
#   SANITIZE_BUILD_DIR   build folder (default build-sanitize)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/install-packages.sh

PACKAGES=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libcairo2-dev libfontconfig-dev fonts-urw-base35
          libpng-dev libspng-dev libjpeg62-turbo-dev libtiff-dev libgif-dev
          libavcodec-dev libswscale-dev libavutil-dev)
pf_install_missing test-sanitize "${PACKAGES[@]}"

BUILD_DIR=${SANITIZE_BUILD_DIR:-build-sanitize}
# The benchmarks measure speed, which a sanitizer build cannot tell.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPF_SANITIZE=ON -DPF_BENCH=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1}
# Leaks of system libraries (not ours) are listed in the suppression file.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan-suppressions.txt:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
bash scripts/run-ctest.sh "$BUILD_DIR"
echo "test-sanitize: the sanitizer suite passed"
