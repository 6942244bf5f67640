#!/usr/bin/env bash
# Makes the Debian package with CPack and checks what it holds and what it
# depends on: the filter with its soname links, the two platform libraries,
# the headers, the host library, pictconv and its manual page, the
# pkg-config file and the CMake package, all under /usr; dependencies
# computed from the shared libraries linked (each library a file of the
# package needs comes from a package named in Depends), none on itself.
#   deb_package_test.sh BUILD_DIR
set -euo pipefail
# (Piped output is searched with grep >/dev/null, not grep -q: -q stops
# reading at the first match and the writer's broken pipe fails the pipeline.)
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "debian package: $*" >&2; exit 1; }

command -v dpkg-shlibdeps >/dev/null || fail "dpkg-shlibdeps is missing (the dpkg-dev package; scripts/test.sh installs it)"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
deb=$(find "$work" -maxdepth 1 -name 'pictfilter_*.deb' | head -1)
[ -n "$deb" ] || fail "cpack made no pictfilter_*.deb"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = pictfilter ] || fail "the package is called '$(field Package)'"
[ "$(field Version)" = "$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")" ] ||
  fail "the package version $(field Version) is not the project's"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture $(field Architecture)"
depends=$(field Depends)
sed 's/, /\n/g; s/ ([^)]*)//g; s/:[a-z0-9]*$//' <<<"$depends" >"$work/depends"
for dep in libc6 libstdc++6 libcairo2; do
  grep -qxF "$dep" "$work/depends" || fail "Depends lacks $dep: $depends"
done
# Every library a program or library of the package needs, unless the
# package holds it, comes from a package that Depends names.
dpkg-deb -x "$deb" "$work/root"
find "$work/root" -type f \( -name '*.so*' -o -path '*/bin/*' \) >"$work/elves"
needed=0
while IFS= read -r elf; do
  readelf -d "$elf" 2>/dev/null | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' >"$work/needed" || continue
  while IFS= read -r lib; do
    if [ -n "$(find "$work/root" -name "$lib")" ]; then continue; fi
    # Resolved as the loader does for this file, so a library of another
    # architecture (x32, i386 multilib) with the same name is not taken.
    # (The dynamic loader itself is listed by its path alone.)
    path=$(ldd "$elf" 2>/dev/null | awk -v lib="$lib" '
      !found && $1 == lib && $3 ~ /^\// { print $3; found = 1 }
      !found && $1 ~ /^\// { n = split($1, part, "/"); if (part[n] == lib) { print $1; found = 1 } }')
    [ -n "$path" ] || fail "$elf needs $lib, which this system does not have"
    owner=$( (dpkg -S "$(readlink -f "$path")" || dpkg -S "$path") 2>/dev/null | sed -n '1s/:.*//p') || true
    [ -n "$owner" ] || fail "no package holds $path"
    grep -qxF "$owner" "$work/depends" || fail "${elf#"$work/root"} needs $lib of $owner, which Depends lacks: $depends"
    needed=$((needed + 1))
  done <"$work/needed"
done <"$work/elves"
[ "$needed" -gt 0 ] || fail "no needed library was found to check"
# Versions come from the libraries' symbols, as dpkg-shlibdeps gives them.
grep -qE 'libc6 \(>= [0-9.]+\)' <<<"$depends" || fail "Depends carries no version for libc6: $depends"
grep -q pictfilter <<<"$depends" && fail "the package depends on itself: $depends"
dpkg-deb --info "$deb" | grep -E '^ +[0-9]+ bytes, +[0-9]+ lines +shlibs' >/dev/null || fail "no shlibs file for the libraries"

dpkg-deb --contents "$deb" | awk '{ print $6 }' | sed 's|^\./|/|' >"$work/contents"
for f in /usr/bin/pictconv /usr/share/man/man1/pictconv.1 /usr/include/pictfilter/pictfilter.h \
         /usr/include/pictfilter/host/pfhost.h; do
  grep -qx "$f" "$work/contents" || grep -qx "$f.gz" "$work/contents" || fail "$f is not in the package"
done
for pattern in 'libpictfilter\.so\.0\.[0-9]+$' 'libpictfilter\.so\.0$' 'libpfheap\.so\.0$' 'libkelvutil\.so\.0$' \
               'libpfhost\.a$' 'pkgconfig/pictfilter\.pc$' 'cmake/pictfilter/pictfilterConfig\.cmake$' \
               'cmake/pictfilter/pictfilterTargets\.cmake$'; do
  grep -qE "^/usr/lib/.*$pattern" "$work/contents" || fail "nothing in /usr/lib matches $pattern"
done
grep -vE '^/usr(/|$)' "$work/contents" | grep . && fail "files outside /usr"
echo "debian package: $(basename "$deb") depends on $depends"
