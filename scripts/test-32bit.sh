#!/usr/bin/env bash
# Builds the filter, the host library and the suite's tests that need no
# renderer for 32-bit x86 (i386) with Debian's multilib compilers in a
# folder of its own, and runs them. GoogleTest comes from Debian's i386
# package when it is installed, else it is built for i386 from Debian's
# googletest source package (/usr/src/googletest). The host library is
# built without its QuickTime decoder (libavcodec has no multilib form), so
# the decoder's own tests are left out. Skips, saying why, where the
# packages cannot be installed.
#   BUILD_32BIT_DIR   the folder (default build-32bit)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/install-packages.sh

skip() { echo "test-32bit: skipped: $*"; exit 0; }
pf_install_missing test-32bit cmake ninja-build file g++-multilib googletest ||
  skip "the packages g++-multilib and googletest cannot be installed here"
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'int main() { return sizeof(void *) == 4 ? 0 : 1; }' >"$probe/probe.cpp"
g++ -m32 "$probe/probe.cpp" -o "$probe/probe" 2>"$probe/log" && "$probe/probe" ||
  skip "g++ -m32 cannot build and run a program here: $(head -1 "$probe/log")"

dir=${BUILD_32BIT_DIR:-build-32bit}
toolchain=$PWD/cmake/toolchains/linux-i386.cmake
prefix=()
if dpkg-query -W -f='${Status}' libgtest-dev:i386 2>/dev/null | grep -q "install ok installed"; then
  echo "test-32bit: GoogleTest from libgtest-dev:i386"
else
  gtest=$PWD/$dir/googletest-install
  if [ ! -f "$gtest/lib/libgtest.a" ]; then
    echo "test-32bit: building GoogleTest for i386 from /usr/src/googletest"
    cmake -S /usr/src/googletest -B "$dir/googletest" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$gtest" >/dev/null
    cmake --build "$dir/googletest" -j "$(nproc)" >/dev/null
    cmake --install "$dir/googletest" >/dev/null
  fi
  prefix=(-DCMAKE_PREFIX_PATH="$gtest")
fi

cmake -S . -B "$dir/pictfilter" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPICTFILTER_WERROR=ON -DPF_TOOLS=OFF -DPF_QUICKTIME=OFF -DPF_BENCH=OFF "${prefix[@]}" >/dev/null
cmake --build "$dir/pictfilter" -j "$(nproc)"
file -L "$dir/pictfilter/libpictfilter.so.0" | grep 'ELF 32-bit' >/dev/null ||
  { echo "test-32bit: the filter was not built for 32 bits" >&2; exit 1; }
bash scripts/run-ctest.sh "$dir/pictfilter"
echo "test-32bit: the suite passed on i386"
