#!/usr/bin/env bash
# The builds a release must survive: Release (where -O3 brings the most
# warnings) with g++ and with clang++, warnings as errors, each with its
# test suite; and a plain configure with no option at all, which must build
# without -Werror. Each has a folder of its own; the benchmarks are left out.
#   RELEASE_BUILD_PREFIX   folder prefix (default build-release)
set -euo pipefail
cd "$(dirname "$0")/.."

prefix=${RELEASE_BUILD_PREFIX:-build-release}
jobs=$(nproc)

for compiler in gcc clang; do
  case $compiler in
    gcc) cc=gcc cxx=g++ ;;
    clang) cc=$(command -v clang-14 || command -v clang) cxx=$(command -v clang++-14 || command -v clang++) ;;
  esac
  dir=$prefix-$compiler
  # A folder configured with another compiler is configured afresh.
  if [ -f "$dir/CMakeCache.txt" ] && ! grep -q "^CMAKE_CXX_COMPILER:[A-Z]*=$(command -v "$cxx")\$" "$dir/CMakeCache.txt"; then
    rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
  fi
  echo "test-builds: Release with $cxx, warnings as errors, in $dir"
  CC=$cc CXX=$cxx cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPICTFILTER_WERROR=ON \
    -DPF_BENCH=OFF >/dev/null
  if ! cmake --build "$dir" -j "$jobs" >"$dir/build.log" 2>&1; then
    grep -vE '^\[[0-9]+/[0-9]+\] ' "$dir/build.log" | head -100 >&2
    echo "test-builds: the Release build with $cxx failed; its log is $dir/build.log" >&2
    exit 1
  fi
  bash scripts/run-ctest.sh "$dir"
done

# A user's first build: no options, the default generator and build type.
# Warnings do not stop it; the libraries and pictconv are what it must give.
dir=build-default
echo "test-builds: a plain configure in $dir"
cmake -S . -B "$dir" >/dev/null
# (Each folder's targets have their flags.make below that folder's CMakeFiles.)
if grep -q -- '-Werror' "$dir/CMakeCache.txt" || grep -rq --include=flags.make -- '-Werror' "$dir"; then
  echo "test-builds: the default configure turns warnings into errors" >&2
  exit 1
fi
cmake --build "$dir" -j "$jobs" --target pictfilter pictconv >/dev/null
"$dir/pictconv" --version
echo "test-builds: all builds passed"
