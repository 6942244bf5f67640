"""python3 -m pictfilter.distributed: pictures converted over a Dask cluster.

    python3 -m pictfilter.distributed --scheduler ADDRESS|local:N -d OUT
        [--manifest FILE] [--files-from FILE] [--batch N] [--format png|svg|pdf]
        [--scale S | --dpi N] [--reference] [--max-pixels N] [--force] FILE...

Each task converts a batch of inputs (50 by default) one after the other
inside its worker, through the pictfilter module, and writes each output
to OUT/<stem>.<ext> as `pictconv render -d OUT` does; the workers must see
the inputs and OUT under the same paths (relative ones are taken from the
current folder). `--scheduler local:N` starts a cluster of N worker
processes on this machine for the run.

The manifest has one JSON object a line for each input, in the order given:
input, output, status ("ok", "failed", or "skipped" for an input whose
output is an input or another input's), error, width, height (the page in
pixels), seconds (the conversion's, in its worker) and warnings. Exit
status: 0 when every input was converted, 1 when some were not (the others
still are), 2 for a usage error.
"""

from __future__ import annotations

import json
import os
import sys
from typing import Any, Callable, Dict, List, Optional, Sequence, Tuple

from . import _convert
from . import _output
from .__main__ import EXIT_CONVERTED, EXIT_FAILED, EXIT_USAGE, _Parser, _number, add_render_options, job_settings, report

DEFAULT_BATCH = 50
PROG = "pictfilter.distributed"


def batches(jobs: Sequence[Dict[str, Any]], size: int) -> List[Sequence[Dict[str, Any]]]:
    return [jobs[i:i + size] for i in range(0, len(jobs), size)]


def read_list(path: str) -> List[str]:
    """The paths of a --files-from file, one a line ('-': standard input)."""
    if path == "-":
        text = sys.stdin.read()
    else:
        with open(path, encoding="utf-8", errors="surrogateescape") as f:
            text = f.read()
    return [line for line in text.splitlines() if line.strip()]


def connect(scheduler: str) -> Tuple[Any, Any]:
    """A client of the scheduler, and the cluster it started (or None)."""
    from distributed import Client, LocalCluster
    if scheduler.startswith("local:"):
        workers = int(scheduler[len("local:"):])
        cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                               dashboard_address=None)
        return Client(cluster), cluster
    return Client(scheduler, timeout="30s"), None


def convert_over(client: Any, jobs: Sequence[Dict[str, Any]], batch: int,
                 progress: Optional[Callable[[Dict[str, Any]], None]] = None) -> List[Dict[str, Any]]:
    """Converts the jobs over a client's cluster, `batch` to a task; their
    manifest entries, in order. progress(entry) is called as each comes. A
    task that fails as a whole (its worker lost, say) fails its inputs."""
    from distributed import as_completed
    parts = batches(jobs, batch)
    futures = client.map(_convert.convert_batch, parts, pure=False)
    order = {future.key: i for i, future in enumerate(futures)}
    results: List[List[Dict[str, Any]]] = [[] for _ in parts]
    for future in as_completed(futures):
        part = order[future.key]
        try:
            entries = future.result()
        except Exception as error:  # the task's own failure, not an input's
            entries = [_convert.entry(job["input"], job["output"], "failed",
                                      "%s: the task converting it failed: %s" % (job["input"], error or type(error).__name__))
                       for job in parts[part]]
        results[part] = entries
        for entry in entries:
            if progress:
                progress(entry)
    return [entry for entries in results for entry in entries]


def run(jobs: Sequence[Dict[str, Any]], scheduler: str, batch: int) -> List[Dict[str, Any]]:
    """Converts the jobs over the scheduler's cluster (or a local one)."""
    client, cluster = connect(scheduler)
    try:
        return convert_over(client, jobs, batch, lambda entry: report(PROG, entry))
    finally:
        client.close()
        if cluster is not None:
            cluster.close()


def main(argv: Optional[Sequence[str]] = None) -> int:
    parser = _Parser(prog=PROG, description="Converts pictures over a Dask cluster, as pictconv render -d does.")
    parser.add_argument("inputs", nargs="*", metavar="FILE", help="a picture")
    parser.add_argument("--scheduler", required=True, metavar="ADDRESS",
                        help="the scheduler's address (tcp://HOST:PORT), or local:N for N local workers")
    parser.add_argument("-d", "--dir", required=True, metavar="OUT", help="write each FILE to OUT/<stem>.<ext>")
    parser.add_argument("--manifest", metavar="FILE", help="write one JSON line a FILE to FILE")
    parser.add_argument("--files-from", metavar="FILE", help="read more FILEs from FILE, one a line ('-': stdin)")
    parser.add_argument("--batch", type=_number(1, 1 << 20, int), default=DEFAULT_BATCH, metavar="N",
                        help="inputs a task converts (default %d)" % DEFAULT_BATCH)
    add_render_options(parser)
    args = parser.parse_args(sys.argv[1:] if argv is None else argv)
    if args.scheduler.startswith("local:"):
        count = args.scheduler[len("local:"):]
        if not count.isdigit() or not 1 <= int(count) <= 256:
            parser.error("--scheduler local:N needs a whole number N from 1 to 256")
    inputs = list(args.inputs)
    if args.files_from:
        try:
            inputs += read_list(args.files_from)
        except OSError as error:
            sys.stderr.write("%s: %s: cannot read: %s\n" % (PROG, args.files_from, error.strerror))
            return EXIT_FAILED
    if not inputs:
        parser.error("no FILE given")
    if "-" in inputs:
        parser.error("standard input cannot be sent to the workers; give files")
    try:
        os.makedirs(args.dir, exist_ok=True)
    except OSError as error:
        sys.stderr.write("%s: %s: cannot make the folder: %s\n" % (PROG, args.dir, error.strerror))
        return EXIT_FAILED
    format = args.format or "png"
    jobs, refused = _convert.plan(inputs, None, args.dir, format, job_settings(args))
    for job in jobs:
        job["paths"] = (os.path.abspath(job["input"]), os.path.abspath(job["output"]))
    for entry in refused:
        report(PROG, entry)
    try:
        converted = run(jobs, args.scheduler, args.batch) if jobs else []
    except (OSError, TimeoutError) as error:
        sys.stderr.write("%s: %s: cannot convert over the cluster: %s\n" % (PROG, args.scheduler, error))
        return EXIT_FAILED
    numbered = [(job["number"], e) for job, e in zip(jobs, converted)] + [(e.pop("number"), e) for e in refused]
    entries = [e for _, e in sorted(numbered, key=lambda pair: int(pair[0]))]
    if args.manifest:
        text = "".join(json.dumps(e) + "\n" for e in entries)
        try:
            _output.write(args.manifest, lambda fd: _write_all(fd, text.encode()), force=args.force)
        except OSError as error:
            sys.stderr.write("%s: %s\n" % (PROG, error))
            return EXIT_FAILED
    return EXIT_CONVERTED if all(e["status"] == "ok" for e in entries) else EXIT_FAILED


def _write_all(fd: int, data: bytes) -> None:
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view):]


if __name__ == "__main__":
    sys.exit(main())
