#!/usr/bin/env bash
# Makes the Debian packages with scripts/package.sh (in a folder of its own)
# and checks them as Debian would: lintian finds no error and no warning,
# and every override it honours gives its reason; the package set is the
# filter's and the render library's runtime and development packages, the
# QuickTime decoder and pictconv, each holding its own files under /usr with
# its copyright file and changelog; a library package has a shlibs entry per
# soname, the ldconfig trigger and no maintainer scripts; the packages
# depend on the project's packages they need at this exact version, and
# only the decoder on libav; and every library a program or library needs
# comes from its own package or one that Depends names (versions as
# dpkg-shlibdeps gives them).
#   deb_package_test.sh SOURCE_DIR
set -euo pipefail
# (Piped output is searched with grep >/dev/null, not grep -q: -q stops
# reading at the first match and the writer's broken pipe fails the pipeline.)
source=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "debian packages: $*" >&2; exit 1; }

for tool in dpkg-shlibdeps lintian; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/test.sh installs dpkg-dev and lintian)"
done
PACKAGE_BUILD_DIR=$work/build bash "$source/scripts/package.sh" >"$work/package.log" 2>&1 ||
  { tail -40 "$work/package.log" >&2; fail "scripts/package.sh failed"; }

version=$(sed -n '1s/^pictfilter (\([^)]*\)).*/\1/p' "$source/cmake/debian/changelog")
arch=$(dpkg --print-architecture)
expected=(libpictfilter0 libpictfilter-dev pictfilter-quicktime libpictrender0 libpictrender-dev pictconv)
# The front ends are packaged where their build dependencies let them be built.
front_ends=()
compgen -G "$work/build/python/pictfilter/_core*.so" >/dev/null && front_ends+=(python3-pictfilter)
[ -f "$work/build/pixbuf/libpixbufloader-pict.so" ] && front_ends+=(pictfilter-pixbuf-loader)
[ -f "$work/build/qt/plugins/imageformats/libqpict.so" ] && front_ends+=(pictfilter-qt-plugin)
expected+=("${front_ends[@]}")
made=$(cd "$work/build" && ls -- *.deb | sort)
want=$(for p in "${expected[@]}"; do echo "${p}_${version}_$arch.deb"; done | sort)
[ "$made" = "$want" ] || fail "the packages made are $(echo $made), not $(echo $want)"
deb() { echo "$work/build/${1}_${version}_$arch.deb"; }

# --- lintian ---------------------------------------------------------------------
(cd "$work/build" && lintian --show-overrides -- *.deb) >"$work/lintian" 2>&1 || true
grep -E '^[EW]: ' "$work/lintian" && fail "lintian reports the errors and warnings above"
grep -vE '^([IOPNX]: |running with root privileges)' "$work/lintian" | grep . && fail "lintian did not run cleanly (above)"

# --- each package ------------------------------------------------------------------
for p in "${expected[@]}"; do
  d=$(deb "$p")
  [ "$(dpkg-deb -f "$d" Package)" = "$p" ] || fail "$d is the package '$(dpkg-deb -f "$d" Package)'"
  [ "$(dpkg-deb -f "$d" Version)" = "$version" ] || fail "$p has the version $(dpkg-deb -f "$d" Version)"
  [ "$(dpkg-deb -f "$d" Architecture)" = "$arch" ] || fail "$p is for $(dpkg-deb -f "$d" Architecture)"
  dpkg-deb -x "$d" "$work/$p"
  dpkg-deb -e "$d" "$work/$p.control"
  dpkg-deb -c "$d" | awk '{ print $6 }' | sed 's|^\./|/|; s|/$||' | grep . >"$work/$p.contents"
  grep -vE '^/usr(/|$)' "$work/$p.contents" && fail "$p has files outside /usr"
  for f in copyright changelog.Debian.gz; do
    grep -qx "/usr/share/doc/$p/$f" "$work/$p.contents" || fail "$p has no /usr/share/doc/$p/$f"
  done
  # An override that lintian honours says why in the comment above it.
  overrides=$work/$p/usr/share/lintian/overrides/$p
  if [ -f "$overrides" ]; then
    awk -v p="$p" '!/^#/ && NF && prev !~ /^#/ { print p ": the override \"" $0 "\" gives no reason"; bad = 1 }
                   { prev = $0 } END { exit bad }' "$overrides" || fail "an override without its reason"
  fi
  for script in preinst postinst prerm postrm; do
    [ ! -e "$work/$p.control/$script" ] || fail "$p has a $script script"
  done
  dpkg-deb -f "$d" Description | sed -n '2,$p' | grep -E '[a-z]{3,}' >/dev/null || fail "$p has no extended description"
done

libdir=$(cd "$work/libpictfilter0" && dirname "$(find . -name libpictfilter.so.0)" | sed 's|^\.||')
# The runtime packages: the libraries and their soname links, nothing to
# link with; the development packages: the link for linking, to the soname.
for entry in libpictfilter0:libpictfilter-dev:pictfilter libpictfilter0:libpictfilter-dev:pfheap \
             libpictfilter0:libpictfilter-dev:kelvutil libpictrender0:libpictrender-dev:pictrender; do
  IFS=: read -r runtime dev lib <<<"$entry"
  grep -qE "^$libdir/lib$lib\\.so\\.0\\.[0-9]+\$" "$work/$runtime.contents" || fail "$runtime lacks lib$lib.so.0.N"
  [ -f "$work/$runtime$libdir/lib$lib.so.0" ] && [ -L "$work/$runtime$libdir/lib$lib.so.0" ] ||
    fail "$runtime's lib$lib.so.0 is not a link to the library"
  grep -qxE "lib$lib 0 $runtime \\(>= [0-9][^)]*\\)" "$work/$runtime.control/shlibs" ||
    fail "no shlibs entry for lib$lib.so.0 in $runtime: $(cat "$work/$runtime.control/shlibs")"
  [ "$(readlink "$work/$dev$libdir/lib$lib.so")" = "lib$lib.so.0" ] || fail "$dev's lib$lib.so does not link to lib$lib.so.0"
done
for runtime in libpictfilter0 libpictrender0; do
  grep -qx 'activate-noawait ldconfig' "$work/$runtime.control/triggers" || fail "$runtime has no ldconfig trigger"
  grep -E '\.so$|^/usr/include|\.a$|\.pc$' "$work/$runtime.contents" && fail "$runtime holds development files"
done
for f in /usr/include/pictfilter/pictfilter.h /usr/include/pictfilter/heap.h /usr/include/pictfilter/kelvutil.h \
         /usr/include/pictfilter/host/pfhost.h "$libdir/libpfhost.a" "$libdir/pkgconfig/pictfilter.pc" \
         "$libdir/cmake/pictfilter/pictfilterConfig.cmake" "$libdir/cmake/pictfilter/pictfilterTargets.cmake" \
         "$libdir/cmake/pictfilter/pictfilterHostTargets.cmake"; do
  grep -qx "$f" "$work/libpictfilter-dev.contents" || fail "libpictfilter-dev lacks $f"
done
for f in /usr/include/pictfilter/pictrender.h "$libdir/pkgconfig/pictfilter-render.pc" \
         "$libdir/cmake/pictfilter/pictfilterRenderTargets.cmake"; do
  grep -qx "$f" "$work/libpictrender-dev.contents" || fail "libpictrender-dev lacks $f"
  grep -qx "$f" "$work/libpictfilter-dev.contents" && fail "libpictfilter-dev holds $f of libpictrender-dev"
done
grep -E '\.so\.[0-9]' "$work/libpictfilter-dev.contents" "$work/libpictrender-dev.contents" && fail "a development package holds runtime libraries"
# The QuickTime decoder: a module without a soname, in a folder of its own.
grep -qx "$libdir/pictfilter/libpfquicktime.so" "$work/pictfilter-quicktime.contents" ||
  fail "pictfilter-quicktime lacks $libdir/pictfilter/libpfquicktime.so"
grep -E '/usr/include|\.a$|\.pc$|/bin/' "$work/pictfilter-quicktime.contents" && fail "pictfilter-quicktime holds more than the decoder"
for f in /usr/bin/pictconv /usr/share/man/man1/pictconv.1.gz; do
  grep -qx "$f" "$work/pictconv.contents" || fail "pictconv lacks $f"
done
gzip -t "$work/pictconv/usr/share/man/man1/pictconv.1.gz" || fail "the manual page is not gzip"
grep -E '/usr/lib|/usr/include' "$work/pictconv.contents" && fail "pictconv holds library files"

# --- dependencies ---------------------------------------------------------------------
depends_of() {
  dpkg-deb -f "$(deb "$1")" Depends | sed 's/, /\n/g' | sed 's/:[a-z0-9]*\( \|$\)/\1/'
}
# Each package on the project's packages it needs, at this exact version.
for entry in libpictfilter-dev:libpictfilter0 libpictrender0:libpictfilter0 libpictrender0:pictfilter-quicktime \
             libpictrender-dev:libpictrender0 libpictrender-dev:libpictfilter-dev pictconv:libpictfilter0 \
             pictconv:libpictrender0 pictconv:pictfilter-quicktime; do
  IFS=: read -r p needs <<<"$entry"
  depends_of "$p" | grep -xF "$needs (= $version)" >/dev/null || fail "$p does not depend on $needs (= $version): $(depends_of "$p")"
done
for p in "${front_ends[@]}"; do
  depends_of "$p" | grep -xF "libpictrender0 (= $version)" >/dev/null || fail "$p does not depend on libpictrender0 (= $version)"
done
if [[ " ${front_ends[*]} " == *" python3-pictfilter "* ]]; then
  dpkg-deb -c "$(deb python3-pictfilter)" | grep -E '/usr/lib/python3/dist-packages/pictfilter/_core\.cpython-[0-9]+-.*\.so$' >/dev/null ||
    fail "python3-pictfilter does not put its module where Debian's python3 looks"
  depends_of python3-pictfilter | grep -E '^python3 \(<< 3\.[0-9]+\)$' >/dev/null ||
    fail "python3-pictfilter does not bound the python3 its module was built for"
fi
if [[ " ${front_ends[*]} " == *" pictfilter-pixbuf-loader "* ]]; then
  # gdk-pixbuf's own trigger on its module folder refreshes the loaders cache.
  dpkg-deb -c "$(deb pictfilter-pixbuf-loader)" | grep -E '/gdk-pixbuf-2\.0/2\.10\.0/loaders/libpixbufloader-pict\.so$' >/dev/null ||
    fail "pictfilter-pixbuf-loader does not put its loader in gdk-pixbuf's module folder"
  for f in /usr/share/thumbnailers/pictfilter.thumbnailer /usr/share/mime/packages/pictfilter.xml; do
    dpkg-deb -c "$(deb pictfilter-pixbuf-loader)" | grep -F ".$f" >/dev/null || fail "pictfilter-pixbuf-loader lacks $f"
  done
fi
if [[ " ${front_ends[*]} " == *" pictfilter-qt-plugin "* ]]; then
  # Qt reads its plugins folder whenever a program starts.
  qt_plugins=$(qmake -query QT_INSTALL_PLUGINS 2>/dev/null || true)
  [ -n "$qt_plugins" ] || qt_plugins=$libdir/qt5/plugins
  dpkg-deb -c "$(deb pictfilter-qt-plugin)" | grep -F ".$qt_plugins/imageformats/libqpict.so" >/dev/null ||
    fail "pictfilter-qt-plugin does not put libqpict.so in Qt's plugins folder ($qt_plugins/imageformats)"
fi
depends_of libpictfilter0 | grep -E '^(libpict|pictconv)' && fail "libpictfilter0 depends on the packages it serves"
depends_of libpictfilter0 | grep -E '^libc6 \(>= [0-9.]+\)$' >/dev/null || fail "libpictfilter0's libc6 dependency has no version"
# The filter and its development files need no libav: only the QuickTime
# decoder links it.
for p in libpictfilter0 libpictfilter-dev; do
  depends_of "$p" | grep -E '^libav' && fail "$p depends on libav"
done
depends_of pictfilter-quicktime | grep -E '^libavcodec[0-9]+ ' >/dev/null || fail "pictfilter-quicktime does not depend on libavcodec"
dpkg-deb -f "$(deb libpictfilter-dev)" Recommends | grep -F "pictfilter-quicktime (= $version)" >/dev/null ||
  fail "libpictfilter-dev does not recommend pictfilter-quicktime"
# Every library a program or library needs comes from the package itself,
# from a package of this project it depends on, or from a system package
# it depends on.
checked=0
libpath=$(for p in "${expected[@]}"; do printf '%s:' "$work/$p$libdir"; done)
for p in "${expected[@]}"; do
  depends_of "$p" | sed 's/ (.*//' >"$work/$p.depends"
  find "$work/$p" -type f \( -name '*.so*' -o -path '*/bin/*' \) >"$work/elves"
  while IFS= read -r elf; do
    readelf -d "$elf" 2>/dev/null | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' >"$work/needed" || continue
    while IFS= read -r lib; do
      checked=$((checked + 1))
      [ -n "$(find "$work/$p" -name "$lib")" ] && continue
      owner=
      for q in "${expected[@]}"; do [ -n "$(find "$work/$q" -name "$lib")" ] && owner=$q; done
      if [ -z "$owner" ]; then
        # Where the dynamic loader finds it for this program (a system of
        # several architectures lists several libraries of the name).
        # (awk reads to the end: leaving early would end ldd by a broken pipe.)
        path=$(LD_LIBRARY_PATH=$libpath ldd "$elf" | awk -v lib="$lib" '
          found != "" { next }
          $1 == lib && $3 ~ /^\// { found = $3 }
          substr($1, 1, 1) == "/" && substr($1, length($1) - length(lib)) == "/" lib { found = $1 }
          END { if (found != "") print found }')
        [ -n "$path" ] || fail "${elf#"$work/"} needs $lib, which this system does not have"
        owner=$( (dpkg -S "$(readlink -f "$path")" || dpkg -S "$path") 2>/dev/null | sed -n '1s/:.*//p') || true
        [ -n "$owner" ] || fail "no package holds $path"
      fi
      grep -qxF "$owner" "$work/$p.depends" || fail "${elf#"$work/"} needs $lib of $owner, which $p does not depend on"
    done <"$work/needed"
  done <"$work/elves"
done
[ "$checked" -gt 3 ] || fail "only $checked needed libraries were found to check"
echo "debian packages: ${expected[*]} ($version), lintian clean ($(grep -c '^O: ' "$work/lintian") overridden), $checked needed libraries accounted for"
