"""The Pillow plugin: Image.open reads pictures lazily, as pictconv paints them."""

import io
import subprocess

import pytest
from PIL import Image, UnidentifiedImageError

import pictfilter
from conftest import PREFIX, corpus_pictures


@pytest.fixture
def renders(monkeypatch):
    """The scale of every page the library paints for Pillow, in order."""
    scales = []
    original = pictfilter.Document._pixels

    def counting(self, *args, **kwargs):
        scales.append(kwargs.get("scale", args[0] if args else None))
        return original(self, *args, **kwargs)

    monkeypatch.setattr(pictfilter.Document, "_pixels", counting)
    return scales


def pictconv_pixels(pictconv, picture, tmp_path):
    """pictconv render's page of a picture as RGBA bytes, or None when it fails."""
    out = tmp_path / (picture.name + ".png")
    done = subprocess.run([str(pictconv), "render", str(picture), "-o", str(out)], capture_output=True)
    if done.returncode != 0:
        return None
    with Image.open(out) as png:
        return png.size, png.convert("RGBA").tobytes()


@pytest.mark.parametrize("picture", corpus_pictures() or [None], ids=lambda p: p.name if p else "corpus-absent")
def test_load_is_pixel_identical_to_pictconv(picture, pictconv, tmp_path):
    if picture is None:
        pytest.skip("the shared corpus is absent")
    expected = pictconv_pixels(pictconv, picture, tmp_path)
    if expected is None:
        # What pictconv cannot paint, the plugin does not pretend to.
        with pytest.raises(OSError):
            Image.open(picture).load()
        return
    with Image.open(picture) as im:
        assert im.format == "PICT"
        im.load()
        # An opaque page is RGB: widened back to RGBA it is pictconv's page,
        # alpha included.
        assert (im.size, im.mode) == (expected[0], "RGB")
        assert im.convert("RGBA").tobytes() == expected[1]
        im.save(tmp_path / "page.jpg")


def test_open_knows_the_size_before_painting(renders, sample_bytes, tmp_path):
    path = tmp_path / "wide.pict"
    path.write_bytes(sample_bytes)
    im = Image.open(path)
    assert (im.format, im.mode, im.size) == ("PICT", "RGB", (320, 240))
    assert im.info["dpi"] == (72.0, 72.0)
    assert renders == []
    im.load()
    im.load()
    assert im.getpixel((0, 0)) == (255, 255, 255)
    assert renders == [1.0]
    assert im.fp is None  # the file Pillow opened is closed once painted


@pytest.mark.parametrize("how", ["path", "file", "bytes"])
def test_pictures_with_and_without_the_file_header_open_alike(how, sample_bytes, tmp_path):
    pages = []
    for data in (sample_bytes, sample_bytes[PREFIX:]):
        path = tmp_path / ("%d.pict" % len(data))
        path.write_bytes(data)
        source = {"path": lambda: str(path), "file": lambda: open(path, "rb"), "bytes": lambda: io.BytesIO(data)}[how]()
        with Image.open(source) as im:
            assert im.format == "PICT"
            pages.append((im.size, im.tobytes()))
    assert pages[0] == pages[1]
    assert pages[0][0] == (320, 240)


def not_pictures(sample_bytes):
    png = io.BytesIO()
    Image.new("RGB", (3, 2)).save(png, "PNG")
    return {
        "text": b"This is not a picture at all.\n" * 40,
        "empty": b"",
        "zeros": bytes(700),
        "header-only": sample_bytes[:PREFIX],
        "png-named-pict": png.getvalue(),
    }


@pytest.mark.parametrize("kind", ["text", "empty", "zeros", "header-only"])
def test_data_that_is_not_a_picture_raises_pillows_error(kind, sample_bytes, tmp_path):
    path = tmp_path / "x.pict"
    path.write_bytes(not_pictures(sample_bytes)[kind])
    with pytest.raises(UnidentifiedImageError, match="cannot identify image file"):
        Image.open(path)
    with pytest.raises(UnidentifiedImageError):
        Image.open(io.BytesIO(path.read_bytes()))


def test_other_formats_keep_their_own_reader_and_pict_is_tried_last(sample_bytes, tmp_path):
    path = tmp_path / "png.pict"
    path.write_bytes(not_pictures(sample_bytes)["png-named-pict"])
    with Image.open(path) as im:
        assert im.format == "PNG"
    pictfilter.register_opener()  # again: still one entry, still the last
    assert Image.ID.count("PICT") == 1
    assert Image.ID[-1] == "PICT"
    assert Image.registered_extensions()[".pict"] == "PICT"


@pytest.mark.parametrize("keep", [PREFIX + 40, PREFIX + 300, 1000])
def test_a_cut_picture_opens_and_paints_as_pictconv_paints_it(keep, pictconv, sample_bytes, tmp_path):
    path = tmp_path / "cut.pict"
    path.write_bytes(sample_bytes[:keep])
    expected = pictconv_pixels(pictconv, path, tmp_path)
    if expected is None:
        with pytest.raises(OSError, match="."):
            Image.open(path).load()
        return
    with Image.open(path) as im:
        im.load()
        assert (im.size, im.convert("RGBA").tobytes()) == expected


def test_thumbnail_paints_a_small_page_and_matches_a_shrunk_full_page(renders, sample_bytes, tmp_path):
    path = tmp_path / "s.pict"
    path.write_bytes(sample_bytes)
    with Image.open(path) as full:
        full.load()
        expected = full.copy()
    expected.thumbnail((80, 80))
    renders.clear()
    with Image.open(path) as im:
        im.thumbnail((80, 80))
        assert im.size == expected.size == (80, 60)
        # draft() had the page painted at twice the thumbnail (Pillow's
        # reducing gap), not at full size.
        assert renders == [pytest.approx(0.5)]
        differences = [abs(a - b) for a, b in zip(im.tobytes(), expected.tobytes())]
        assert sum(differences) / len(differences) < 12


def test_draft_never_paints_above_the_pictures_own_size(sample_bytes, tmp_path):
    path = tmp_path / "s.pict"
    path.write_bytes(sample_bytes)
    with Image.open(path) as im:
        assert im.draft("RGBA", (1000, 1000))[1] == (0, 0, 320, 240)
        assert im.size == (320, 240)
        mode, box = im.draft("RGBA", (32, 10))
        assert im.size == (32, 24) and box == (0, 0, pytest.approx(32), pytest.approx(24))
        im.load()
        assert im.size == (32, 24)
        assert im.draft("RGBA", (8, 8)) is None  # painted: too late


@pytest.mark.parametrize("target", ["PNG", "JPEG", "BMP", "TIFF"])
def test_convert_and_save_round_trip(target, sample_bytes, tmp_path):
    path = tmp_path / "s.pict"
    path.write_bytes(sample_bytes)
    with Image.open(path) as im:
        page = im.convert("RGB")
        out = io.BytesIO()
        page.save(out, target)
    out.seek(0)
    with Image.open(out) as back:
        assert (back.format, back.size) == (target, (320, 240))
        if target != "JPEG":
            assert back.convert("RGB").tobytes() == page.tobytes()
