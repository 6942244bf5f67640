"""python3 -m pictfilter.distributed against a real scheduler and two worker
processes on 127.0.0.1: outputs as pictconv writes them, the manifest and the
exit status."""

import json
import os
import subprocess

import pytest

from conftest import corpus_pictures, run_module

distributed = pytest.importorskip("distributed")


@pytest.fixture(scope="module")
def scheduler():
    """The address of a scheduler with two single-threaded worker processes."""
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                       dashboard_address=None)
    try:
        yield cluster.scheduler_address
    finally:
        cluster.close()


@pytest.fixture
def inputs(tmp_path, pictures, sample_bytes):
    """The folder's files, a picture of the same stem elsewhere, and a few corpus pictures."""
    twin = tmp_path / "twin"
    twin.mkdir()
    (twin / "a.pict").write_bytes(sample_bytes)
    files = [pictures / "a.pict", pictures / "notes.txt", pictures / "b.pct", twin / "a.pict"]
    return files + corpus_pictures()[:6]


def read_manifest(path):
    return [json.loads(line) for line in path.read_text().splitlines()]


def test_conversion_over_the_cluster_writes_pictconvs_outputs_and_a_manifest(scheduler, inputs, pictconv,
                                                                              tmp_path):
    out, theirs, manifest = tmp_path / "out", tmp_path / "theirs", tmp_path / "manifest.jsonl"
    done = run_module("pictfilter.distributed", "--scheduler", scheduler, "-d", out, "--manifest", manifest,
                      "--batch", "2", *inputs)
    reference = subprocess.run([str(pictconv), "render", *map(str, inputs), "-d", str(theirs)], capture_output=True)
    # Some input fails in both, and the rest is written the same.
    assert done.returncode == reference.returncode == 1
    assert sorted(os.listdir(out)) == sorted(os.listdir(theirs))
    for name in os.listdir(theirs):
        assert (out / name).read_bytes() == (theirs / name).read_bytes(), name
    entries = read_manifest(manifest)
    assert [e["input"] for e in entries] == [str(p) for p in inputs]
    by_input = {e["input"]: e for e in entries[:4]}
    a, notes, b, twin = (by_input[str(p)] for p in inputs[:4])
    assert (a["status"], a["output"], a["width"], a["height"], a["error"]) == ("ok", "%s/a.png" % out, 320, 240, None)
    assert (b["status"], b["width"], b["height"]) == ("ok", 320, 240)
    assert notes["status"] == "failed" and notes["error"].startswith("%s: not a picture" % inputs[1])
    assert twin["status"] == "skipped" and "another input already writes" in twin["error"]
    for e in entries:
        assert set(e) == {"input", "output", "status", "error", "width", "height", "seconds", "warnings"}
        assert e["seconds"] >= 0 and isinstance(e["warnings"], list)
        if e["status"] == "ok":
            assert os.path.exists(e["output"])
    stderr = done.stderr.decode()
    assert "pictfilter.distributed: %s: not a picture" % inputs[1] in stderr


def test_files_from_a_list_and_an_all_good_run_exit_0(scheduler, inputs, tmp_path):
    good = [p for p in inputs if p.suffix != ".txt" and p.parent.name != "twin" and p.name != "README.md"]
    listing = tmp_path / "list.txt"
    listing.write_text("".join("%s\n" % p for p in good[1:]) + "\n")
    out, manifest = tmp_path / "out", tmp_path / "m.jsonl"
    done = run_module("pictfilter.distributed", "--scheduler", scheduler, "-d", out, "--manifest", manifest,
                      "--files-from", listing, "--format", "svg", good[0])
    assert done.returncode == 0, done.stderr
    entries = read_manifest(manifest)
    assert [e["input"] for e in entries] == [str(p) for p in good]
    assert all(e["status"] == "ok" for e in entries)
    assert sorted(os.listdir(out)) == sorted(p.stem + ".svg" for p in good)


def test_a_local_cluster_of_its_own(sample_bytes, tmp_path):
    picture = tmp_path / "p.pict"
    picture.write_bytes(sample_bytes)
    out = tmp_path / "out"
    done = run_module("pictfilter.distributed", "--scheduler", "local:2", "-d", out, picture)
    assert done.returncode == 0, done.stderr
    assert (out / "p.png").read_bytes().startswith(b"\x89PNG")


@pytest.mark.parametrize("args", [
    ["--scheduler", "local:2", "x.pict"],                  # no -d
    ["-d", "out", "x.pict"],                               # no --scheduler
    ["--scheduler", "local:zero", "-d", "out", "x.pict"],
    ["--scheduler", "local:2", "-d", "out"],               # no FILE
    ["--scheduler", "local:2", "-d", "out", "-"],
])
def test_usage_errors_exit_2_before_any_cluster(args, tmp_path):
    done = run_module("pictfilter.distributed", *args, cwd=tmp_path)
    assert done.returncode == 2
    assert os.listdir(tmp_path) == []


def test_a_task_that_fails_as_a_whole_fails_its_inputs_only(scheduler, pictures, tmp_path):
    from pictfilter import _convert
    from pictfilter import distributed as over_dask
    out = tmp_path / "out"
    out.mkdir()
    jobs, _ = _convert.plan([str(pictures / "a.pict"), str(pictures / "b.pct")], None, str(out), "png", {})
    del jobs[1]["format"]  # a job its task cannot even start on
    with distributed.Client(scheduler) as client:
        entries = over_dask.convert_over(client, jobs, 1)
    assert [e["status"] for e in entries] == ["ok", "failed"]
    assert entries[1]["error"].startswith("%s: the task converting it failed" % (pictures / "b.pct"))
    assert os.listdir(out) == ["a.png"]
