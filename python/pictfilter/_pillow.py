"""The Pillow plugin: Image.open reads QuickDraw pictures.

Opening reads the picture as far as its drawing header, which gives the
size; the picture is painted when the pixels are first needed (load()).
draft() lowers the scale of that painting before it happens, so that
thumbnail() paints a small page rather than shrinking a large one.
"""

from PIL import Image, ImageFile

from . import _core
from . import _document

FORMAT = "PICT"
EXTENSIONS = (".pict", ".pct", ".pic")
MIME = "image/x-pict"


class PictImageFile(ImageFile.ImageFile):
    format = FORMAT
    format_description = "QuickDraw picture"

    def _open(self):
        name = self.filename if isinstance(self.filename, str) and self.filename else "<stream>"
        self.fp.seek(0)
        try:
            self._pf_document = _document.Document(_document._open_core(self.fp, name, _OPTIONS))
        except _core.Error as error:
            # The library itself missing, or memory running out, is no verdict
            # on the data; anything else makes the data someone else's.
            if error.status in (_core.STATUS_FILTER, _core.STATUS_NO_MEMORY):
                raise
            raise SyntaxError(str(error)) from None
        document = self._pf_document
        self._pf_scale = 1.0
        self._pf_full_size = document.size
        self._size = document.size
        if isinstance(getattr(type(self), "mode", None), property):
            self._mode = "RGBA"  # Pillow 10.1 and later
        else:
            self.mode = "RGBA"
        self.info["dpi"] = document.resolution
        self.info["pict_frame"] = document.frame
        self.info["pict_version"] = document.version
        self.tile = []

    def draft(self, mode, size):
        """Paints the page at the smallest scale that still gives at least
        `size` (never above scale 1), as thumbnail() asks before loading."""
        if self.im is not None or getattr(self, "_pf_document", None) is None or not size:
            return None
        full_w, full_h = self._pf_full_size
        scale = max(size[0] / full_w, size[1] / full_h)
        if scale >= 1:
            scale = 1.0
        try:
            width, height = self._pf_document.page_size(scale=scale)
        except (_core.Error, ValueError):
            return None
        self._pf_scale = scale
        self._size = (width, height)
        return self.mode, (0, 0, full_w * scale, full_h * scale)

    def load(self):
        document = getattr(self, "_pf_document", None)
        if self.im is None and document is not None:
            width, height, pixels = document._pixels(scale=self._pf_scale)
            self.info["pict_warnings"] = list(document.warnings)
            self._size = (width, height)
            # The image core reads the painted bytes in place; being read-only,
            # it is copied before anything changes it.
            self.im = _document._pillow_image(width, height, pixels).im
            self.readonly = 1
            document.close()
            self._pf_document = None
            if self._exclusive_fp and self._close_exclusive_fp_after_loading:
                self.fp.close()
            self.fp = None
        return Image.Image.load(self)


_OPTIONS = _core.OpenOptions()


def _accept(prefix):
    # The signature lies at byte 522 or 650 (or 10), past the 16 bytes Pillow
    # shows; the plugin is tried last and its open decides.
    return True


def register_opener():
    """Registers the PICT opener with Pillow, after every format Pillow has
    (so that it is tried last), with the extensions .pict, .pct and .pic."""
    # Pillow's own plugins first: an opener registered before them would be
    # tried before them once Pillow loads them.
    Image.init()
    Image.register_open(FORMAT, PictImageFile, _accept)
    Image.ID[:] = [name for name in Image.ID if name != FORMAT] + [FORMAT]
    Image.register_extensions(FORMAT, list(EXTENSIONS))
    Image.register_mime(FORMAT, MIME)
