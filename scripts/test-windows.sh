#!/usr/bin/env bash
# Cross-builds the filter (a DLL exporting exactly its entry points), its
# platform libraries, the host library and pftrace for 64-bit Windows with
# Debian's mingw-w64 (posix thread model) in a folder of its own, and runs
# pftrace under wine64 on the sample picture and on every picture of the
# shared corpus, with and without the drawing extensions: each trace and
# each exit status must equal native `pictconv trace`'s. A picture placed
# past 4 GiB into a sparse file is traced through 64-bit offsets. The
# QuickTime images of the legacy codecs (those of the corpus, and a picture
# of each codec made by the browser tests' writer when Node is there) decode
# under wine to the same pixels as natively (`pftrace --quicktime`).
# Skips, saying why, where the packages cannot be installed.
#   WINDOWS_BUILD_DIR  the cross build (default build-windows)
#   BUILD_DIR          the native build with pictconv (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/install-packages.sh

skip() { echo "test-windows: skipped: $*"; exit 0; }
fail() { echo "test-windows: $*" >&2; exit 1; }
pf_install_missing test-windows cmake ninja-build g++-mingw-w64-x86-64-posix wine64 ||
  skip "the packages g++-mingw-w64-x86-64-posix and wine64 cannot be installed here"
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || true)
[ -n "$wine" ] || skip "wine64 is installed but has no wine64 program"

native=${BUILD_DIR:-build}
[ -x "$native/pictconv" ] || fail "no native pictconv in $native (bash scripts/setup.sh builds it)"
dir=${WINDOWS_BUILD_DIR:-build-windows}
cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DPICTFILTER_WERROR=ON -DPF_TOOLS=OFF -DPF_QUICKTIME=OFF -DPF_BENCH=OFF \
  -DBUILD_TESTING=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)" --target pictfilter pftrace

# --- the DLL's exports and imports ----------------------------------------------------------
objdump=x86_64-w64-mingw32-objdump
sed -n '/global:/,/local:/p' src/interface/exports.map | tr -s ' ;\t' '\n\n\n' | grep -E '^[A-Za-z_]\w*$' |
  grep -vx -e global -e local | sort >"$dir/exports.expected"
"$objdump" -p "$dir/libpictfilter.dll" |
  sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\s*\[ *[0-9]*\] //p' | sort >"$dir/exports.actual"
diff "$dir/exports.expected" "$dir/exports.actual" >&2 || fail "libpictfilter.dll exports other names than exports.map"
# The platform libraries: what their headers declare, nothing of the runtime.
for entry in libpfheap:heap.h:PF_HEAP_API libkelvutil:kelvutil.h:KV_API; do
  IFS=: read -r dll header macro <<<"$entry"
  sed -n "s/^$macro .*[ *]\([A-Za-z_][A-Za-z0-9_]*\)(.*/\1/p" "include/pictfilter/$header" | sort >"$dir/$dll.expected"
  "$objdump" -p "$dir/$dll.dll" |
    sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\s*\[ *[0-9]*\] //p' | sort >"$dir/$dll.actual"
  [ -s "$dir/$dll.expected" ] || fail "no routine is declared with $macro in $header"
  diff "$dir/$dll.expected" "$dir/$dll.actual" >&2 || fail "$dll.dll exports other names than $header declares"
done
# Nothing but the system's own DLLs and the project's: the compiler's
# runtime is linked in.
for f in "$dir"/libpictfilter.dll "$dir"/libpfheap.dll "$dir"/libkelvutil.dll "$dir"/pftrace.exe; do
  "$objdump" -p "$f" | sed -n 's/^\s*DLL Name: //p' | grep -viE '^(kernel32|msvcrt|libpfheap|libkelvutil)\.dll$' &&
    fail "$(basename "$f") needs the DLLs above"
done

# --- the traces under wine ------------------------------------------------------------------
export WINEPREFIX=$PWD/$dir/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
"$wine" wineboot --init >/dev/null 2>&1 || true
pftrace=$dir/pftrace.exe
pictures=(samples/sample.pict)
corpus=../shared/corpus
if [ -d "$corpus" ]; then
  while IFS= read -r f; do pictures+=("$f"); done < <(find "$corpus" -maxdepth 1 -type f ! -name '*.md' | sort)
else
  echo "test-windows: the shared corpus is absent ($corpus); the sample picture alone is traced"
fi
out=$dir/traces
rm -rf "$out"
mkdir -p "$out"
compared=0
differ=0
retried=0
# Runs pftrace.exe under wine: its trace into $1.windows, its messages into
# $1.err; sets wstatus.
run_windows() {
  local name=$1
  shift
  wstatus=0
  "$wine" "$pftrace" "$@" >"$name.windows" 2>"$name.err" || wstatus=$?
}
for picture in "${pictures[@]}"; do
  for mode in reference extended; do
    flag=()
    [ "$mode" = extended ] && flag=(--extended)
    name=$out/$(basename "$picture").$mode
    status=0
    "$native/pictconv" trace "${flag[@]}" "$picture" >"$name.native" 2>/dev/null || status=$?
    run_windows "$name" "${flag[@]}" "Z:$(realpath "$picture")"
    # A failure with no message of pftrace's own is wine's (a process it
    # could not start on a busy machine): that run is made once more.
    if [ "$status" != "$wstatus" ] && ! grep -q '^pftrace: ' "$name.err"; then
      echo "test-windows: $picture ($mode): wine ended the run with $wstatus and no message of pftrace's ($(head -c 200 "$name.err")); running it again"
      retried=$((retried + 1))
      run_windows "$name" "${flag[@]}" "Z:$(realpath "$picture")"
    fi
    compared=$((compared + 1))
    if [ "$status" != "$wstatus" ] || ! cmp -s "$name.native" "$name.windows"; then
      echo "test-windows: $picture ($mode): the Windows trace differs (exit $wstatus, native $status): $(head -c 300 "$name.err")" >&2
      differ=$((differ + 1))
    fi
  done
done
[ "$differ" -eq 0 ] || fail "$differ of $compared traces differ (both kept in $out)"

# --- QuickTime images of the legacy codecs ---------------------------------------------------
[ -x "$native/pftrace" ] || fail "no native pftrace in $native"
made=$dir/quicktime-pictures
rm -rf "$made"
mkdir -p "$made"
qt_pictures=("${pictures[@]}")
if command -v node >/dev/null &&
   node --input-type=module -e "
     import { writeFileSync } from 'node:fs';
     import { legacyQuickTimePictures, quickTimePicture } from '$PWD/web/test/picture.mjs';
     for (const [name, image] of Object.entries(legacyQuickTimePictures())) writeFileSync('$made/' + name, quickTimePicture(image));"; then
  while IFS= read -r f; do qt_pictures+=("$f"); done < <(find "$made" -type f | sort)
else
  echo "test-windows: no Node here: only the corpus's QuickTime images of the legacy codecs are decoded"
fi
legacy="'(raw |rle |rpza|smc |cvid|8BPS|WRLE)'"
images=0
for picture in "${qt_pictures[@]}"; do
  name=$out/$(basename "$picture").qt
  "$native/pftrace" --quicktime "$picture" 2>/dev/null | grep -E "$legacy" >"$name.native" || true
  [ -s "$name.native" ] || continue
  "$wine" "$pftrace" --quicktime "Z:$(realpath "$picture")" 2>"$name.err" | tr -d '\r' | grep -E "$legacy" >"$name.windows" || true
  images=$((images + $(wc -l <"$name.native")))
  cmp -s "$name.native" "$name.windows" ||
    fail "$picture: its QuickTime images decode differently under wine: $(diff "$name.native" "$name.windows" | head -5)"
done
[ "$images" -gt 0 ] || fail "no QuickTime image of a legacy codec was decoded"

# A picture beyond 4 GiB into a sparse file: read through 64-bit offsets.
large=$dir/beyond-4GiB.bin
offset=$(((1 << 32) + 4099))
rm -f "$large"
if truncate -s "$offset" "$large" 2>/dev/null && cat samples/sample.pict >>"$large"; then
  "$wine" "$pftrace" --offset "$offset" "Z:$(realpath "$large")" >"$out/beyond-4GiB.windows" 2>"$out/beyond-4GiB.err" ||
    { cat "$out/beyond-4GiB.err" >&2; fail "pftrace cannot read the picture beyond 4 GiB"; }
  cmp -s "$out/beyond-4GiB.windows" "$out/sample.pict.reference.native" ||
    fail "the picture beyond 4 GiB traces differently from the sample"
  large_note=", and the sample beyond 4 GiB into a file"
else
  large_note=" (this file system holds no sparse file of 4 GiB: the large-offset read was not tried)"
fi
rm -f "$large"
rm -rf "$out"
echo "test-windows: all $compared traces under wine equal the native ones ($((${#pictures[@]})) pictures, reference and extended; $retried run again after wine failed to run them)$large_note; $images QuickTime images of the legacy codecs decode to the same pixels"
