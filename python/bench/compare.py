#!/usr/bin/env python3
"""Measures the Python package against pictconv, as ratios (not a test):

  - opening MARBLES.PCT for its size alone, through Image.open and through
    pictfilter.open (the median of many opens, in milliseconds);
  - converting N corpus pictures to PNG over a Dask cluster of 4 worker
    processes against `pictconv render -j 4`, both in the same run: the
    conversion itself (the tasks of a client already connected to a
    running cluster), the whole command against that cluster (with the
    interpreter's start and the import of distributed, about 0.7 s), and
    the command starting a cluster of its own (local:4).

Run it with Debian's interpreter from the checkout, after building:

  PYTHONPATH=build/python /usr/bin/python3 python/bench/compare.py [--build build]
      [--corpus ../shared/corpus] [--count 200] [--workers 4] [--rounds 3] [--batch 50]
"""

import argparse
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
SOURCE = HERE.parents[1]


def open_times(picture, count):
    from PIL import Image
    import pictfilter
    pillow, module = [], []
    for _ in range(count):
        t = time.perf_counter()
        with Image.open(picture) as im:
            im.size
        pillow.append(time.perf_counter() - t)
        t = time.perf_counter()
        pictfilter.open(picture).size
        module.append(time.perf_counter() - t)
    return statistics.median(pillow) * 1000, statistics.median(module) * 1000


def inputs(corpus, pictconv, count, folder):
    """COUNT links to the corpus pictures pictconv converts, under distinct names."""
    good = []
    for p in sorted(corpus.iterdir()):
        if p.is_file() and subprocess.run([pictconv, "render", str(p), "-o", os.devnull, "--format", "png"],
                                          capture_output=True).returncode == 0:
            good.append(p)
    links = []
    for i in range(count):
        link = folder / ("%03d-%s" % (i, good[i % len(good)].name))
        link.symlink_to(good[i % len(good)])
        links.append(str(link))
    return links


def timed(command, env=None):
    t = time.perf_counter()
    done = subprocess.run(command, capture_output=True, env=env)
    elapsed = time.perf_counter() - t
    if done.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(command[:4]), done.stderr.decode()[-2000:]))
    return elapsed


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=str(SOURCE / "build"))
    parser.add_argument("--corpus", default=str(SOURCE.parent / "shared" / "corpus"))
    parser.add_argument("--count", type=int, default=200)
    parser.add_argument("--workers", type=int, default=4)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--batch", type=int, default=50)
    parser.add_argument("--opens", type=int, default=200)
    args = parser.parse_args()
    build, corpus = pathlib.Path(args.build).resolve(), pathlib.Path(args.corpus)
    pictconv = str(build / "pictconv")
    sys.path.insert(0, str(build / "python"))
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(filter(None, [str(build / "python"),
                                                                     os.environ.get("PYTHONPATH")])))
    os.environ.update(env)

    pillow_ms, module_ms = open_times(corpus / "MARBLES.PCT", args.opens)
    print("open MARBLES.PCT for its size: Image.open %.3f ms, pictfilter.open %.3f ms (median of %d)"
          % (pillow_ms, module_ms, args.opens))

    import distributed
    work = pathlib.Path(tempfile.mkdtemp(prefix="pf-bench-"))
    try:
        files = inputs(corpus, pictconv, args.count, work)
        cluster = distributed.LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                                           host="127.0.0.1", dashboard_address=None)
        try:
            from pictfilter import _convert
            from pictfilter import distributed as over_dask
            rows = []
            for r in range(args.rounds):
                out = work / "out"
                shutil.rmtree(out, ignore_errors=True)
                native = timed([pictconv, "render", "-j", str(args.workers), "-d", str(out), *files])
                shutil.rmtree(out, ignore_errors=True)
                os.makedirs(out)
                jobs, _ = _convert.plan(files, None, str(out), "png", {})
                client = distributed.Client(cluster.scheduler_address)
                t = time.perf_counter()
                entries = over_dask.convert_over(client, jobs, args.batch)
                tasks = time.perf_counter() - t
                client.close()
                assert all(e["status"] == "ok" for e in entries)
                shutil.rmtree(out, ignore_errors=True)
                dask = timed([sys.executable, "-m", "pictfilter.distributed", "--scheduler",
                              cluster.scheduler_address, "--batch", str(args.batch), "-d", str(out), *files], env)
                shutil.rmtree(out, ignore_errors=True)
                local = timed([sys.executable, "-m", "pictfilter.distributed", "--scheduler",
                               "local:%d" % args.workers, "--batch", str(args.batch), "-d", str(out), *files], env)
                rows.append((native, tasks, dask, local))
                print("round %d: pictconv -j %d %.2f s; the tasks %.2f s, the command against the running cluster "
                      "%.2f s, local:%d %.2f s" % (r + 1, args.workers, native, tasks, dask, args.workers, local))
            native, tasks, dask, local = (statistics.median(c) for c in zip(*rows))
            print("median of %d rounds, %d pictures, batches of %d: pictconv -j %d %.2f s; over Dask with %d workers: "
                  "the tasks %.2f s (throughput %.2fx pictconv's), the command %.2f s (%.2fx), local:%d %.2f s (%.2fx)"
                  % (args.rounds, len(files), args.batch, args.workers, native, args.workers, tasks, native / tasks,
                     dask, native / dask, args.workers, local, native / local))
        finally:
            cluster.close()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
