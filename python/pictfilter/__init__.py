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

from ._core import (EXT_ALL, EXT_INVERT_NO_PEN, EXT_PATTERN_MODES, EXT_PATTERN_PENS, EXT_PEN_PATTERNS,
                    EXT_QUICKTIME, EXT_REGIONS, EXT_RGB_PATTERNS, EXT_UNDEFINED_MODES, Error, NotPictureError)
from ._core import version as library_version
from ._document import Bitmap, Document, open
from ._output import OutputError
from ._resources import Resource, resources

__version__ = library_version

__all__ = ["open", "Document", "Bitmap", "Error", "NotPictureError", "OutputError", "register_opener",
           "EXT_ALL", "EXT_QUICKTIME", "EXT_PEN_PATTERNS", "EXT_REGIONS", "EXT_RGB_PATTERNS",
           "EXT_INVERT_NO_PEN", "EXT_UNDEFINED_MODES", "EXT_PATTERN_PENS", "EXT_PATTERN_MODES", "resources",
           "Resource"]


def register_opener():
    """Lets Pillow's Image.open read QuickDraw pictures (tried after every
    other format)."""
    from . import _pillow
    _pillow.register_opener()


try:
    import PIL.Image  # noqa: F401
except ImportError:  # pragma: no cover - Pillow is optional for the rest
    pass
else:
    register_opener()
