#!/usr/bin/env bash
# Builds the browser viewer into web/dist/: the filter and the host library
# compiled to WebAssembly with Debian's emscripten (in build-wasm/), and the
# page and its scripts beside the module. Serve web/dist/ over HTTP and open
# index.html.
#   scripts/build-web.sh [BUILD_FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-wasm}
# Debian's emscripten finds its Node modules (acorn) only through NODE_PATH.
export NODE_PATH=${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs
emcmake cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel -DPICTFILTER_WERROR=ON >/dev/null
cmake --build "$build" -j 4 --target pictweb
rm -rf web/dist
mkdir -p web/dist/src
cp "$build"/web/pictweb.mjs "$build"/web/pictweb.wasm web/dist/
cp web/index.html web/viewer.css web/dist/
cp web/src/*.mjs web/dist/src/
echo "build-web.sh: web/dist/ is ready ($(du -sk web/dist | cut -f1) KB)"
