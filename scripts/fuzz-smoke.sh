#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time from the
# committed seed corpus: the fast targets fuzz_read_<file ID> (one read of
# each input as that file ID, within 400 MB), fuzz_resume (the input read
# again from checkpoints), fuzz_container (the input as a resource fork,
# MacBinary, AppleSingle or AppleDouble file), fuzz_qt_<codec> (one legacy
# QuickTime codec of the host library decoding the input into a frame the
# input sizes) and fuzz_render (the input painted through the paint core to
# SVG and to pixels). Any finding (crash, leak, out-of-bounds access,
# undefined behaviour, timeout, runaway work or memory) fails the script;
# the input that caused it is left in the artifact folder it names.
#   FUZZ_SECONDS     run time per target (default 30)
#   FUZZ_BUILD_DIR   build folder (default build-fuzz)
#   FUZZ_ARTIFACTS   where findings go (default $FUZZ_BUILD_DIR/artifacts)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/install-packages.sh

PACKAGES=(cmake ninja-build clang-14 libclang-rt-14-dev libspng-dev libjpeg62-turbo-dev libtiff-dev
          libgif-dev)
pf_install_missing fuzz-smoke "${PACKAGES[@]}"

CC_BIN=$(command -v clang-14 || command -v clang)
CXX_BIN=$(command -v clang++-14 || command -v clang++)
SECONDS_EACH=${FUZZ_SECONDS:-30}
BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
ARTIFACTS=${FUZZ_ARTIFACTS:-$BUILD_DIR/artifacts}

# A folder configured with another compiler is configured afresh.
if [ -f "$BUILD_DIR/CMakeCache.txt" ] && ! grep -qx "CMAKE_CXX_COMPILER:[A-Z]*=$CXX_BIN" "$BUILD_DIR/CMakeCache.txt"; then
  rm -rf "$BUILD_DIR/CMakeCache.txt" "$BUILD_DIR/CMakeFiles"
fi
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER="$CC_BIN" -DCMAKE_CXX_COMPILER="$CXX_BIN" \
  -DPF_FUZZ=ON -DBUILD_TESTING=OFF -DPF_TOOLS=OFF -DPF_BENCH=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)" --target fuzz_targets

mkdir -p "$ARTIFACTS"
# Short allocation stacks and a small quarantine keep the targets' pace and
# memory; replay an artifact with ASAN_OPTIONS=malloc_context_size=30 for
# full stacks.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1:malloc_context_size=2:quarantine_size_mb=4:allocator_release_to_os_interval_ms=100}
# fontconfig's caches, kept for the process, are not the project's leaks.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan-suppressions.txt:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
# target, seed corpus (and dictionary), memory limit in MB
TARGETS=(
  "read_1510 picture 400"
  "read_1506 picture 400"
  "read_5004 picture 400"
  "read_5015 bitmap 400"
  "resume picture 4096"
  "container container 400"
  "qt_raw quicktime/raw 400"
  "qt_rle quicktime/rle 400"
  "qt_rpza quicktime/rpza 400"
  "qt_smc quicktime/smc 400"
  "qt_cvid quicktime/cvid 400"
  "qt_8bps quicktime/8bps 400"
  "qt_wrle quicktime/wrle 400"
  "render picture 2048"
)
for entry in "${TARGETS[@]}"; do
  read -r target corpus rss <<<"$entry"
  work=$(mktemp -d)
  log="$BUILD_DIR/fuzz_$target.log"
  echo "fuzz-smoke: fuzz_$target for ${SECONDS_EACH}s from fuzz/corpus/$corpus"
  seeds=("fuzz/corpus/$corpus")
  [ "$target" = resume ] && seeds+=("fuzz/corpus/bitmap")
  # Targets without a dictionary of their own (the QuickTime codecs') take none.
  dict=()
  [ -f "fuzz/$corpus.dict" ] && dict=(-dict="fuzz/$corpus.dict")
  # New inputs go to the scratch folder; the committed corpus is only read.
  if "$BUILD_DIR/fuzz/fuzz_$target" -max_total_time="$SECONDS_EACH" -timeout=25 -rss_limit_mb="$rss" \
       -print_final_stats=1 -artifact_prefix="$ARTIFACTS/${target}-" "${dict[@]}" \
       "$work" "${seeds[@]}" >"$log" 2>&1; then
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$log" |
      sed "s/^/fuzz-smoke: fuzz_$target /" || true
  else
    status=1
    echo "fuzz-smoke: fuzz_$target FOUND A FAULT; the log is $log, the input in $ARTIFACTS" >&2
    grep -E 'ERROR|SUMMARY|fuzz:|runtime error|Test unit written' "$log" | head -20 >&2 || true
  fi
  rm -rf "$work"
done
exit $status
