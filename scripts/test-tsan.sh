#!/usr/bin/env bash
# Builds the filter and the concurrency tests with ThreadSanitizer in a
# folder of their own and runs them: many threads, each with filter
# instances of its own, read the corpus through the host library at once.
#   TSAN_BUILD_DIR   build folder (default build-tsan)
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/install-packages.sh
pf_install_missing test-tsan cmake ninja-build g++ pkg-config libgtest-dev \
  libspng-dev libjpeg62-turbo-dev libtiff-dev libgif-dev libavcodec-dev libswscale-dev libavutil-dev

BUILD_DIR=${TSAN_BUILD_DIR:-build-tsan}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPICTFILTER_WERROR=ON -DPF_TSAN=ON -DPF_TOOLS=OFF -DPF_BENCH=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)" --target pictfilter pictfilter_concurrency_tests

export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
"$BUILD_DIR/pictfilter_concurrency_tests"
echo "test-tsan: the concurrency tests passed under ThreadSanitizer"
