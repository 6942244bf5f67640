"""Conversions of pictures to files, as `pictconv render` makes them: the plan
(each input's output, refusing outputs that are inputs or that two inputs
would share) and the conversion of one input, reported as a manifest entry.
The command line and the distributed conversion share them."""

from __future__ import annotations

import os
import sys
import time
from typing import Any, Dict, Iterable, List, Optional, Sequence, Tuple, Union

from . import _core
from ._document import DEFAULT_MAX_PIXELS, FORMATS, _render_args
from ._document import open as open_document
from ._output import write as write_output


def file_stem(path: str) -> str:
    """The name an input's output takes, before its extension."""
    if path == "-":
        return "stdin"
    base = path.rsplit("/", 1)[-1]
    dot = base.rfind(".")
    if dot > 0:
        base = base[:dot]
    return base or "picture"


def _identity(path: str) -> Optional[Tuple[int, int]]:
    """(device, inode) of an existing file, else None."""
    try:
        st = os.stat(path)
    except (OSError, ValueError):
        return None
    return st.st_dev, st.st_ino


def entry(input: str, output: str, status: str, error: Optional[str] = None, width: Optional[int] = None,
          height: Optional[int] = None, seconds: float = 0.0, warnings: Iterable[str] = ()) -> Dict[str, Any]:
    """One line of a manifest."""
    return {"input": input, "output": output, "status": status, "error": error, "width": width,
            "height": height, "seconds": round(seconds, 6), "warnings": list(warnings)}


def plan(inputs: Sequence[str], output: Optional[str] = None, folder: Optional[str] = None, format: str = "png",
         settings: Optional[Dict[str, Any]] = None) -> Tuple[List[Dict[str, Any]], List[Dict[str, Any]]]:
    """(jobs, refused): a job (a dict) for each input that gets an output, and
    a manifest entry with status 'skipped' for each that does not; each of
    them with the input's position as "number"."""
    jobs: List[Dict[str, Any]] = []
    refused: List[Dict[str, Any]] = []
    taken = set()
    names = set(inputs)
    files = {_identity(input) for input in names if input != "-"} - {None}
    for number, input in enumerate(inputs):
        if output is not None:
            out = output
        else:
            out = (folder + "/" if folder else "") + file_stem(input) + "." + format
        if out != "-" and (out in names or _identity(out) in files):
            refused.append(dict(entry(input, out, "skipped", "%s: the output %s is an input; not overwritten"
                                      % (input, out)), number=number))
            continue
        if out in taken:
            refused.append(dict(entry(input, out, "skipped", "%s: another input already writes %s" % (input, out)),
                                number=number))
            continue
        taken.add(out)
        job = dict(settings or {})
        job.update(input=input, output=out, format=format, number=number)
        jobs.append(job)
    return jobs, refused


def message(input: str, read_from: str, error: BaseException) -> str:
    """The error's message, naming the input as it was given."""
    text = str(error)
    for named in (input, read_from):
        if text.startswith(named + ": "):
            text = text[len(named) + 2:]
            break
    # A file that cannot be opened is said to be unreadable, as pictconv says it.
    if getattr(error, "status", None) == _core.STATUS_IO:
        text = "unreadable (%s)" % text
    return "%s: %s" % (input, text)


def convert(job: Dict[str, Any]) -> Dict[str, Any]:
    """Converts one job in this process; its manifest entry. A job's keys:
    input, output, format, and optionally scale, dpi, extensions,
    max_pixels, checkpoints, force, and paths (the input and output to use
    when they differ from the ones reported, such as absolute ones)."""
    started = time.perf_counter()
    input, output = job["input"], job["output"]
    read_from, write_to = job.get("paths", (input, output))
    width = height = None
    warnings: List[str] = []
    source: Union[str, bytes]
    name: Optional[str]
    try:
        if read_from == "-":
            source, name = sys.stdin.buffer.read(), "-"
        else:
            source, name = read_from, None
        document = open_document(source, name=name, extensions=job.get("extensions", _core.EXT_ALL),
                                 max_pixels=job.get("max_pixels", DEFAULT_MAX_PIXELS))
        reader = document._reader()
        args = _render_args(job.get("scale"), job.get("dpi"), None, None, "white", job.get("checkpoints", 0))
        width, height = reader.page_size(args)
        code = FORMATS[job["format"]]
        try:
            write_output(write_to, lambda fd: reader.write_fd(fd, code, args), force=job.get("force", False))
        finally:
            warnings = reader.warnings()
    except (OSError, ValueError) as error:
        return entry(input, output, "failed", message(input, read_from, error), width, height,
                     time.perf_counter() - started, warnings)
    return entry(input, output, "ok", None, width, height, time.perf_counter() - started, warnings)


def convert_batch(jobs: Sequence[Dict[str, Any]]) -> List[Dict[str, Any]]:
    """Converts jobs one after the other in this process (a task of the
    distributed conversion); their manifest entries."""
    return [convert(job) for job in jobs]
