"""The Pillow plugin: Image.open reads QuickDraw pictures.

Opening reads the picture as far as its drawing header, which gives the
size; the picture is painted when the pixels are first needed (load()).
draft() lowers the scale of that painting before it happens, so that
thumbnail() paints a small page rather than shrinking a large one, and
load(dpi=N) or load(scale=S) paints it again at that size. The page is
white where the picture draws nothing, so the image is RGB; with
register_opener(background="transparent") it is RGBA.

Pillow's decompression-bomb limit (Image.MAX_IMAGE_PIXELS) applies to the
page as it is painted, not to the frame: a thumbnail of a huge frame is
painted small and passes. A picture that cannot be drawn whole (its data
ends early) raises OSError("image file is truncated ...") on load(), unless
ImageFile.LOAD_TRUNCATED_IMAGES is set, which gives what was drawn.
"""

from __future__ import annotations

import warnings
from typing import Any, Dict, List, Literal, Optional, Tuple

from PIL import Image, ImageFile

from . import _core
from . import _document

FORMAT = "PICT"
EXTENSIONS = (".pict", ".pct", ".pic")
MIME = "image/x-pict"


Background = Literal["white", "transparent"]
Fonts = Literal["match", "generic"]


def _options(*, extensions: Optional[int] = None, reference: bool = False, antialias: bool = True,
             max_pixels: int = _document.DEFAULT_MAX_PIXELS, memory_budget: int = 0,
             background: Background = "white", fonts: Fonts = "match") -> Dict[str, Any]:
    if reference and extensions not in (None, 0):
        raise ValueError("reference=True draws without extensions; give no extensions with it")
    if background not in ("white", "transparent"):
        raise ValueError("background must be 'white' or 'transparent', not %r" % (background,))
    if fonts not in ("match", "generic"):
        raise ValueError("fonts must be 'match' or 'generic'")
    if extensions is None:
        extensions = 0 if reference else _core.EXT_ALL
    core = _core.OpenOptions(extensions=int(extensions), max_pixels=int(max_pixels),
                             memory_budget=int(memory_budget), antialias=bool(antialias),
                             generic_fonts=fonts == "generic")
    return {"core": core, "background": background}


_OPTIONS: Dict[str, Any] = _options()


def _bomb_check(size: Tuple[int, int]) -> None:
    """Pillow's decompression-bomb check (an error beyond twice
    MAX_IMAGE_PIXELS, a warning beyond it) on a page about to be painted."""
    check = getattr(Image, "_decompression_bomb_check", None)
    if check is not None:
        check(size)
        return
    limit = Image.MAX_IMAGE_PIXELS
    pixels = size[0] * size[1]
    if limit is None or pixels <= limit:
        return
    text = "Image size (%d pixels) exceeds limit of %d pixels, could be decompression bomb DOS attack."
    if pixels > 2 * limit:
        raise Image.DecompressionBombError(text % (pixels, 2 * limit))
    warnings.warn(text % (pixels, limit), Image.DecompressionBombWarning)


def _beyond_bomb_limit(size: Tuple[int, int]) -> bool:
    limit = Image.MAX_IMAGE_PIXELS
    return limit is not None and size[0] * size[1] > limit


class PictImageFile(ImageFile.ImageFile):
    format = FORMAT
    format_description = "QuickDraw picture"
    # (What the plugin uses of its base class, which type checkers see as Any.)
    fp: Any
    im: Any
    tile: List[Any]
    _size: Tuple[int, int]

    # Set by the opener for a frame beyond the decompression-bomb limit:
    # Pillow checks the size the moment the opener returns, and that first
    # look is answered with an empty size, since the check is made on the
    # page load() paints (which draft() may have made small).
    _pf_unchecked = False

    @property
    def size(self) -> Tuple[int, int]:
        if self._pf_unchecked:
            self._pf_unchecked = False
            return (0, 0)
        size: Tuple[int, int] = self._size
        return size

    def _open(self) -> None:
        name = self.filename if isinstance(self.filename, str) and self.filename else "<stream>"
        self.fp.seek(0)
        options = _OPTIONS
        try:
            self._pf_document: Optional[_document.Document] = _document.Document(
                _document._open_core(self.fp, name, options["core"]))
        except _core.Error as error:
            # The library itself missing, or memory running out, is no verdict
            # on the data; anything else makes the data someone else's.
            if error.status in (_core.STATUS_FILTER, _core.STATUS_NO_MEMORY):
                raise
            raise SyntaxError(str(error)) from None
        document = self._pf_document
        assert document is not None
        self._pf_background: str = options["background"]
        # The render load() makes: draft()'s scale, or load()'s dpi or scale.
        self._pf_render: Dict[str, float] = {"scale": 1.0}
        self._pf_full_size = document.size
        self._size = document.size
        mode = "RGBA" if self._pf_background == "transparent" else "RGB"
        if isinstance(getattr(type(self), "mode", None), property):
            self._mode = mode  # Pillow 10.1 and later
        else:
            self.mode = mode
        self.info["dpi"] = document.resolution
        self.info["pict_frame"] = document.frame
        self.info["pict_version"] = document.version
        self.tile = []

    def draft(self, mode: Optional[str], size: Optional[Tuple[int, int]]) -> Optional[Tuple[str, Tuple[float, ...]]]:
        """Paints the page at the smallest scale that still gives at least
        `size` (never above scale 1), as thumbnail() asks before loading."""
        if self.im is not None or getattr(self, "_pf_document", None) is None or not size:
            return None
        document = self._pf_document
        assert document is not None
        full_w, full_h = self._pf_full_size
        scale = max(size[0] / full_w, size[1] / full_h)
        if scale >= 1:
            scale = 1.0
        try:
            width, height = document.page_size(scale=scale)
        except (_core.Error, ValueError):
            return None
        self._pf_render = {"scale": scale}
        self._size = (width, height)
        return self.mode, (0, 0, full_w * scale, full_h * scale)

    def load(self, dpi: Optional[float] = None, scale: Optional[float] = None) -> Any:
        """Paints the page (once; later calls give the same pixels). dpi=N
        paints it again at N pixels to the inch, scale=S at S times the
        picture's own size (its resolution's pixels), and `size` follows."""
        document = getattr(self, "_pf_document", None)
        if dpi is not None or scale is not None:
            if dpi is not None and scale is not None:
                raise ValueError("dpi and scale exclude each other")
            if document is None:
                raise ValueError("the picture is closed")
            render: Dict[str, float] = {"dpi": float(dpi)} if dpi is not None else {"scale": float(scale or 0)}
            size = document.page_size(**render)
            if self.im is None or render != self._pf_render or size != self.im.size:
                self.im = None
                self._pf_render = render
                self._size = size
            x, y = document.resolution
            self.info["dpi"] = (float(dpi), float(dpi)) if dpi is not None else (x * render["scale"], y * render["scale"])
        if self.im is None and document is not None:
            size = document.page_size(**self._pf_render)
            _bomb_check(size)
            width, height, pixels, partial = document._pixels(background=self._pf_background, **self._pf_render)
            self.info["pict_warnings"] = list(document.warnings)
            if partial is not None and not ImageFile.LOAD_TRUNCATED_IMAGES:
                raise OSError("image file is truncated (%s)" % partial)
            self._size = (width, height)
            self.im = _document._pillow_image(width, height, pixels, self.mode).im
            # The RGBA core image reads the painted bytes in place; being
            # read-only, it is copied before anything changes it.
            self.readonly = 1 if self.mode == "RGBA" else 0
            if self.fp is not None:
                if self._exclusive_fp and self._close_exclusive_fp_after_loading:
                    self.fp.close()
                self.fp = None
        return Image.Image.load(self)

    def close(self) -> None:
        document = getattr(self, "_pf_document", None)
        if document is not None:
            document.close()
            self._pf_document = None
        super().close()


def _open_picture(fp: Any, filename: Any) -> PictImageFile:
    image = PictImageFile(fp, filename)
    image._pf_unchecked = _beyond_bomb_limit(image._size)
    return image


def _accept(prefix: bytes) -> bool:
    # The signature lies at byte 522 or 650 (or 10), past the 16 bytes Pillow
    # shows; the plugin is tried last and its open decides.
    return True


def register_opener(*, extensions: Optional[int] = None, reference: bool = False, antialias: bool = True,
                    max_pixels: int = _document.DEFAULT_MAX_PIXELS, memory_budget: int = 0,
                    background: Background = "white", fonts: Fonts = "match") -> None:
    """Registers the PICT opener with Pillow, after every format Pillow has
    (so that it is tried last), with the extensions .pict, .pct and .pic,
    and sets how Image.open reads pictures from then on; each call sets
    every option, the ones not given to their defaults."""
    settings = _options(extensions=extensions, reference=reference, antialias=antialias, max_pixels=max_pixels,
                        memory_budget=memory_budget, background=background, fonts=fonts)
    # Pillow's own plugins first: an opener registered before them would be
    # tried before them once Pillow loads them.
    Image.init()
    global _OPTIONS
    _OPTIONS = settings
    Image.register_open(FORMAT, _open_picture, _accept)
    Image.ID[:] = [name for name in Image.ID if name != FORMAT] + [FORMAT]
    Image.register_extensions(FORMAT, list(EXTENSIONS))
    Image.register_mime(FORMAT, MIME)
