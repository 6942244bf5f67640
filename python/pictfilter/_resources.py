"""Pictures where Macintosh files keep them: the PICT resources of a
resource fork (a .rsrc file, FILE/..namedfork/rsrc), a MacBinary,
AppleSingle or AppleDouble (._FILE) file.

    for r in pictfilter.resources("Game.bin"):
        r.open().save("Game.PICT-%d.png" % r.id)
"""

from __future__ import annotations

import os
from typing import List, Optional, Union

from . import _core
from ._document import DEFAULT_MAX_PIXELS, Document

__all__ = ["Resource", "resources"]

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


class Resource:
    """One resource of a container file.

    `type` is its four characters ('PICT'), `id` its number, `name` its name
    (text, '' when it has none), `offset` and `length` where its data lies
    in the file; `container` is the file's kind ('resource fork',
    'MacBinary', 'AppleSingle' or 'AppleDouble'). `error` says why its data
    cannot be read, or is None.
    """

    __slots__ = ("path", "index", "container", "type", "id", "name", "offset", "length", "error")

    def __init__(self, path: str, index: int, container: str, type: str, id: int, name: str, offset: int,
                 length: int, error: Optional[str]) -> None:
        self.path, self.index, self.container = path, index, container
        self.type, self.id, self.name = type, id, name
        self.offset, self.length, self.error = offset, length, error

    def __repr__(self) -> str:
        return "<pictfilter.Resource %s %d %r of %s>" % (self.type, self.id, self.name, self.path)

    def open(self, *, extensions: int = _core.EXT_ALL, max_pixels: int = DEFAULT_MAX_PIXELS,
             memory_budget: int = 0, antialias: bool = True, fonts: str = "match") -> Document:
        """The resource's picture, as pictfilter.open opens a file (the same
        options). Raises NotPictureError for a resource of another type or
        data that is no picture, Error otherwise."""
        if fonts not in ("match", "generic"):
            raise ValueError("fonts must be 'match' or 'generic'")
        options = _core.OpenOptions(extensions=int(extensions), max_pixels=int(max_pixels),
                                    memory_budget=int(memory_budget), antialias=bool(antialias),
                                    generic_fonts=fonts == "generic")
        return Document(_core.Document.open_resource(self.path, self.index, options))


def resources(path: PathLike, *, types: Optional[str] = "PICT") -> List[Resource]:
    """The resources of the container file at `path`, in its map's order:
    those of type `types` ('PICT' by default; None for every type). A file
    that is no container (a picture file, a MacBinary file whose data fork
    is a picture, anything else) has none: the list is empty.

    Raises Error when the file cannot be read, or when its resource map is
    malformed (the message names the file and what is wrong; what the map
    still places is in the exception's `resources`).
    """
    name = os.fsdecode(os.fspath(path))
    kind, fault, found = _core.container(name)
    listed = [Resource(name, i, kind, *entry) for i, entry in enumerate(found)
              if types is None or entry[0] == types]
    if fault:
        error = _core.Error(fault)
        error.status = _core.STATUS_PICTURE
        error.reason = "picture unreadable"
        error.resources = listed
        raise error
    return listed
