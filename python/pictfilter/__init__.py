"""pictfilter: QuickDraw pictures (PICT) read, painted and converted.

    import pictfilter
    doc = pictfilter.open("x.pict")      # a path, bytes or a binary file
    doc.frame, doc.resolution, doc.size  # known from the drawing header
    doc.info()                           # what `pictconv info --json` says
    doc.render(dpi=150)                  # an RGBA Pillow image
    doc.render(as_array=True)            # a numpy array, height x width x 4
    doc.save("x.pdf")                    # PNG, SVG or PDF
    for b in doc.bitmaps(): ...          # the embedded images
    for call in doc.trace(): ...         # the filter's host routine calls
    for r in pictfilter.resources("x.bin"): r.open()   # PICT resources of containers

Importing the package registers the Pillow plugin (when Pillow is there),
so that Image.open reads pictures too; register_opener() does so again.
The filter and the painter run with the GIL released.
"""

from typing import Literal, Optional

from ._core import (EXT_ALL, EXT_INVERT_NO_PEN, EXT_PATTERN_MODES, EXT_PATTERN_PENS, EXT_PEN_PATTERNS,
                    EXT_QUICKTIME, EXT_REGIONS, EXT_RGB_PATTERNS, EXT_UNDEFINED_MODES, STATUS_PARTIAL, Error, NotPictureError)
from . import _core
from ._core import version as library_version
from ._document import Bitmap, Document, open
from ._output import OutputError
from ._resources import Resource, resources

__version__: str = library_version

__all__ = ["open", "Document", "Bitmap", "Error", "NotPictureError", "OutputError", "register_opener",
           "EXT_ALL", "EXT_QUICKTIME", "EXT_PEN_PATTERNS", "EXT_REGIONS", "EXT_RGB_PATTERNS",
           "EXT_INVERT_NO_PEN", "EXT_UNDEFINED_MODES", "EXT_PATTERN_PENS", "EXT_PATTERN_MODES", "resources",
           "Resource", "STATUS_PARTIAL"]


def register_opener(*, extensions: Optional[int] = None, reference: bool = False, antialias: bool = True,
                    max_pixels: int = _core.DEFAULT_MAX_PIXELS, memory_budget: int = 0,
                    background: Literal["white", "transparent"] = "white",
                    fonts: Literal["match", "generic"] = "match") -> None:
    """Lets Pillow's Image.open read QuickDraw pictures (tried after every
    other format), and sets how it reads them, as pictfilter.open takes
    them: extensions (EXT_..., default all) or reference=True (none),
    antialias, max_pixels, memory_budget, fonts; and background ('white',
    an RGB image, or 'transparent', RGBA). Each call sets every option;
    those not given take their defaults."""
    from . import _pillow
    _pillow.register_opener(extensions=extensions, reference=reference, antialias=antialias, max_pixels=max_pixels,
                            memory_budget=memory_budget, background=background, fonts=fonts)


try:
    import PIL.Image  # noqa: F401
except ImportError:  # pragma: no cover - Pillow is optional for the rest
    pass
else:
    register_opener()
