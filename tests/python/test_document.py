"""pictfilter.open and its documents: header, report, renders, writers, embedded
images, traces and errors, checked against pictconv."""

import io
import json
import os
import re
import struct
import subprocess
import sys
import threading
import time

import numpy
import pytest
from PIL import Image

import pictfilter
from conftest import CORPUS, PREFIX

# Timings differ from run to run; everything else must agree.
TIMING = ("seconds", "pictureSeconds")


def run_pictconv(pictconv, *args):
    done = subprocess.run([str(pictconv), *map(str, args)], capture_output=True)
    assert done.returncode == 0, done.stderr.decode()
    return done.stdout


def media_box(pdf):
    return re.search(rb"/MediaBox \[[^\]]*\]", pdf).group(0)


def without_timing(report):
    return {k: v for k, v in report.items() if k not in TIMING}


@pytest.fixture
def sample(tmp_path, sample_bytes):
    path = tmp_path / "sample.pict"
    path.write_bytes(sample_bytes)
    return path


@pytest.mark.parametrize("how", ["path", "pathlib", "bytes", "bytearray", "file", "stream"])
def test_open_reads_the_header_from_every_kind_of_source(how, sample, sample_bytes):
    source = {"path": lambda: str(sample), "pathlib": lambda: sample, "bytes": lambda: sample_bytes,
              "bytearray": lambda: bytearray(sample_bytes), "file": lambda: open(sample, "rb"),
              "stream": lambda: io.BytesIO(sample_bytes)}[how]()
    doc = pictfilter.open(source)
    assert (doc.file_id, doc.version) == (1506, 2)
    assert doc.frame == (0, 0, 320, 240)
    assert doc.resolution == (72.0, 72.0)
    assert doc.size == (320, 240)
    assert doc.render().size == (320, 240)


def test_info_is_what_pictconv_info_json_says(pictconv, sample):
    expected = json.loads(run_pictconv(pictconv, "info", "--json", sample))[0]
    got = pictfilter.open(sample).info()
    assert without_timing(got) == without_timing(expected)
    assert got["embedded"] and got["frame"] == {"left": 0, "top": 0, "right": 320, "bottom": 240}


@pytest.mark.parametrize("options, size", [
    ({}, (320, 240)),
    ({"scale": 2}, (640, 480)),
    ({"scale": 0.25}, (80, 60)),
    ({"dpi": 36}, (160, 120)),
    ({"width": 100}, (100, 75)),
    ({"height": 60}, (80, 60)),
    ({"width": 100, "height": 30}, (40, 30)),
])
def test_render_sizes_follow_scale_dpi_and_fit(options, size, sample):
    doc = pictfilter.open(sample)
    assert doc.page_size(**options) == size
    page = doc.render(**options)
    assert (page.mode, page.size) == ("RGBA", size)


def test_render_is_pictconvs_page_as_image_and_as_array(pictconv, sample, tmp_path):
    run_pictconv(pictconv, "render", sample, "-o", tmp_path / "p.png", "--scale", "1.5")
    with Image.open(tmp_path / "p.png") as png:
        expected = png.convert("RGBA").tobytes()
    doc = pictfilter.open(sample)
    assert doc.render(scale=1.5).tobytes() == expected
    array = doc.render(scale=1.5, as_array=True)
    assert (array.shape, array.dtype) == ((360, 480, 4), numpy.uint8)
    assert array.tobytes() == expected
    array[0, 0] = 7  # the caller's own copy
    assert doc.render(scale=1.5, as_array=True)[0, 0].tolist() == list(expected[:4])


def test_transparent_background_leaves_the_undrawn_page_clear(sample):
    doc = pictfilter.open(sample)
    white = doc.render(as_array=True)
    clear = doc.render(background="transparent", as_array=True)
    assert (white[..., 3] == 255).all()
    assert (clear[..., 3] == 0).any() and (clear[..., 3] == 255).any()
    drawn = clear[..., 3] == 255
    assert (clear[drawn] == white[drawn]).all()


def test_extensions_choose_the_drawing_per_render(pictconv, tmp_path):
    # A picture whose extended drawing differs from the reference one.
    for picture in sorted(CORPUS.glob("*")) if CORPUS.is_dir() else []:
        reference = run_pictconv(pictconv, "render", picture, "-o", "-", "--reference")
        extended = run_pictconv(pictconv, "render", picture, "-o", "-")
        if reference != extended:
            break
    else:
        pytest.skip("no corpus picture draws differently with the extensions (or the corpus is absent)")
    doc = pictfilter.open(picture)
    assert doc.render_bytes("png") == extended
    assert doc.render_bytes("png", extensions=0) == reference
    assert pictfilter.open(picture, extensions=0).render_bytes("png") == reference


@pytest.mark.parametrize("format", ["png", "svg", "pdf"])
def test_save_writes_the_library_formats(format, pictconv, sample, tmp_path):
    expected = run_pictconv(pictconv, "render", sample, "-o", "-", "--format", format, "--dpi", "144")
    doc = pictfilter.open(sample)
    out = tmp_path / ("out." + format)
    doc.save(out, dpi=144)
    written = out.read_bytes()
    assert doc.render_bytes(format, dpi=144)[:8] == written[:8]
    if format == "pdf":  # the creation date differs
        assert written.startswith(b"%PDF-") and media_box(written) == media_box(expected)
    else:
        assert written == expected
    assert sorted(os.listdir(tmp_path)) == sorted(["out." + format, "sample.pict"])


def test_save_keeps_read_only_files_and_leaves_nothing_when_it_fails(sample, tmp_path):
    doc = pictfilter.open(sample)
    kept = tmp_path / "kept.png"
    kept.write_bytes(b"old")
    kept.chmod(0o444)
    with pytest.raises(pictfilter.OutputError, match="read-only"):
        doc.save(kept)
    assert kept.read_bytes() == b"old"
    doc.save(kept, force=True)
    assert kept.read_bytes().startswith(b"\x89PNG")
    with pytest.raises(ValueError, match="format"):
        doc.save(tmp_path / "x.gif")
    with pytest.raises(OSError):
        doc.save(tmp_path / "missing" / "x.png")
    with pytest.raises(pictfilter.Error, match="write failed"):
        doc.save("/dev/full", format="png")
    assert sorted(os.listdir(tmp_path)) == ["kept.png", "sample.pict"]


def test_bitmaps_are_the_embedded_images_info_reports(sample):
    doc = pictfilter.open(sample)
    reported = doc.info()["embedded"]
    bitmaps = list(doc.bitmaps())
    assert len(bitmaps) == len(reported) == 2
    for bitmap, entry in zip(bitmaps, reported):
        assert bitmap.error is None
        assert (bitmap.index, bitmap.kind) == (entry["index"], entry["class"])
        assert bitmap.image.size == (entry["width"], entry["height"])
        assert bitmap.place[2:] == (16, 16)
    arrays = list(doc.bitmaps(as_array=True))
    assert [a.image.tobytes() for a in arrays] == [b.image.convert("RGBA").tobytes() for b in bitmaps]
    assert len({b.image.tobytes() for b in bitmaps}) == 2


@pytest.mark.parametrize("kwargs, flags", [
    ({}, []),
    ({"rows": False}, ["--no-rows"]),
    ({"extended": True}, ["--extended"]),
])
def test_trace_is_pictconvs_json_trace(kwargs, flags, pictconv, sample):
    expected = [json.loads(line) for line in run_pictconv(pictconv, "trace", sample, "--json", *flags).splitlines()]
    got = list(pictfilter.open(sample).trace(**kwargs))
    assert got == expected
    assert any(call["routine"] == "SoDrawObject" for call in got)


@pytest.mark.parametrize("source, error, status, text", [
    ("/nonexistent/x.pict", pictfilter.Error, 2, "/nonexistent/x.pict"),
    (b"not a picture" * 100, pictfilter.NotPictureError, 3, "not a picture"),
    (b"", pictfilter.NotPictureError, 3, "not a picture"),
])
def test_open_failures_raise_with_the_message(source, error, status, text):
    with pytest.raises(error, match=text) as failure:
        pictfilter.open(source)
    assert failure.value.status == status
    assert isinstance(failure.value, OSError)


def test_wrong_arguments_are_refused_before_any_work(sample):
    doc = pictfilter.open(sample)
    for kwargs in ({"scale": 1, "dpi": 72}, {"scale": 0}, {"scale": 65}, {"dpi": -1}, {"width": 0},
                   {"background": "red"}):
        with pytest.raises(ValueError):
            doc.render(**kwargs)
    with pytest.raises(ValueError):
        pictfilter.open(sample, fonts="fancy")
    with pytest.raises(ValueError):
        pictfilter.open(sample, max_pixels=0)
    with pytest.raises(TypeError):
        pictfilter.open(42)
    doc.close()
    with pytest.raises(ValueError, match="closed"):
        doc.render()


def test_the_gil_is_released_while_painting():
    marbles = CORPUS / "MARBLES.PCT"
    if not marbles.exists():
        pytest.skip("the shared corpus is absent")
    doc = pictfilter.open(marbles)
    started, finished = threading.Event(), threading.Event()
    ran = []

    def paint():
        started.set()
        doc.render(scale=3)
        finished.set()

    switch = sys.getswitchinterval()
    # With a long switch interval the painting thread keeps the GIL unless
    # the library call lets it go; only then can this thread count.
    sys.setswitchinterval(2.0)
    try:
        worker = threading.Thread(target=paint)
        worker.start()
        started.wait()
        while not finished.is_set():
            ran.append(1)
            time.sleep(0.0005)
        worker.join()
    finally:
        sys.setswitchinterval(switch)
    assert len(ran) > 1


def test_threads_render_documents_at_once_with_the_same_result(sample):
    doc = pictfilter.open(sample)
    expected = doc.render(scale=2).tobytes()
    results = []

    def paint(d):
        results.append(d.render(scale=2).tobytes())

    threads = [threading.Thread(target=paint, args=(d,)) for d in [doc, doc] + [pictfilter.open(sample)] * 2]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == [expected] * 4


def test_a_long_trace_streams_and_stops_when_left(pictconv, sample_bytes, tmp_path):
    # The sample's header, then thousands of lines.
    header_end = PREFIX + 10 + 4 + 2 + 24
    lines = b"".join(b"\x00\x20" + struct.pack(">hhhh", i % 240, 0, 239 - i % 240, 319) for i in range(20000))
    picture = tmp_path / "lines.pict"
    picture.write_bytes(sample_bytes[:header_end] + lines + b"\x00\xff")
    expected = run_pictconv(pictconv, "trace", picture, "--json").splitlines()
    assert len(expected) > 20000 and len(b"\n".join(expected)) > 1 << 20  # many chunks
    doc = pictfilter.open(picture)
    calls = doc.trace()
    assert [next(calls) for _ in range(3)] == [json.loads(line) for line in expected[:3]]
    calls.close()  # left early: the reading thread stops, and the document is free again
    assert not [t for t in threading.enumerate() if t.name == "pictfilter trace"]
    # The reader stops a few chunks ahead of a consumer that leaves, rather
    # than reading on to the end.
    delivered = []

    class Counting:
        def trace(self, flags, sink):
            return doc._reader(0).trace(flags, lambda chunk: delivered.append(chunk) is None and sink(chunk))

    calls = pictfilter._document._trace_calls(Counting(), pictfilter._core.TRACE_JSON)
    next(calls)
    calls.close()
    assert 1 <= len(delivered) <= 8 < len(b"\n".join(expected)) // (1 << 16)
    assert list(doc.trace()) == [json.loads(line) for line in expected]
    assert doc.render().size == doc.size


def test_a_view_with_strides_opens_the_bytes_it_shows(sample_bytes):
    data = sample_bytes
    # Reversed twice is the picture again; every other byte of a doubled
    # copy is too; the underlying buffer's order is never read as it lies.
    doubled = bytes(b for byte in data for b in (byte, 0xEE))
    for view in (memoryview(data[::-1])[::-1], memoryview(doubled)[::2]):
        with pictfilter.open(view) as picture:
            assert picture.size == pictfilter.open(data).size
    with pytest.raises(pictfilter.NotPictureError):
        pictfilter.open(memoryview(data)[::-1])


def test_a_path_holding_a_nul_is_refused(tmp_path, sample_bytes):
    target = tmp_path / "x.pict"
    target.write_bytes(sample_bytes)
    with pytest.raises(ValueError):
        pictfilter.open(str(target) + "\0.txt")


@pytest.mark.parametrize("name", ["ok.pict", "not a picture.pict", "unreadable.pict", "out of memory.pict"])
def test_a_failure_raises_the_same_error_under_any_name(sample_bytes, name):
    with pictfilter.open(sample_bytes, name=name, memory_budget=1 << 20) as picture:
        with pytest.raises(pictfilter.Error) as raised:
            picture.render()
    assert not isinstance(raised.value, pictfilter.NotPictureError)
    assert "memory budget" in str(raised.value)
    with pytest.raises(pictfilter.NotPictureError):
        pictfilter.open(b"x" * 700, name=name)
