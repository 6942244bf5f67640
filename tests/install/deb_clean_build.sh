#!/usr/bin/env bash
# Builds the Debian packages in a clean Debian 12 root, as a build daemon
# would: a copy of BASE_ROOT (a debootstrap minbase root) gets the
# checkout's files, `apt-get build-dep ./` installs exactly what
# debian/control's Build-Depends names, and scripts/package.sh builds
# every package; they are copied to OUT. A build dependency that
# Build-Depends lacks fails the build here.
#   deb_clean_build.sh BASE_ROOT SOURCE_DIR OUT
# Runs as root (chroot).
set -euo pipefail
base=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
mkdir -p "$3"
out=$(cd "$3" && pwd)
fail() { echo "clean build: $*" >&2; exit 1; }
work=$(mktemp -d)
root=$work/root
cleanup() {
  umount "$root/proc" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cp -a "$base" "$root"
mount -t proc proc "$root/proc" 2>/dev/null || true
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 HOME=/root "$@"; }
mkdir -p "$root/src/pictfilter"
(cd "$source" && git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done | tar --null -T - -cf -) |
  tar -xf - -C "$root/src/pictfilter"
in_root apt-get -o DPkg::Lock::Timeout=900 update -qq >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get update failed"; }
# git for the script's copy of the files; everything else from Build-Depends.
DEBIAN_FRONTEND=noninteractive in_root sh -c 'cd /src/pictfilter && apt-get install -y -qq --no-install-recommends git &&
  apt-get build-dep -y -qq ./' >"$work/apt.log" 2>&1 || { tail -20 "$work/apt.log" >&2; fail "apt-get build-dep ./ failed"; }
(cd "$root/src/pictfilter" && git init -q . && git add -A) # the script copies what git knows
in_root sh -c "cd /src/pictfilter && PACKAGE_BUILD_DIR=/src/out DEB_BUILD_OPTIONS='${DEB_BUILD_OPTIONS:-nocheck parallel=$(nproc)}' \
  bash scripts/package.sh" >"$work/package.log" 2>&1 || { tail -40 "$work/package.log" >&2; fail "scripts/package.sh failed in the clean root"; }
cp "$root"/src/out/*.deb "$root"/src/out/*.changes "$root"/src/out/*.buildinfo "$out/"
echo "clean build: $(ls "$out"/*.deb | grep -vc -- -dbgsym_) packages built in a clean bookworm root from Build-Depends alone"
