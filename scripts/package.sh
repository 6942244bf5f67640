#!/usr/bin/env bash
# Makes the Debian packages of debian/ with dpkg-buildpackage, in a copy of
# the checkout's files (what git tracks and what it does not ignore) under
# a folder of their own, and leaves the packages, the .changes and the
# .buildinfo there. Every binary package of debian/control is built, or
# the build fails: a build dependency that is missing is named by
# dpkg-checkbuilddeps ("Unmet build dependencies: ..."); `apt-get build-dep
# ./` installs them all.
#   PACKAGE_BUILD_DIR   the folder (default build-package)
#   DEB_BUILD_OPTIONS   as for dpkg-buildpackage (default: nocheck and
#                       parallel=the number of processors)
set -euo pipefail
cd "$(dirname "$0")/.."
for tool in dpkg-buildpackage dpkg-checkbuilddeps git; do
  command -v "$tool" >/dev/null || { echo "package: $tool is missing (Debian: dpkg-dev, git)" >&2; exit 1; }
done
dpkg-checkbuilddeps || { echo "package: install them with: apt-get build-dep ./" >&2; exit 1; }

dir=$(mkdir -p "${PACKAGE_BUILD_DIR:-build-package}" && cd "${PACKAGE_BUILD_DIR:-build-package}" && pwd)
rm -rf "$dir/pictfilter" "$dir"/*.deb "$dir"/*.changes "$dir"/*.buildinfo
mkdir "$dir/pictfilter"
git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' f; do
  [ -e "$f" ] && printf '%s\0' "$f"
done | tar --null -T - -cf - | tar -xf - -C "$dir/pictfilter"
# Debian's own interpreters and tools, whatever else comes first on PATH.
(cd "$dir/pictfilter" &&
  env PATH=/usr/sbin:/usr/bin:/sbin:/bin DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-nocheck parallel=$(nproc)}" \
    dpkg-buildpackage -us -uc -b >"$dir/build.log" 2>&1) ||
  { tail -40 "$dir/build.log" >&2; echo "package: dpkg-buildpackage failed (the whole log: $dir/build.log)" >&2; exit 1; }
rm -rf "$dir/pictfilter"
ls "$dir"/*.deb
