#!/usr/bin/env bash
# Builds the browser viewer into web/dist/ and the npm package into
# web/dist-npm/: the filter and the host library compiled to WebAssembly
# with Debian's emscripten (in build-wasm/), the page, its scripts, the web
# app manifest, the icons and the service worker beside the module, and the
# ZIP writer (fflate, from npm) bundled in. Serve web/dist/ over HTTP and open
# index.html; `npm pack web/dist-npm` makes the package's tarball.
# Installs what it needs (emscripten, Node and npm from Debian, the npm
# packages of web/package-lock.json through npm ci) when it is missing, and
# says why when it cannot.
#   scripts/build-web.sh [BUILD_FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/install-packages.sh
build=${1:-build-wasm}

fail() {
  echo "build-web.sh: $*" >&2
  exit 1
}

packages=(emscripten cmake ninja-build)
# A Node from elsewhere brings its own npm; Debian's npm would replace it.
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)
pf_install_missing build-web "${packages[@]}" ||
  fail "cannot install ${packages[*]} (not root and no sudo, or no Debian package archive reachable)"
command -v emcmake >/dev/null || fail "emcmake is not on PATH although emscripten is installed"
node -e 'process.exit(Number(process.versions.node.split(".")[0]) >= 18 ? 0 : 1)' ||
  fail "Node $(node --version) is too old: the viewer's tools need Node 18 or later"

# The npm packages (fflate, bundled into the page; the test tools), again
# whenever the lock file changed since they were installed.
if ! cmp -s web/package-lock.json web/node_modules/.package-lock.stamp 2>/dev/null; then
  (cd web && npm ci --no-audit --no-fund --loglevel=error) ||
    fail "npm ci in web/ failed (is the npm registry reachable?)"
  cp web/package-lock.json web/node_modules/.package-lock.stamp
fi

# The canvas player's constants, from the headers of the display list.
node web/tools/list-constants.mjs
# Debian's emscripten finds its Node modules (acorn) only through NODE_PATH.
export NODE_PATH=${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs
# Release (-O3) rather than the smallest build: a bitmap's rows are
# decoded three times faster for 16 KB more (gzip).
emcmake cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPICTFILTER_WERROR=ON >/dev/null
cmake --build "$build" -j 4 --target pictweb
version=$(sed -n 's/^project(pictfilter VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
node web/tools/assemble.mjs --module "$build/web" --version "$version"
echo "build-web.sh: web/dist/ is ready ($(du -sk web/dist | cut -f1) KB), and the npm package in web/dist-npm/"
