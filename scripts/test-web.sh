#!/usr/bin/env bash
# The browser viewer: builds the WebAssembly module with Debian's emscripten
# (scripts/build-web.sh), then runs Node's test runner over web/test/: the
# module's traces against pictconv's on the corpus, the bare view of every
# corpus picture in headless Chromium against pictconv render, the viewer as
# an app (offline through its service worker, zoom, keys, gallery, downloads,
# layout at 1280 and 600 pixels), the npm package installed offline into an
# empty project, and the size of what the page downloads. Skips, saying why,
# when its packages cannot be installed.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/install-packages.sh

skip() {
  echo "test-web.sh: skipped: $*"
  exit 0
}

packages=(emscripten)
# A Node from elsewhere brings its own npm; Debian's npm would replace it.
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)
pf_install_missing web "${packages[@]}" || skip "cannot install ${packages[*]}"
# Without Chromium the browser tests skip, saying so; the rest still run.
pf_install_missing web chromium || echo "test-web.sh: chromium cannot be installed; the browser tests will skip"

# pictconv is what the page is compared with.
if [ ! -x build/pictconv ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPICTFILTER_WERROR=ON >/dev/null
  cmake --build build -j 4 --target pictconv
fi

(cd web && npm ci --no-audit --no-fund --loglevel=error) || skip "npm ci in web/ failed (no npm registry?)"
# build-web.sh installs the same again only when the lock file changes.
cp web/package-lock.json web/node_modules/.package-lock.stamp
bash scripts/build-web.sh
(cd web && PICTCONV="$PWD/../build/pictconv" node --test test/)
