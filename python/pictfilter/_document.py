"""Documents: one opened picture, rendered, reported and traced as often as asked."""

import io
import json
import os
import queue
import stat
import threading

from . import _core
from . import _output

FORMATS = {"png": _core.FORMAT_PNG, "svg": _core.FORMAT_SVG, "pdf": _core.FORMAT_PDF}
DEFAULT_MAX_PIXELS = _core.DEFAULT_MAX_PIXELS


def format_for_path(path):
    """'png', 'svg' or 'pdf' from a path's extension (any case), else None."""
    ext = os.path.splitext(os.fspath(path))[1].lower().lstrip(".")
    return ext if ext in FORMATS else None


def _format_code(name):
    try:
        return FORMATS[name.lower()]
    except (KeyError, AttributeError):
        raise ValueError("unknown format %r (use png, svg or pdf)" % (name,)) from None


def _render_args(scale, dpi, width, height, background, checkpoints=0):
    if scale is not None and dpi is not None:
        raise ValueError("scale and dpi exclude each other")
    if scale is not None and not (0 < scale <= 64):
        raise ValueError("scale must be above 0 and at most 64")
    if dpi is not None and not (0 < dpi <= 9600):
        raise ValueError("dpi must be above 0 and at most 9600")
    for name, value in (("width", width), ("height", height)):
        if value is not None and not (isinstance(value, int) and value > 0):
            raise ValueError("%s must be a whole number above 0" % name)
    if background in (None, "white"):
        transparent = False
    elif background == "transparent":
        transparent = True
    else:
        raise ValueError("background must be 'white' or 'transparent', not %r" % (background,))
    return _core.RenderArgs(scale=1.0 if scale is None else float(scale), dpi=float(dpi or 0),
                            width=width or 0, height=height or 0, transparent=transparent,
                            checkpoints=checkpoints)


def _pillow_image(width, height, pixels):
    from PIL import Image
    # The image reads the bytearray in place; Pillow copies it before any change.
    return Image.frombuffer("RGBA", (width, height), pixels, "raw", "RGBA", 0, 1)


def _array(width, height, pixels):
    import numpy
    return numpy.frombuffer(pixels, dtype=numpy.uint8).reshape(height, width, 4)


class Bitmap:
    """One embedded bitmap, pixel pattern or QuickTime image of a picture.

    `number` counts from 0 in the order the picture announces them, `index`
    is the filter's index of the object, `kind` is 'bitmap', 'pattern' or
    'quicktime', `place` is (left, top, width, height) where the picture
    draws it. `image` is the decoded RGBA image (a Pillow image, or a numpy
    array of height x width x 4 bytes), or None with `error` saying why it
    could not be decoded.
    """

    __slots__ = ("number", "index", "kind", "place", "image", "error")

    def __init__(self, number, index, kind, place, image, error):
        self.number, self.index, self.kind, self.place = number, index, kind, place
        self.image, self.error = image, error

    def __repr__(self):
        return "<pictfilter.Bitmap %d %s at %r%s>" % (self.number, self.kind, self.place,
                                                      " failed: " + self.error if self.error else "")


class Document:
    """An opened picture (see pictfilter.open).

    The drawing header has been read: `frame` (left, top, right, bottom in
    the picture's units), `resolution` (units per inch, x and y), `size`
    (the page in pixels at scale 1), `file_id` and `version` are known.
    Everything else reads the picture again, with the GIL released.
    """

    def __init__(self, core):
        self._core = core
        self._by_extensions = {core.extensions: core}
        header = core.info()
        self.name = core.name
        self.file_id = header["file_id"]
        self.version = header["version"]
        self.frame = header["frame"]
        self.resolution = header["resolution"]
        self.size = header["size_pixels"]
        self.size_points = header["size_points"]
        self.extensions = core.extensions
        self.warnings = []

    def __repr__(self):
        return "<pictfilter.Document %r %dx%d>" % (self.name, self.size[0], self.size[1])

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        """Lets go of the picture; the document cannot be used after."""
        self._core = None
        self._by_extensions.clear()

    def _reader(self, extensions=None):
        if self._core is None:
            raise ValueError("the document is closed")
        if extensions is None:
            return self._core
        core = self._by_extensions.get(extensions)
        if core is None:
            core = self._by_extensions[extensions] = self._core.reopen(extensions)
        return core

    def info(self):
        """What the picture holds, as `pictconv info --json` says it (a dict).
        Reads the whole picture."""
        return json.loads(self._reader().info_json())

    def info_text(self):
        """The same as the lines `pictconv info` prints."""
        return self._reader().info_text()

    def page_size(self, scale=None, dpi=None, *, width=None, height=None):
        """The page's size in pixels for those render options."""
        return self._reader().page_size(_render_args(scale, dpi, width, height, None))

    def _pixels(self, scale=None, dpi=None, width=None, height=None, extensions=None, background="white",
                checkpoints=0):
        core = self._reader(extensions)
        try:
            result = core.render_rgba(_render_args(scale, dpi, width, height, background, checkpoints))
        finally:
            self.warnings = core.warnings()
        return result

    def render(self, scale=None, dpi=None, *, width=None, height=None, extensions=None, background="white",
               as_array=False):
        """Paints the picture and returns the page as an RGBA Pillow image, or
        with as_array=True as a numpy array of height x width x 4 bytes
        (straight, not premultiplied alpha).

        scale: pixels per picture unit (default 1); dpi: pixels per inch
        instead; width and/or height: fit the page into that many pixels,
        aspect kept when only one is given. extensions: the filter's drawing
        extension mask for this render (EXT_..., default the document's).
        background: 'white' (default) or 'transparent'. `warnings` lists
        what the render could not paint.
        """
        width_px, height_px, pixels = self._pixels(scale, dpi, width, height, extensions, background)
        if as_array:
            return _array(width_px, height_px, pixels)
        return _pillow_image(width_px, height_px, pixels)

    def render_bytes(self, format="png", scale=None, dpi=None, *, width=None, height=None, extensions=None,
                     background="white"):
        """The page written as PNG, SVG or PDF, in memory."""
        core = self._reader(extensions)
        try:
            return core.render_to(_format_code(format), _render_args(scale, dpi, width, height, background))
        finally:
            self.warnings = core.warnings()

    def save(self, path, format=None, scale=None, dpi=None, *, width=None, height=None, extensions=None,
             background="white", force=False):
        """Writes the page to `path` as PNG, SVG or PDF through the render
        library's writers (format from the path's extension when not given).
        The file is written whole or not at all: through a temporary file
        beside it, renamed into place; a read-only file is kept unless
        force=True; '-' is standard output."""
        path = os.fspath(path)
        if format is None:
            format = format_for_path(path)
            if format is None:
                raise ValueError("cannot tell the format from %r; give format=" % path)
        code = _format_code(format)
        args = _render_args(scale, dpi, width, height, background)
        core = self._reader(extensions)
        try:
            _output.write(path, lambda fd: core.write_fd(fd, code, args), force=force)
        finally:
            self.warnings = core.warnings()

    def bitmaps(self, as_array=False):
        """Iterates over the embedded bitmaps, pixel patterns and QuickTime
        images (Bitmap objects), decoding each as it comes."""
        core = self._reader()
        for n in range(core.embedded_count()):
            try:
                place, width, height, pixels = core.embedded(n)
            except _core.Error as error:
                yield Bitmap(n, None, None, None, None, str(error))
                continue
            image = _array(width, height, pixels) if as_array else _pillow_image(width, height, pixels)
            yield Bitmap(n, place["index"], place["kind"],
                         (place["left"], place["top"], place["width"], place["height"]), image, None)

    def trace(self, extended=False, rows=True):
        """Iterates over the host routine calls the filter makes, one dict
        each, as `pictconv trace --json` prints them: with none of the
        drawing extensions unless extended=True (then the document's), and
        with rows=False each scan line by its length only. The filter reads
        in a thread of its own, a little ahead of the iteration."""
        core = self._reader(None if extended else 0)
        flags = _core.TRACE_JSON | (0 if rows else _core.TRACE_NO_ROWS)
        return _trace_calls(core, flags)


def _trace_calls(core, flags):
    chunks = queue.Queue(maxsize=4)
    stop = threading.Event()
    failure = []

    def put(item):
        while not stop.is_set():
            try:
                chunks.put(item, timeout=0.05)
                return True
            except queue.Full:
                pass
        return False

    def read():
        try:
            core.trace(flags, put)
        except BaseException as error:  # handed to the iterating thread
            failure.append(error)
        finally:
            put(None)

    reader = threading.Thread(target=read, name="pictfilter trace", daemon=True)
    reader.start()
    try:
        rest = b""
        while True:
            chunk = chunks.get()
            if chunk is None:
                break
            lines = (rest + chunk).split(b"\n")
            rest = lines.pop()
            for line in lines:
                if line:
                    yield json.loads(line)
        if failure:
            raise failure[0]
        if rest.strip():
            yield json.loads(rest)
    finally:
        stop.set()
        while reader.is_alive():
            try:
                chunks.get(timeout=0.05)
            except queue.Empty:
                pass
        reader.join()


def _open_core(source, name, options):
    """The core document of a path, bytes or a file object."""
    if isinstance(source, (str, os.PathLike)):
        return _core.Document.open_path(os.fsdecode(source), options)
    if isinstance(source, (bytes, bytearray, memoryview)):
        return _core.Document.open_bytes(source, name or "<bytes>", options)
    if hasattr(source, "read"):
        if name is None:
            name = getattr(source, "name", None)
            name = name if isinstance(name, str) else "<stream>"
        fd = None
        try:
            fd = source.fileno()
        except (AttributeError, OSError, io.UnsupportedOperation):
            pass
        # A regular file is read where it lies (only its header, for now).
        if fd is not None and stat.S_ISREG(os.fstat(fd).st_mode) and source.tell() == 0:
            return _core.Document.open_fd(fd, name, options)
        return _core.Document.open_bytes(source.read(), name, options)
    raise TypeError("pictfilter.open takes a path, bytes or a binary file object, not %s" % type(source).__name__)


def open(source, *, name=None, extensions=_core.EXT_ALL, max_pixels=DEFAULT_MAX_PIXELS, memory_budget=0,
         antialias=True, fonts="match"):
    """Opens a picture, with or without the 512-byte file header, from a path,
    bytes or a binary file object, reading as far as its drawing header. A
    regular file at its start is read where it lies, as a path is (the
    document keeps a descriptor of its own); any other file object is read
    from where it stands to its end.

    extensions: the filter's drawing extensions (EXT_..., default all; 0 for
    the reference drawing). max_pixels: the largest embedded image allowed
    (width x height). memory_budget: bytes a render may hold at once (0: no
    bound but the pixel limit). antialias: smooth edges. fonts: 'match' (the
    picture's faces or faces of the same metrics) or 'generic'.
    Raises NotPictureError for data that is not a picture, Error otherwise.
    """
    if fonts not in ("match", "generic"):
        raise ValueError("fonts must be 'match' or 'generic'")
    options = _core.OpenOptions(extensions=int(extensions), max_pixels=int(max_pixels),
                                memory_budget=int(memory_budget), antialias=bool(antialias),
                                generic_fonts=fonts == "generic")
    return Document(_open_core(source, name, options))
