"""Runs the tests against the package assembled in the build folder.

PF_BUILD_DIR names the build folder (default: build/ in the checkout);
PF_CORPUS_DIR the shared corpus (default: ../shared/corpus beside it).
"""

import os
import pathlib
import subprocess
import sys

import pytest

SOURCE = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("PF_BUILD_DIR", SOURCE / "build")).resolve()
CORPUS = pathlib.Path(os.environ.get("PF_CORPUS_DIR", SOURCE.parent / "shared" / "corpus"))
SAMPLE = SOURCE / "samples" / "sample.pict"
PREFIX = 512

sys.path.insert(0, str(BUILD / "python"))
# Worker processes the tests start import the package from there too.
os.environ["PYTHONPATH"] = os.pathsep.join(filter(None, [str(BUILD / "python"), os.environ.get("PYTHONPATH")]))


@pytest.fixture(scope="session")
def pictconv():
    path = BUILD / "pictconv"
    if not path.exists():
        pytest.skip("pictconv is not built in %s" % BUILD)
    return path


def corpus_pictures():
    """The corpus's pictures, or an empty list when the corpus is absent."""
    if not CORPUS.is_dir():
        return []
    return sorted(p for p in CORPUS.iterdir() if p.is_file())


@pytest.fixture(scope="session")
def corpus():
    pictures = corpus_pictures()
    if not pictures:
        pytest.skip("the shared corpus is absent (%s)" % CORPUS)
    return pictures


@pytest.fixture(scope="session")
def sample_bytes():
    """The bundled sample picture, behind its 512-byte file header."""
    return SAMPLE.read_bytes()


@pytest.fixture
def bare_sample(tmp_path, sample_bytes):
    """The sample with its 512-byte file header cut off."""
    path = tmp_path / "bare.pict"
    path.write_bytes(sample_bytes[PREFIX:])
    return path


@pytest.fixture
def pictures(tmp_path, sample_bytes):
    """A folder of a picture with the file header (a.pict), one without it
    (b.pct) and a file that is no picture (notes.txt)."""
    folder = tmp_path / "in"
    folder.mkdir()
    (folder / "a.pict").write_bytes(sample_bytes)
    (folder / "b.pct").write_bytes(sample_bytes[PREFIX:])
    (folder / "notes.txt").write_bytes(b"no picture here\n" * 50)
    return folder


def run_module(*args, cwd=None, input=None):
    """Runs python3 -m ARGS with this interpreter; the completed process."""
    return subprocess.run([sys.executable, "-m", *map(str, args)], cwd=cwd, input=input,
                          capture_output=True, timeout=600)
