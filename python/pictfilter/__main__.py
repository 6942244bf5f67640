"""python3 -m pictfilter render|info: pictconv's render and info commands.

Messages read `pictfilter COMMAND: FILE: reason`; the exit status is 0
when every input was converted, 1 when some failed (the others still are)
and 2 for a usage error.
"""

from __future__ import annotations

import argparse
import concurrent.futures
import json
import os
import sys
from typing import Any, Callable, Dict, List, NoReturn, Optional, Sequence

from . import _convert
from . import _core
from ._document import FORMATS, format_for_path
from ._document import open as open_document

EXIT_CONVERTED, EXIT_FAILED, EXIT_USAGE = 0, 1, 2


class _Parser(argparse.ArgumentParser):
    def error(self, message: str) -> NoReturn:
        self.print_usage(sys.stderr)
        sys.stderr.write("%s: %s\n" % (self.prog, message))
        sys.exit(EXIT_USAGE)


def _number(low: float, high: float, kind: Callable[[str], Any] = float) -> Callable[[str], Any]:
    def parse(text: str) -> Any:
        try:
            value = kind(text)
        except ValueError:
            raise argparse.ArgumentTypeError("%r is not a number" % text) from None
        if not (low < value <= high) if kind is float else not (low <= value <= high):
            raise argparse.ArgumentTypeError("%s is out of range" % text)
        return value
    return parse


def add_render_options(parser: argparse.ArgumentParser) -> None:
    """The options of a conversion that pictconv render has too."""
    parser.add_argument("--format", choices=sorted(FORMATS), type=str.lower,
                        help="png, svg or pdf (default: from OUT's extension, else png)")
    size = parser.add_mutually_exclusive_group()
    size.add_argument("--scale", type=_number(0, 64), help="multiply the page size by S (above 0, at most 64)")
    size.add_argument("--dpi", type=_number(0, 9600), help="render N pixels to the inch")
    parser.add_argument("--reference", action="store_true",
                        help="read with none of the filter's drawing extensions")
    parser.add_argument("--max-pixels", type=_number(1, 1 << 40, int), default=None,
                        help="paint no embedded bitmap of more than N pixels (default 268435456)")
    parser.add_argument("--force", action="store_true", help="replace a read-only output file too")


def job_settings(args: argparse.Namespace) -> Dict[str, Any]:
    settings: Dict[str, Any] = {"extensions": 0 if args.reference else _core.EXT_ALL, "force": args.force}
    if args.scale is not None:
        settings["scale"] = args.scale
    if args.dpi is not None:
        settings["dpi"] = args.dpi
    if args.max_pixels is not None:
        settings["max_pixels"] = args.max_pixels
    if getattr(args, "checkpoints", None):
        settings["checkpoints"] = args.checkpoints
    return settings


def report(prog: str, entry: Dict[str, Any]) -> None:
    """Prints an entry's warnings and failure as pictconv does."""
    for warning in entry["warnings"]:
        sys.stderr.write("%s: warning: %s\n" % (prog, warning))
    if entry["status"] != "ok":
        sys.stderr.write("%s: %s\n" % (prog, entry["error"]))


def render_command(argv: Sequence[str]) -> int:
    parser = _Parser(prog="pictfilter render", description="Paints pictures to PNG, SVG or PDF.")
    parser.add_argument("inputs", nargs="+", metavar="INPUT", help="a picture ('-': standard input)")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("-o", "--output", metavar="OUT", help="write the one INPUT to OUT ('-': standard output)")
    where.add_argument("-d", "--dir", metavar="DIR", help="write each INPUT to DIR/<stem>.<ext>")
    add_render_options(parser)
    parser.add_argument("-j", type=_number(1, 256, int), default=1, metavar="N",
                        help="convert N inputs at a time (default 1)")
    parser.add_argument("--checkpoints", type=_number(1, 1000000, int), metavar="N",
                        help="read as a paging host does, going back every N reads (PNG only)")
    args = parser.parse_args(argv)
    if args.output is not None and len(args.inputs) > 1:
        parser.error("-o takes a single INPUT; use -d DIR for several")
    format = args.format
    if format is None:
        if args.output is not None and args.output != "-":
            format = format_for_path(args.output)
            if format is None:
                parser.error("cannot tell the format from '%s'; add --format" % args.output)
        else:
            format = "png"
    if args.checkpoints and format != "png":
        parser.error("--checkpoints works with PNG output only")
    if args.dir is not None:
        try:
            os.makedirs(args.dir, exist_ok=True)
        except OSError as error:
            sys.stderr.write("pictfilter render: %s: cannot make the folder: %s\n" % (args.dir, error.strerror))
            return EXIT_FAILED
    jobs, refused = _convert.plan(args.inputs, args.output, args.dir, format, job_settings(args))
    failed = bool(refused)
    for entry in refused:
        report("pictfilter render", entry)
    # The filter and the painter run without the GIL, so threads convert in parallel.
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(args.j, max(1, len(jobs)))) as pool:
        for entry in pool.map(_convert.convert, jobs):
            report("pictfilter render", entry)
            failed = failed or entry["status"] != "ok"
    return EXIT_FAILED if failed else EXIT_CONVERTED


def info_command(argv: Sequence[str]) -> int:
    parser = _Parser(prog="pictfilter info", description="Says what pictures hold.")
    parser.add_argument("files", nargs="+", metavar="FILE", help="a picture ('-': standard input)")
    parser.add_argument("--json", action="store_true", help="one JSON array with an object per FILE")
    args = parser.parse_args(argv)
    failures = 0
    reports: List[str] = []
    for path in args.files:
        try:
            document = open_document(sys.stdin.buffer.read() if path == "-" else path,
                                     name="-" if path == "-" else None)
            text = document._reader().info_json() if args.json else document.info_text()
        except OSError as error:
            sys.stderr.write("pictfilter info: %s\n" % _convert.message(path, path, error))
            failures += 1
            continue
        if args.json:
            reports.append(text)
        else:
            sys.stdout.write(text)
    if args.json:
        sys.stdout.write("[\n" + ",\n".join(reports) + "\n]\n" if reports else "[\n]\n")
    try:
        sys.stdout.flush()
    except OSError as error:
        sys.stderr.write("pictfilter info: standard output: %s\n" % error.strerror)
        return EXIT_FAILED
    return EXIT_FAILED if failures else EXIT_CONVERTED


COMMANDS: Dict[str, Callable[[Sequence[str]], int]] = {"render": render_command, "info": info_command}
USAGE = """usage: python3 -m pictfilter render INPUT... [-o OUT | -d DIR] [--format png|svg|pdf]
                          [--scale S | --dpi N] [-j N] [--reference] [--max-pixels N]
                          [--checkpoints N] [--force]
       python3 -m pictfilter info FILE... [--json]
       python3 -m pictfilter COMMAND --help
"""


def main(argv: Optional[Sequence[str]] = None) -> int:
    argv = sys.argv[1:] if argv is None else argv
    if not argv or argv[0] in ("-h", "--help"):
        (sys.stdout if argv else sys.stderr).write(USAGE)
        return EXIT_CONVERTED if argv else EXIT_USAGE
    if argv[0] in ("-V", "--version"):
        sys.stdout.write("pictfilter %s\n" % _core.version)
        return EXIT_CONVERTED
    command = COMMANDS.get(argv[0])
    if command is None:
        sys.stderr.write("pictfilter: unknown command %r\n\n%s" % (argv[0], USAGE))
        return EXIT_USAGE
    return command(argv[1:])


if __name__ == "__main__":
    sys.exit(main())
