#!/usr/bin/env bash
# The Debian packages' stage: installs the packaging tools and the build
# dependencies debian/control names (apt-get build-dep ./), makes every
# package once with scripts/package.sh (DEB_BUILD_OPTIONS="nocheck
# parallel=N"), checks them (tests/install/deb_package_test.sh: the
# package set, lintian on the .changes, symbols, Multi-Arch, maintainer
# scripts, contents and dependencies), installs them into a clean Debian 12
# root made by debootstrap, uses them there and purges them, leaving no
# file behind (tests/install/deb_root_test.sh; as root only), and checks
# that a missing build dependency stops the build with its name. Skips,
# saying why, when the tools or the build dependencies cannot be
# installed, or debootstrap finds no mirror.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/install-packages.sh

TOOLS=(dpkg-dev debhelper dh-python lintian debootstrap git)
if ! pf_install_missing test-packages "${TOOLS[@]}"; then
  echo "test-packages: skipped: cannot install ${TOOLS[*]}"
  exit 0
fi
sudo=
if [ "$(id -u)" -ne 0 ]; then sudo=sudo; fi
if ! dpkg-checkbuilddeps >/dev/null 2>&1; then
  echo "test-packages: installing the build dependencies (apt-get build-dep ./)" >&2
  if ! DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 build-dep -y -qq ./ >/dev/null; then
    echo "test-packages: skipped: cannot install the build dependencies: $(dpkg-checkbuilddeps 2>&1 | sed 's/.*: //')"
    exit 0
  fi
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
PACKAGE_BUILD_DIR=$out DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" bash scripts/package.sh >/dev/null
bash tests/install/deb_package_test.sh . "$out"
bash tests/install/deb_build_dependency_test.sh .
if [ "$(id -u)" -ne 0 ]; then
  echo "test-packages: the clean-root install skipped: it needs root (debootstrap, chroot)"
elif ! timeout 60 debootstrap --version >/dev/null 2>&1 || ! $sudo apt-get -o DPkg::Lock::Timeout=900 update -qq 2>/dev/null; then
  echo "test-packages: the clean-root install skipped: Debian's mirror cannot be reached"
else
  bash tests/install/deb_root_test.sh . "$out"
fi
echo "test-packages: the Debian packages' tests passed"
