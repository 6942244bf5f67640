#!/usr/bin/env bash
# Installs every package of a folder into a clean Debian 12 root (made by
# debootstrap, minbase), uses them there, purges them and checks that they
# leave no file behind: the root holds the same files after the purge as
# before the install (with the packages' dependencies installed first, and
# the programs the checks read pictures with: gdk-pixbuf's thumbnailer and
# PyQt5, for the loader and the Qt plugin), and the caches the triggers
# rewrite (gdk-pixbuf's loaders, the MIME database) have the same contents
# again.
#   deb_root_test.sh SOURCE_DIR PACKAGE_DIR [BASE_ROOT]
# BASE_ROOT is a debootstrap minbase root to copy (else one is made;
# PF_DEBIAN_MIRROR names the mirror, default http://deb.debian.org/debian).
# Runs as root (debootstrap and chroot).
set -euo pipefail
source=$(cd "$1" && pwd)
packages=$(cd "$2" && pwd)
fail() { echo "debian root: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "needs root (debootstrap, chroot)"
command -v debootstrap >/dev/null || fail "debootstrap is missing (scripts/test-packages.sh installs it)"
work=$(mktemp -d)
root=$work/root
cleanup() {
  umount "$root/proc" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

if [ $# -ge 3 ]; then
  cp -a "$3" "$root"
else
  debootstrap --variant=minbase bookworm "$root" "${PF_DEBIAN_MIRROR:-http://deb.debian.org/debian}" \
    >"$work/debootstrap.log" 2>&1 || { tail -20 "$work/debootstrap.log" >&2; fail "debootstrap failed"; }
fi
mount -t proc proc "$root/proc" 2>/dev/null || true
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 HOME=/root "$@"; }
mkdir "$root/debs"
debs=()
for d in "$packages"/*.deb; do
  case $d in *-dbgsym_*) continue ;; esac
  cp "$d" "$root/debs/"
  debs+=("/debs/$(basename "$d")")
done
((${#debs[@]})) || fail "no packages in $packages"
ours=$(for d in "${debs[@]}"; do dpkg-deb -f "$root$d" Package; done)
cp "$source/samples/sample.pict" "$root/sample.pict"
# QuickTime images of the still-image codecs, which only the decoder
# package's module decodes (when the corpus is there).
mkdir "$root/quicktime"
for f in qt_jpeg qt_png qt_tiff; do
  [ -f "$source/../shared/corpus/$f.pict" ] && cp "$source/../shared/corpus/$f.pict" "$root/quicktime/"
done

in_root apt-get -o DPkg::Lock::Timeout=900 update -qq >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get update failed"; }
# The dependencies first, so that what the packages leave is all that differs.
in_root apt-get install -s --no-install-recommends "${debs[@]}" 2>&1 | awk '$1 == "Inst" { print $2 }' >"$work/inst"
grep -vxF -f <(echo "$ours") "$work/inst" >"$work/dependencies" || true
mapfile -t dependencies <"$work/dependencies"
dependencies+=(libgdk-pixbuf2.0-bin python3-pyqt5)
if ((${#dependencies[@]})); then
  DEBIAN_FRONTEND=noninteractive in_root apt-get install -y -qq --no-install-recommends "${dependencies[@]}" \
    >"$work/apt.log" 2>&1 || { tail -20 "$work/apt.log" >&2; fail "the dependencies could not be installed"; }
fi

# What the root holds: every path outside the package manager's own state,
# logs and scratch folders, and the contents of the caches triggers write.
snapshot() {
  in_root find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp -o -path /debs \
    -o -path /var/lib/dpkg -o -path /var/lib/apt -o -path /var/cache/apt -o -path /var/cache/debconf \
    -o -path /var/log -o -path /sample.pict -o -path /out.png -o -path /thumb.png -o -path /quicktime \) -prune -o -print | sort
  in_root sh -c 'find /usr/lib/*/gdk-pixbuf-2.0 /usr/share/mime -type f -exec md5sum {} + 2>/dev/null | sort -k2'
}
snapshot >"$work/before"

DEBIAN_FRONTEND=noninteractive in_root apt-get install -y -qq --no-install-recommends "${debs[@]}" \
  >"$work/apt.log" 2>&1 || { tail -20 "$work/apt.log" >&2; fail "apt-get install of the packages failed"; }
# Each part works where it is installed.
in_root pictconv render /sample.pict -o /out.png >/dev/null || fail "pictconv render fails in the root"
quicktime=0
for f in "$root"/quicktime/*.pict; do
  [ -f "$f" ] || continue
  name=/quicktime/$(basename "$f")
  in_root pictconv render "$name" -o "${name%.pict}.png" >/dev/null 2>"$work/qt.err" || fail "pictconv cannot render $name"
  [ ! -s "$work/qt.err" ] || { cat "$work/qt.err" >&2; fail "$name's QuickTime image is not decoded in the root"; }
  quicktime=$((quicktime + 1))
done
version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
in_root python3 -c 'import importlib.metadata, pictfilter, sys; from PIL import Image
im = Image.open("/sample.pict"); im.load(); assert (im.size, im.mode) == ((320, 240), "RGB"), (im.size, im.mode)
assert pictfilter.__file__.startswith("/usr/lib/python3/dist-packages/"), pictfilter.__file__
assert importlib.metadata.version("pictfilter") == sys.argv[1], importlib.metadata.version("pictfilter")' "${version%%-*}" ||
  fail "the Python package does not work in the root"
in_root sh -c 'ls /usr/lib/python3/dist-packages/pictfilter/__pycache__/*.pyc' >/dev/null ||
  fail "the Python package was not byte-compiled on installation"
in_root sh -c 'grep -F libpixbufloader-pict.so /usr/lib/*/gdk-pixbuf-2.0/2.10.0/loaders.cache' >/dev/null ||
  fail "gdk-pixbuf's loaders cache does not know the loader"
# The thumbnailer entry's own command, through the installed loader.
in_root gdk-pixbuf-thumbnailer -s 64 /sample.pict /thumb.png || fail "gdk-pixbuf-thumbnailer cannot read the picture in the root"
in_root python3 -c 'from PIL import Image; im = Image.open("/thumb.png"); assert im.size == (64, 48), im.size' ||
  fail "the loader's thumbnail is not 64 x 48"
# A Qt program finds the plugin where Qt looks and reads the picture with it.
in_root install -d -m 700 /tmp/runtime
in_root env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=/tmp/runtime XDG_CACHE_HOME=/tmp python3 -c '
from PyQt5.QtGui import QGuiApplication, QImageReader
app = QGuiApplication([])
assert b"pict" in [bytes(f) for f in QImageReader.supportedImageFormats()], "no pict format"
reader = QImageReader("/sample.pict")
image = reader.read()
assert not image.isNull(), reader.errorString()
assert (reader.format().data(), image.width(), image.height()) == (b"pict", 320, 240), (reader.format(), image.size())
white = image.pixel(0, 0) & 0xFFFFFF == 0xFFFFFF
assert white and any(image.pixel(x, y) & 0xFFFFFF != 0xFFFFFF for x in range(0, 320, 8) for y in range(0, 240, 8))
' || fail "a Qt program does not read the picture through the installed plugin"

# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive in_root apt-get purge -y -qq $ours >"$work/apt.log" 2>&1 ||
  { tail -20 "$work/apt.log" >&2; fail "apt-get purge failed"; }
snapshot >"$work/after"
diff "$work/before" "$work/after" >"$work/left" || { cat "$work/left" >&2; fail "the purge left the root changed (above)"; }
echo "debian root: $(echo $ours | wc -w) packages installed into a clean bookworm root, used there (pictconv, $quicktime QuickTime pictures, Python and Pillow, the pixbuf thumbnailer, Qt's QImageReader) and purged, nothing left behind ($(grep -c '^/' "$work/before") paths compared)"
