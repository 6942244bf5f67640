#!/usr/bin/env bash
# Installs the build into a staging folder (DESTDIR) and proves that what
# is installed works on its own: the files are all there with their
# sonames; the C example builds against the staged header through
# pkg-config and through find_package(pictfilter) and lists the same
# objects, in the same order, as pictconv's trace; and the staged pictconv,
# copied elsewhere, finds its own filter and QuickTime decoder module and
# renders a picture (and decodes a QuickTime image of the corpus) while the
# build folder is out of sight. Then the files of the runtime and development
# packages alone: find_package(pictfilter COMPONENTS filter) and COMPONENTS
# host work where pkg-config finds no other library, and a component that
# does not exist is refused by name.
#   staged_install_test.sh BUILD_DIR SOURCE_DIR CORPUS_DIR
set -euo pipefail
# (Piped output is searched with grep >/dev/null, not grep -q: -q stops
# reading at the first match and the writer's broken pipe fails the pipeline.)
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
corpus=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "staged install: $*" >&2; exit 1; }

stage=$work/stage
DESTDIR=$stage cmake --install "$build" --prefix /usr >"$work/install.log" || fail "cmake --install failed"
prefix=$stage/usr
libdir=$(dirname "$(find "$prefix" -name libpictfilter.so.0 -print -quit)")
[ -n "$libdir" ] && [ "$libdir" != . ] || fail "no libpictfilter.so.0 installed"

# --- what is installed ------------------------------------------------------------
for f in bin/pictconv include/pictfilter/pictfilter.h include/pictfilter/heap.h include/pictfilter/kelvutil.h \
         include/pictfilter/host/pfhost.h include/pictfilter/pictrender.h share/man/man1/pictconv.1.gz; do
  [ -f "$prefix/$f" ] || fail "$f is not installed"
done
for lib in pictfilter pfheap kelvutil pictrender; do
  [ -L "$libdir/lib$lib.so" ] || fail "lib$lib.so (the link for linking) is missing"
  soname=$(readelf -d "$libdir/lib$lib.so.0" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [ "$soname" = "lib$lib.so.0" ] || fail "lib$lib has the soname '$soname'"
done
[ -f "$libdir/libpfhost.a" ] || fail "the host library is not installed"
# The QuickTime decoder module, unless the build leaves QuickTime decoding out.
with_quicktime=$(sed -n 's/^PF_QUICKTIME:BOOL=//p' "$build/CMakeCache.txt")
modules=()
if [ "$with_quicktime" = ON ]; then
  [ -f "$libdir/pictfilter/libpfquicktime.so" ] || fail "the QuickTime decoder module is not installed"
  modules=("$libdir/pictfilter/libpfquicktime.so")
fi
[ -f "$libdir/pkgconfig/pictfilter.pc" ] || fail "pictfilter.pc is not installed"
[ -f "$libdir/pkgconfig/pictfilter-render.pc" ] || fail "pictfilter-render.pc is not installed"
[ -f "$libdir/cmake/pictfilter/pictfilterConfig.cmake" ] || fail "the CMake package is not installed"
# Nothing installed points back into the build or the checkout.
for f in "$prefix/bin/pictconv" "$libdir"/lib*.so.0 "${modules[@]}"; do
  if readelf -d "$f" | grep -E 'R(UN)?PATH' | grep -E "$build|$source" >/dev/null; then fail "$f has a search path into the build"; fi
  if readelf -p .rodata "$f" 2>/dev/null | grep -F "$build" >/dev/null; then fail "$f names the build folder"; fi
done
# Nothing installed links libavcodec or its kin: the QuickTime codecs are the
# host library's own or the still-image libraries'.
while IFS= read -r f; do
  if ldd "$f" 2>/dev/null | grep -E 'lib(avcodec|avutil|avformat|swscale|swresample)\.' >/dev/null; then
    fail "$f links libav: $(ldd "$f" | grep -E 'lib(av|sw)' | tr '\n' ' ')"
  fi
done < <(find "$prefix" -type f \( -perm -u+x -o -name '*.so*' \) -exec sh -c 'file -b "$1" | grep -q ^ELF' _ {} \; -print)

# --- the C example, through pkg-config and through find_package -----------------------
mkdir "$work/pc"
cp "$source/examples/c-host/pictobjects.c" "$source/examples/c-host/Makefile" "$work/pc/"
PKG_CONFIG_PATH=$libdir/pkgconfig make -s -C "$work/pc" CFLAGS="-O2 -Werror" >"$work/pc.log" 2>&1 ||
  { cat "$work/pc.log" >&2; fail "the C example does not build through pkg-config"; }
cmake -S "$source/examples/c-host" -B "$work/cm" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_FLAGS=-Werror \
  >"$work/cm.log" 2>&1 || { cat "$work/cm.log" >&2; fail "find_package(pictfilter) fails"; }
cmake --build "$work/cm" >>"$work/cm.log" 2>&1 || { cat "$work/cm.log" >&2; fail "the C example does not build through find_package"; }

# The pictures: the sample, and the shared corpus when it is there.
pictures=("$source/samples/sample.pict")
if [ -d "$corpus" ]; then
  while IFS= read -r f; do pictures+=("$f"); done < <(find "$corpus" -maxdepth 1 -type f ! -name '*.md' | sort)
else
  echo "staged install: the shared corpus is absent ($corpus); the sample picture alone is read"
fi
compared=0
for picture in "${pictures[@]}"; do
  # The same objects in the same order as the trace (the C example prints
  # the name and the values of each; the trace names them the same way).
  "$build/pictconv" trace "$picture" >"$work/trace" 2>/dev/null || continue
  grep -q 'SoBreak 2 0' "$work/trace" || continue # only pictures that end
  sed -n 's/^SoDrawObject \(DrawObj[A-Za-z]*\).*/\1/p' "$work/trace" >"$work/expected"
  for host in "$work/pc/pictobjects" "$work/cm/pictobjects"; do
    LD_LIBRARY_PATH=$libdir "$host" "$picture" >"$work/listed" || fail "$host fails on $picture"
    grep -o '^DrawObj[A-Za-z]*' "$work/listed" >"$work/names" || true
    cmp -s "$work/expected" "$work/names" || fail "$host lists other objects than the trace for $picture"
    [ "$(tail -1 "$work/listed")" = "$(wc -l <"$work/expected") objects" ] || fail "$host miscounts $picture"
  done
  compared=$((compared + 1))
done
[ "$compared" -gt 0 ] || fail "no picture was compared"
grep -qx 'DrawObjRectangle 20 20 100 80' <(LD_LIBRARY_PATH=$libdir "$work/pc/pictobjects" "$source/samples/sample.pict") ||
  fail "the C example prints the sample's rectangle wrongly"
echo "staged install: the C example read $compared pictures as the trace does"

# --- the render example: the same PNG as pictconv render -----------------------------
mkdir "$work/rpc"
cp "$source/examples/c-render/pictpng.c" "$source/examples/c-render/Makefile" "$work/rpc/"
PKG_CONFIG_PATH=$libdir/pkgconfig make -s -C "$work/rpc" CFLAGS="-O2 -Werror" >"$work/rpc.log" 2>&1 ||
  { cat "$work/rpc.log" >&2; fail "the render example does not build through pkg-config"; }
cmake -S "$source/examples/c-render" -B "$work/rcm" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_FLAGS=-Werror \
  >"$work/rcm.log" 2>&1 || { cat "$work/rcm.log" >&2; fail "find_package(pictfilter) fails for the render example"; }
cmake --build "$work/rcm" >>"$work/rcm.log" 2>&1 || { cat "$work/rcm.log" >&2; fail "the render example does not build through find_package"; }
rendered=0
for picture in "${pictures[@]}"; do
  "$build/pictconv" render "$picture" -o "$work/expected.png" 2>/dev/null || continue
  for example in "$work/rpc/pictpng" "$work/rcm/pictpng"; do
    LD_LIBRARY_PATH=$libdir "$example" "$picture" "$work/got.png" 2>/dev/null || fail "$example fails on $picture"
    cmp -s "$work/expected.png" "$work/got.png" || fail "$example renders $picture otherwise than pictconv render"
  done
  rendered=$((rendered + 1))
done
[ "$rendered" -gt 0 ] || fail "no picture was rendered"
echo "staged install: the render example rendered $rendered pictures as pictconv render does"

# --- the staged pictconv, moved away from everything -------------------------------------
moved=$work/elsewhere
cp -a "$stage" "$moved"
rm -rf "$stage"
cp "$source/samples/sample.pict" "$work/sample.pict"
# A QuickTime image, decoded through the installed module, when the corpus
# is there.
quicktime=
if [ "$with_quicktime" = ON ] && [ -f "$corpus/qt_png.pict" ]; then
  cp "$corpus/qt_png.pict" "$work/qt.pict"
  mkdir "$work/qt"
  quicktime=$work/qt.pict
fi
run_moved() {
  env -u PICTFILTER_LIBRARY -u PICTFILTER_QUICKTIME_MODULE -u LD_LIBRARY_PATH "$moved/usr/bin/pictconv" "$@"
}
run_moved --version >"$work/version"
grep -qxF "filter library: $moved/usr/${libdir#"$prefix"/}/libpictfilter.so.0" "$work/version" ||
  fail "the moved pictconv does not load its own filter: $(tail -1 "$work/version")"
# With the build folder hidden when the system allows it (a private mount
# namespace), else merely unused: the version line above says which filter.
if [ "$(id -u)" -eq 0 ] && unshare --mount --propagation private true 2>/dev/null; then
  unshare --mount --propagation private env -u PICTFILTER_LIBRARY -u PICTFILTER_QUICKTIME_MODULE \
    -u LD_LIBRARY_PATH sh -c '
    mount -t tmpfs none "$1" && "$2/usr/bin/pictconv" render "$3/sample.pict" -o "$3/sample.png" &&
    { [ -z "$4" ] || "$2/usr/bin/pictconv" bitmaps "$4" -o "$3/qt" >"$3/qt.list"; }' \
    sh "$build" "$moved" "$work" "$quicktime" || fail "the moved pictconv cannot render with the build folder hidden"
  hidden=" with the build folder hidden"
else
  run_moved render "$work/sample.pict" -o "$work/sample.png" || fail "the moved pictconv cannot render"
  if [ -n "$quicktime" ]; then run_moved bitmaps "$quicktime" -o "$work/qt" >"$work/qt.list" || fail "no QuickTime image decoded"; fi
  hidden=
fi
[ "$(head -c 8 "$work/sample.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "no PNG was written"
if [ -n "$quicktime" ]; then
  grep -F 'qt-0.png 500x662 quicktime' "$work/qt.list" >/dev/null || fail "the QuickTime image was not decoded: $(cat "$work/qt.list")"
  [ "$(head -c 8 "$work/qt/qt-0.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "no PNG of the QuickTime image"
  decoded=" and decoded a QuickTime image"
else
  echo "staged install: no QuickTime image is decoded (the build has no QuickTime decoding, or the corpus no qt_png.pict)"
  decoded=
fi
# PICTFILTER_LIBRARY still overrides the lookup.
PICTFILTER_LIBRARY=$work/none.so "$moved/usr/bin/pictconv" --version | grep "$work/none.so" >/dev/null ||
  fail "PICTFILTER_LIBRARY is not obeyed"
echo "staged install: the moved pictconv rendered the sample$decoded$hidden"


# --- the runtime and development files alone ---------------------------------------------
devstage=$work/devstage
for component in Runtime Development; do
  DESTDIR=$devstage cmake --install "$build" --prefix /usr --component "$component" >>"$work/install.log" ||
    fail "cmake --install --component $component failed"
done
devprefix=$devstage/usr
devlibdir=$(dirname "$(find "$devprefix" -name libpictfilter.so.0 -print -quit)")
[ ! -e "$devprefix/bin/pictconv" ] || fail "the runtime and development files hold pictconv"
# A pkg-config that finds none of the system's libraries.
mkdir "$work/no-pkgconfig"
nothing_else=(env PKG_CONFIG_LIBDIR="$work/no-pkgconfig" PKG_CONFIG_PATH=)
"${nothing_else[@]}" cmake -S "$source/examples/c-host" -B "$work/filter-only" -DCMAKE_PREFIX_PATH="$devprefix" \
  -DCMAKE_C_FLAGS=-Werror >"$work/filter-only.log" 2>&1 ||
  { cat "$work/filter-only.log" >&2; fail "find_package(pictfilter COMPONENTS filter) asks for more than the filter"; }
cmake --build "$work/filter-only" >>"$work/filter-only.log" 2>&1 ||
  { cat "$work/filter-only.log" >&2; fail "the C example does not build against the development files"; }
grep -qx 'DrawObjRectangle 20 20 100 80' <(LD_LIBRARY_PATH=$devlibdir "$work/filter-only/pictobjects" "$source/samples/sample.pict") ||
  fail "the C example built against the development files reads the sample wrongly"

# The host component: a small C++ host that loads the staged filter.
mkdir "$work/host-app"
cat >"$work/host-app/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(hostapp LANGUAGES CXX)
find_package(pictfilter REQUIRED COMPONENTS host)
add_executable(hostapp hostapp.cpp)
set_target_properties(hostapp PROPERTIES CXX_STANDARD 20)
target_link_libraries(hostapp PRIVATE pictfilter::pfhost)
CMAKE
cat >"$work/host-app/hostapp.cpp" <<'CPP'
#include <cstdio>
#include <pfhost.h>
int main(int argc, char **argv) {
  std::string error;
  auto api = pfhost::LoadFilter(argc > 1 ? argv[1] : pfhost::DefaultFilterPath(), &error);
  if (!api) { std::fprintf(stderr, "%s\n", error.c_str()); return 1; }
  std::printf("loaded %s\n", api->path.c_str());
  return 0;
}
CPP
"${nothing_else[@]}" cmake -S "$work/host-app" -B "$work/host" -DCMAKE_PREFIX_PATH="$devprefix" \
  -DCMAKE_CXX_FLAGS=-Werror >"$work/host.log" 2>&1 && cmake --build "$work/host" >>"$work/host.log" 2>&1 ||
  { cat "$work/host.log" >&2; fail "a host does not build against the host component alone"; }
"$work/host/hostapp" "$devlibdir/libpictfilter.so.0" | grep -qxF "loaded $devlibdir/libpictfilter.so.0" ||
  fail "the host built against the host component does not load the staged filter"
sed -i 's/COMPONENTS host/COMPONENTS host pixels/' "$work/host-app/CMakeLists.txt"
if cmake -S "$work/host-app" -B "$work/host-none" -DCMAKE_PREFIX_PATH="$devprefix" >"$work/host-none.log" 2>&1; then
  fail "find_package(pictfilter COMPONENTS pixels) finds a component that does not exist"
fi
grep -F "pictfilter has no component 'pixels'" "$work/host-none.log" >/dev/null ||
  { cat "$work/host-none.log" >&2; fail "find_package(pictfilter) does not name the component it lacks"; }
echo "staged install: the runtime and development files alone build the C example and a host without other libraries"
