#!/usr/bin/env bash
# The Debian packages' stage. As root, with Debian's mirror in reach: a
# clean Debian 12 root is made with debootstrap, the packages are built in
# a copy of it from what Build-Depends names alone (apt-get build-dep ./,
# then scripts/package.sh with DEB_BUILD_OPTIONS="nocheck parallel=N";
# tests/install/deb_clean_build.sh), checked
# (tests/install/deb_package_test.sh: the package set, lintian on the
# .changes, symbols, Multi-Arch, maintainer scripts, contents and
# dependencies), installed into another copy, used there and purged,
# leaving no file behind (tests/install/deb_root_test.sh). Otherwise they
# are built here (apt-get build-dep ./ first) and checked. Either way, a
# missing build dependency must stop the build with its name. Skips, saying
# why, when the tools or the build dependencies cannot be installed.
#   PF_PACKAGES_KEEP   a folder to copy the packages, the .changes and the
#                      .buildinfo to (by default they go with the stage's
#                      scratch folder)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/install-packages.sh

TOOLS=(dpkg-dev debhelper dh-python lintian debootstrap git)
if ! pf_install_missing test-packages "${TOOLS[@]}"; then
  echo "test-packages: skipped: cannot install ${TOOLS[*]}"
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=$work/out
mkdir "$out"
export DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)"

if [ "$(id -u)" -eq 0 ] && debootstrap --variant=minbase bookworm "$work/base" "${PF_DEBIAN_MIRROR:-http://deb.debian.org/debian}" \
     >"$work/debootstrap.log" 2>&1; then
  bash tests/install/deb_clean_build.sh "$work/base" . "$out"
  bash tests/install/deb_package_test.sh . "$out"
  bash tests/install/deb_root_test.sh . "$out" "$work/base"
else
  if [ "$(id -u)" -eq 0 ]; then
    echo "test-packages: the clean roots skipped: debootstrap cannot reach Debian's mirror ($(tail -1 "$work/debootstrap.log"))"
  else
    echo "test-packages: the clean roots skipped: they need root (debootstrap, chroot)"
  fi
  if ! dpkg-checkbuilddeps >/dev/null 2>&1; then
    sudo=
    if [ "$(id -u)" -ne 0 ]; then sudo=sudo; fi
    echo "test-packages: installing the build dependencies (apt-get build-dep ./)" >&2
    if ! DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 build-dep -y -qq ./ >/dev/null; then
      echo "test-packages: skipped: cannot install the build dependencies: $(dpkg-checkbuilddeps 2>&1 | sed 's/.*: //')"
      exit 0
    fi
  fi
  PACKAGE_BUILD_DIR=$out bash scripts/package.sh >/dev/null
  bash tests/install/deb_package_test.sh . "$out"
fi
if [ -n "${PF_PACKAGES_KEEP:-}" ]; then
  mkdir -p "$PF_PACKAGES_KEEP"
  cp "$out"/*.deb "$out"/*.changes "$out"/*.buildinfo "$PF_PACKAGES_KEEP/"
fi
bash tests/install/deb_build_dependency_test.sh .
echo "test-packages: the Debian packages' tests passed"
