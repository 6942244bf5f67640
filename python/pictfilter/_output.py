"""Output files written whole or not at all.

A regular file is written through a temporary file beside it that is
renamed into place; a device or FIFO (/dev/stdout, a pipe) is written into
where it is; a symbolic link is followed and its target replaced; '-' is
standard output. A read-only file is kept unless force is given.
"""

from __future__ import annotations

import os
import stat
import sys
import tempfile
from typing import Callable


class OutputError(OSError):
    """An output could not be written; the message names it and the reason."""


def _reason(error: OSError) -> str:
    return error.strerror or str(error)


def write(path: str, produce: Callable[[int], object], force: bool = False) -> None:
    """Calls produce(fd) to write the output `path`; a failure of produce or
    of the file leaves nothing behind and is raised (produce's own
    exception, or OutputError)."""
    if path == "-":
        sys.stdout.flush()
        produce(sys.stdout.fileno())
        return
    target = os.path.realpath(path)
    try:
        st = os.stat(target)
    except FileNotFoundError:
        st = None
    except OSError as error:
        raise OutputError("%s: cannot write: %s" % (path, _reason(error))) from None
    if st is not None and not stat.S_ISREG(st.st_mode):
        if stat.S_ISDIR(st.st_mode):
            raise OutputError("%s: cannot write: it is a folder" % path)
        try:
            fd = os.open(target, os.O_WRONLY | os.O_CLOEXEC)
        except OSError as error:
            raise OutputError("%s: cannot write: %s" % (path, _reason(error))) from None
        try:
            produce(fd)
        finally:
            os.close(fd)
        return
    if st is not None and not (st.st_mode & 0o222) and not force:
        raise OutputError("%s: read-only; not replaced (force replaces it)" % path)
    folder = os.path.dirname(target) or "."
    try:
        fd, temporary = tempfile.mkstemp(prefix="." + os.path.basename(target) + ".", suffix=".part", dir=folder)
    except OSError as error:
        raise OutputError("%s: cannot write: %s" % (path, _reason(error))) from None
    try:
        try:
            produce(fd)
            if st is not None:
                mode = stat.S_IMODE(st.st_mode)
            else:
                umask = os.umask(0)
                os.umask(umask)
                mode = 0o666 & ~umask
            os.fchmod(fd, mode)
        finally:
            os.close(fd)
        os.replace(temporary, target)
    except OSError as error:
        _remove(temporary)
        if isinstance(error, OutputError) or getattr(error, "status", None) is not None:
            raise
        raise OutputError("%s: cannot write: %s" % (path, _reason(error))) from None
    except BaseException:
        _remove(temporary)
        raise


def _remove(path: str) -> None:
    try:
        os.unlink(path)
    except OSError:
        pass
