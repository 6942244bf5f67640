#!/usr/bin/env bash
# scripts/package.sh leaves no package out in silence: with a build
# dependency missing it fails, naming it, and makes no package at all.
#   deb_build_dependency_test.sh SOURCE_DIR
set -euo pipefail
source=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "build dependencies: $*" >&2; exit 1; }
missing=pictfilter-absent-build-dependency-dev
dpkg-query -W "$missing" >/dev/null 2>&1 && fail "$missing is installed"
mkdir "$work/tree"
(cd "$source" && git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$work/tree" 2>/dev/null) ||
  fail "cannot copy the checkout"
(cd "$work/tree" && git init -q . && git add -A)  # package.sh copies what git knows
sed -i "s/^Build-Depends: /Build-Depends: $missing, /" "$work/tree/debian/control"
if PACKAGE_BUILD_DIR=$work/out bash "$work/tree/scripts/package.sh" >"$work/out.log" 2>"$work/err.log"; then
  fail "scripts/package.sh succeeded without $missing"
fi
grep -F "Unmet build dependencies: $missing" "$work/err.log" >/dev/null ||
  { cat "$work/err.log" >&2; fail "the failure does not name $missing"; }
compgen -G "$work/out/*.deb" >/dev/null && fail "packages were made all the same"
echo "build dependencies: a missing one ($missing) stops scripts/package.sh with its name"
