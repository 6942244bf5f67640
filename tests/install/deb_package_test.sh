#!/usr/bin/env bash
# Checks the Debian packages of debian/ as Debian would: dpkg-buildpackage
# made every binary package debian/control names (and nothing else but
# their debug symbols); lintian on the .changes finds no error and no
# warning, and every override it honours gives its reason; each package
# holds its own files under /usr with its copyright file and changelog; the
# libraries have symbols files that list every symbol they export, the
# ldconfig trigger and no maintainer scripts, and the Python package's
# scripts byte-compile and clean it (py3compile, py3clean); Multi-Arch is
# "same" for the libraries, the development files and the loader; the
# packages depend on the project's packages they need at this exact
# version, and only the QuickTime decoder on its codec libraries; and every
# library a program or library needs comes from its own package or one
# that Depends names (versions as dpkg-shlibdeps gives them).
#   deb_package_test.sh SOURCE_DIR [PACKAGE_DIR]
# PACKAGE_DIR holds packages scripts/package.sh made; without it, they are
# made in a folder of the test's own.
set -euo pipefail
# (Piped output is searched with grep >/dev/null, not grep -q: -q stops
# reading at the first match and the writer's broken pipe fails the pipeline.)
source=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "debian packages: $*" >&2; exit 1; }

for tool in dpkg-shlibdeps lintian; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/test-packages.sh installs dpkg-dev and lintian)"
done
if [ $# -ge 2 ]; then
  built=$(cd "$2" && pwd)
else
  built=$work/build
  PACKAGE_BUILD_DIR=$built bash "$source/scripts/package.sh" >"$work/package.log" 2>&1 ||
    { tail -40 "$work/package.log" >&2; fail "scripts/package.sh failed"; }
fi

version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
project=$(sed -n 's/^project(pictfilter VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
[ "${version%%-*}" = "$project" ] || fail "debian/changelog's newest entry is for $version, the project is $project"
arch=$(dpkg --print-architecture)
mapfile -t expected < <(sed -n 's/^Package: //p' "$source/debian/control")
made=$(cd "$built" && ls -- *.deb | grep -v -- '-dbgsym_' | sort)
want=$(for p in "${expected[@]}"; do echo "${p}_${version}_$arch.deb"; done | sort)
[ "$made" = "$want" ] || fail "the packages made are $(echo $made), not $(echo $want)"
deb() { echo "$built/${1}_${version}_$arch.deb"; }
changes=$built/pictfilter_${version}_$arch.changes
[ -f "$changes" ] || fail "no $changes"

# --- lintian ---------------------------------------------------------------------
lintian --show-overrides "$changes" >"$work/lintian" 2>&1 || true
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
  for f in copyright changelog.gz; do
    grep -qx "/usr/share/doc/$p/$f" "$work/$p.contents" || fail "$p has no /usr/share/doc/$p/$f"
  done
  # An override that lintian honours says why in the comment above it.
  overrides=$work/$p/usr/share/lintian/overrides/$p
  if [ -f "$overrides" ]; then
    awk -v p="$p" '!/^#/ && NF && prev !~ /^#/ { print p ": the override \"" $0 "\" gives no reason"; bad = 1 }
                   { prev = $0 } END { exit bad }' "$overrides" || fail "an override without its reason"
  fi
  if [ "$p" = python3-pictfilter ]; then
    grep -E '^\s*py3compile -p python3-pictfilter' "$work/$p.control/postinst" >/dev/null || fail "$p's postinst does not byte-compile it"
    grep -E '^\s*py3clean -p python3-pictfilter' "$work/$p.control/prerm" >/dev/null || fail "$p's prerm does not clean it"
  else
    for script in preinst postinst prerm postrm; do
      [ ! -e "$work/$p.control/$script" ] || fail "$p has a $script script"
    done
  fi
  case $p in
    pictconv) multiarch=foreign ;;
    python3-*) multiarch=no ;;  # (dh_python3's field for an extension package)
    *) multiarch=same ;;
  esac
  [ "$(dpkg-deb -f "$d" Multi-Arch)" = "$multiarch" ] || fail "$p is Multi-Arch '$(dpkg-deb -f "$d" Multi-Arch)', not '$multiarch'"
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
  # The package has a symbols file, and debian/'s lists every symbol the
  # library exports, and no other (dpkg-gensymbols would only warn of a
  # new one, which then has no version of its own).
  grep -qx "lib$lib.so.0 $runtime #MINVER#" "$work/$runtime.control/symbols" || fail "$runtime has no symbols for lib$lib.so.0"
  exported=$(nm -D --defined-only "$work/$runtime$libdir/lib$lib.so.0" | awk '{ print $3 }' | sort)
  listed=$(awk -v so="lib$lib.so.0" '/^[^ *]/ { on = $1 == so; next } on && /^ / { sub(/@.*/, "", $1); print $1 }' \
             "$source/debian/$runtime.symbols" | sort)
  [ -n "$exported" ] && [ "$exported" = "$listed" ] ||
    fail "$runtime's symbols file for lib$lib.so.0 differs from what it exports: $(diff <(echo "$exported") <(echo "$listed") | tr '\n' ' ')"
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
for p in python3-pictfilter pictfilter-pixbuf-loader pictfilter-qt-plugin; do
  depends_of "$p" | grep -xF "libpictrender0 (= $version)" >/dev/null || fail "$p does not depend on libpictrender0 (= $version)"
done
{
  # A module for every supported Python 3.
  for v in $(py3versions -sv); do
    dpkg-deb -c "$(deb python3-pictfilter)" |
      grep -E "/usr/lib/python3/dist-packages/pictfilter/_core\\.cpython-${v/./}-.*\\.so\$" >/dev/null ||
      fail "python3-pictfilter has no module for Python $v where Debian's python3 looks"
  done
  dpkg-deb -c "$(deb python3-pictfilter)" | grep -E '/pictfilter/py\.typed$' >/dev/null || fail "python3-pictfilter lacks py.typed"
  depends_of python3-pictfilter | grep -E '^python3 \(<< 3\.[0-9]+\)$' >/dev/null ||
    fail "python3-pictfilter does not bound the python3 its modules were built for"
}
{
  # gdk-pixbuf's own trigger on its module folder refreshes the loaders cache.
  dpkg-deb -c "$(deb pictfilter-pixbuf-loader)" | grep -E '/gdk-pixbuf-2\.0/2\.10\.0/loaders/libpixbufloader-pict\.so$' >/dev/null ||
    fail "pictfilter-pixbuf-loader does not put its loader in gdk-pixbuf's module folder"
  for f in /usr/share/thumbnailers/pictfilter.thumbnailer /usr/share/mime/packages/pictfilter.xml; do
    dpkg-deb -c "$(deb pictfilter-pixbuf-loader)" | grep -F ".$f" >/dev/null || fail "pictfilter-pixbuf-loader lacks $f"
  done
}
{
  # Qt reads its plugins folder whenever a program starts.
  qt_plugins=$(qmake -query QT_INSTALL_PLUGINS 2>/dev/null || true)
  [ -n "$qt_plugins" ] || qt_plugins=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/qt5/plugins
  dpkg-deb -c "$(deb pictfilter-qt-plugin)" | grep -F ".$qt_plugins/imageformats/libqpict.so" >/dev/null ||
    fail "pictfilter-qt-plugin does not put libqpict.so in Qt's plugins folder ($qt_plugins/imageformats)"
}
depends_of libpictfilter0 | grep -E '^(libpict|pictconv)' && fail "libpictfilter0 depends on the packages it serves"
depends_of libpictfilter0 | grep -E '^libc6 \(>= [0-9.]+\)$' >/dev/null || fail "libpictfilter0's libc6 dependency has no version"
# No package needs libav: the legacy QuickTime codecs are the host
# library's own, and the decoder module links only the still-image
# libraries. The filter and its development files need no codec library.
for p in "${expected[@]}"; do
  depends_of "$p" | grep -E '^lib(avcodec|avutil|swscale|avformat)' && fail "$p depends on libav"
done
for p in libpictfilter0 libpictfilter-dev; do
  depends_of "$p" | grep -E '^(libjpeg|libspng|libtiff|libgif)' && fail "$p depends on a codec library"
done
for lib in libjpeg62-turbo libspng0 libtiff6 libgif7; do
  depends_of pictfilter-quicktime | grep -E "^$lib " >/dev/null || fail "pictfilter-quicktime does not depend on $lib"
done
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
