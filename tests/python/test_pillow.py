"""The Pillow plugin: Image.open reads pictures lazily, as pictconv paints them."""

import io
import subprocess

import pytest
from PIL import Image, ImageFile, UnidentifiedImageError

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


@pytest.fixture
def opener():
    """register_opener with options for one test; the defaults again after it."""
    yield pictfilter.register_opener
    pictfilter.register_opener()


@pytest.mark.parametrize("options, open_options", [
    ({"reference": True}, {"extensions": 0}),
    ({"extensions": pictfilter.EXT_REGIONS}, {"extensions": pictfilter.EXT_REGIONS}),
    ({"antialias": False}, {"antialias": False}),
    ({"fonts": "generic"}, {"fonts": "generic"}),
], ids=["reference", "one-extension", "no-antialias", "generic-fonts"])
def test_register_opener_options_reach_every_open(options, open_options, opener, sample_bytes, tmp_path):
    path = tmp_path / "s.pict"
    path.write_bytes(sample_bytes)
    opener(**options)
    with Image.open(path) as im:
        page = im.convert("RGBA").tobytes()
    assert page == pictfilter.open(path, **open_options).render().tobytes()
    opener()
    with Image.open(path) as im:
        assert im.convert("RGBA").tobytes() == pictfilter.open(path).render().tobytes()


def test_register_opener_limits_and_background(opener, sample_bytes, tmp_path):
    path = tmp_path / "s.pict"
    path.write_bytes(sample_bytes)
    opener(background="transparent")
    with Image.open(path) as im:
        assert im.mode == "RGBA"
        im.load()
        assert im.getpixel((0, 0))[3] == 0  # nothing drawn there
        assert im.getextrema()[3] == (0, 255)
    # A page of 320 x 240 needs more than a 1 MB budget.
    opener(memory_budget=1 << 20)
    with Image.open(path) as im:
        with pytest.raises(pictfilter.Error, match="."):
            im.load()
    # The sample's 16 x 16 bitmaps are beyond a limit of 100 pixels.
    opener(max_pixels=100)
    with Image.open(path) as im:
        im.load()
        assert any("100" in w or "limit" in w or "large" in w for w in im.info["pict_warnings"]), im.info
    for bad in ({"reference": True, "extensions": 1}, {"background": "grey"}, {"max_pixels": 0}):
        with pytest.raises(ValueError):
            opener(**bad)
    with pytest.raises(TypeError):
        opener(colour="red")


def test_load_at_a_dpi_or_a_scale_paints_again_and_the_size_follows(renders, sample_bytes, tmp_path):
    path = tmp_path / "s.pict"
    path.write_bytes(sample_bytes)
    with Image.open(path) as im:
        im.load()
        base = im.copy()
        im.load(dpi=144)
        assert im.size == (640, 480) and im.info["dpi"] == (144, 144)
        doubled = im.copy()
        im.load()  # painted already: the same page again
        assert im.size == (640, 480)
        im.load(scale=2)
        assert im.size == (640, 480) and im.info["dpi"] == (144, 144)
        assert im.tobytes() == doubled.tobytes()
        im.load(scale=0.5)
        assert im.size == (160, 120)
        with pytest.raises(ValueError):
            im.load(dpi=72, scale=1)
    # Painted at scale 1, at dpi 144, at scale 2 and 0.5; the plain load() in
    # between painted nothing.
    assert renders == [1.0, None, 2.0, 0.5]
    # The doubled page, averaged back down, is the page at scale 1.
    shrunk = doubled.resize(base.size, Image.BOX)
    differences = [abs(a - b) for a, b in zip(shrunk.tobytes(), base.tobytes())]
    assert sum(differences) / len(differences) < 6


def test_the_decompression_bomb_check_applies_to_the_page_painted(tmp_path):
    from pictbuild import Picture
    path = tmp_path / "huge.pict"
    path.write_bytes(Picture(30000, 30000).rect(0, 0, 30000, 30000, (200, 30, 40)).bytes())
    assert 30000 * 30000 > 2 * Image.MAX_IMAGE_PIXELS
    with Image.open(path) as im:
        assert im.size == (30000, 30000)
        im.thumbnail((256, 256))
        assert im.size == (256, 256)
        assert im.getpixel((128, 128)) == (200, 30, 40)
    with Image.open(path) as im:
        with pytest.raises(Image.DecompressionBombError):
            im.load()
        # Asked for a size within the limit, it paints.
        im.load(dpi=72 / 100)
        assert im.size == (300, 300)


def test_a_truncated_picture_raises_unless_truncated_images_are_allowed(monkeypatch, tmp_path):
    from pictbuild import Picture

    def pixel(x, y):
        return (x * 4, y * 4, 255 - x * 2)

    whole = Picture(64, 64).bitmap(0, 0, 64, 64, pixel).bytes()
    path = tmp_path / "cut.pict"
    path.write_bytes(whole[:len(whole) // 2])
    with Image.open(path) as im:
        assert im.size == (64, 64)
        with pytest.raises(OSError, match="image file is truncated"):
            im.load()
    monkeypatch.setattr(ImageFile, "LOAD_TRUNCATED_IMAGES", True)
    with Image.open(path) as im:
        im.load()
        assert im.size == (64, 64)
        drawn = [y for y in range(64) if all(im.getpixel((x, y)) == pixel(x, y) for x in range(64))]
        white = [y for y in range(64) if all(im.getpixel((x, y)) == (255, 255, 255) for x in range(64))]
    # The rows the data holds (about half) are drawn, the rest left white.
    assert drawn == list(range(len(drawn))) and len(drawn) >= 26
    assert white == list(range(len(drawn) + 1, 64)) or white == list(range(len(drawn), 64))
    # The package's own render says so too, with the same page.
    with pytest.raises(pictfilter.Error) as raised:
        pictfilter.open(path).render()
    assert raised.value.status == pictfilter.STATUS_PARTIAL
    assert raised.value.page.convert("RGB").tobytes() == im.tobytes()
