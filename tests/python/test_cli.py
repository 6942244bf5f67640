"""python3 -m pictfilter render|info: pictconv's outputs, messages and exit statuses."""

import json
import os
import subprocess

import pytest

from conftest import PREFIX, run_module


def pictconv_run(pictconv, *args, cwd=None):
    return subprocess.run([str(pictconv), *map(str, args)], capture_output=True, cwd=cwd)


@pytest.mark.parametrize("options", [[], ["--scale", "2"], ["--dpi", "36"], ["--format", "svg"], ["--reference"],
                                     ["--format", "png", "-j", "3"]])
def test_render_writes_what_pictconv_writes(options, pictconv, pictures, tmp_path):
    inputs = [pictures / "a.pict", pictures / "b.pct"]
    ours, theirs = tmp_path / "ours", tmp_path / "theirs"
    done = run_module("pictfilter", "render", *inputs, "-d", ours, *options)
    assert done.returncode == 0, done.stderr
    assert done.stderr == b""
    assert pictconv_run(pictconv, "render", *inputs, "-d", theirs, *options).returncode == 0
    names = sorted(os.listdir(theirs))
    assert sorted(os.listdir(ours)) == names and len(names) == 2
    for name in names:
        assert (ours / name).read_bytes() == (theirs / name).read_bytes()


def test_render_output_format_from_the_name_and_standard_streams(pictures, sample_bytes, tmp_path):
    done = run_module("pictfilter", "render", pictures / "a.pict", "-o", tmp_path / "x.PDF")
    assert done.returncode == 0 and (tmp_path / "x.PDF").read_bytes().startswith(b"%PDF-")
    done = run_module("pictfilter", "render", "-", "-o", "-", input=sample_bytes)
    assert done.returncode == 0 and done.stdout.startswith(b"\x89PNG")
    done = run_module("pictfilter", "render", "-", "-d", tmp_path, input=sample_bytes[PREFIX:])
    assert done.returncode == 0 and (tmp_path / "stdin.png").read_bytes().startswith(b"\x89PNG")


def test_a_failing_input_is_named_and_the_others_still_convert(pictures, tmp_path):
    out = tmp_path / "out"
    missing = pictures / "missing.pict"
    done = run_module("pictfilter", "render", pictures / "notes.txt", pictures / "a.pict", missing, "-d", out)
    assert done.returncode == 1
    lines = done.stderr.decode().splitlines()
    assert lines == ["pictfilter render: %s: not a picture (no QuickDraw version 1 or 2 signature at byte 10, "
                     "522 or 650)" % (pictures / "notes.txt"),
                     "pictfilter render: %s: unreadable (cannot open: No such file or directory)" % missing]
    assert os.listdir(out) == ["a.png"]


@pytest.mark.parametrize("args, message", [
    (["-o", "x.bmp"], "cannot tell the format"),
    (["-o", "x.png", "-d", "y"], "not allowed with argument"),
    (["--scale", "0"], "out of range"),
    (["--scale", "2", "--dpi", "72"], "not allowed with argument"),
    (["--format", "gif"], "invalid choice"),
    (["--checkpoints", "5", "--format", "svg", "-d", "y"], "PNG output only"),
])
def test_usage_errors_exit_2(args, message, pictures, tmp_path):
    done = run_module("pictfilter", "render", pictures / "a.pict", *args, cwd=tmp_path)
    assert done.returncode == 2
    assert message in done.stderr.decode()
    assert os.listdir(tmp_path) == ["in"]


def test_outputs_that_are_inputs_or_shared_are_refused(pictures, tmp_path):
    (pictures / "a.png").write_bytes(b"an input, not to be overwritten")
    done = run_module("pictfilter", "render", pictures / "a.pict", pictures / "a.png", "-d", pictures)
    assert done.returncode == 1
    assert done.stderr.decode().count("is an input; not overwritten") == 2
    assert (pictures / "a.png").read_bytes() == b"an input, not to be overwritten"
    other = tmp_path / "other"
    other.mkdir()
    (other / "a.pict").write_bytes((pictures / "b.pct").read_bytes())
    out = tmp_path / "out"
    done = run_module("pictfilter", "render", pictures / "a.pict", other / "a.pict", "-d", out)
    assert done.returncode == 1
    assert done.stderr.decode() == "pictfilter render: %s: another input already writes %s\n" % (
        other / "a.pict", "%s/a.png" % out)
    assert os.listdir(out) == ["a.png"]


def test_info_matches_pictconv_info(pictconv, pictures):
    files = [pictures / "a.pict", pictures / "b.pct"]
    ours = run_module("pictfilter", "info", "--json", *files)
    theirs = pictconv_run(pictconv, "info", "--json", *files)
    assert ours.returncode == theirs.returncode == 0

    def strip(reports):
        return [{k: v for k, v in r.items() if not k.endswith("econds")} for r in reports]

    assert strip(json.loads(ours.stdout)) == strip(json.loads(theirs.stdout))
    text = run_module("pictfilter", "info", *files).stdout.decode().splitlines()
    expected = pictconv_run(pictconv, "info", *files).stdout.decode().splitlines()
    assert [l for l in text if not l.lstrip().startswith("time ")] == \
        [l for l in expected if not l.lstrip().startswith("time ")]
    failed = run_module("pictfilter", "info", pictures / "notes.txt", pictures / "a.pict")
    assert failed.returncode == 1
    assert failed.stderr.decode().startswith("pictfilter info: %s: not a picture" % (pictures / "notes.txt"))
    assert "frame 0 0 320 240" in failed.stdout.decode()
