"""The package as a Python project: pip installs it into a virtual
environment (built against the source checkout, or against an installed
render library found by pkg-config), python3 -m build makes a wheel, the
metadata knows its version, and its types satisfy mypy --strict, in the
package itself and in a user's module."""

import os
import re
import shutil
import subprocess
import sys
import zipfile

import pytest

from conftest import BUILD, CORPUS, SAMPLE, SOURCE

PYTHON = sys.executable
PROJECT_VERSION = re.search(r"project\(pictfilter VERSION ([0-9.]+)", (SOURCE / "CMakeLists.txt").read_text()).group(1)
JOBS = str(min(6, os.cpu_count() or 1))

USER_MODULE = '''\
import pictfilter

def page_size(path: str) -> tuple[int, int]:
    with pictfilter.open(path) as document:
        image = document.render(dpi=144)
        width, height = image.size
        pixels = document.render(as_array=True)
        assert pixels.shape[2] == 4
        return document.size if width < 0 else (width, height)

def first_bitmap(path: str) -> int:
    for bitmap in pictfilter.open(path).bitmaps():
        return bitmap.number
    return -1

def pillow_defaults() -> None:
    pictfilter.register_opener(reference=True, antialias=False, max_pixels=1 << 20, memory_budget=64 << 20,
                               background="transparent", fonts="generic")
'''

# The same, wrong: what the annotations say must reach the checker.
WRONG_MODULE = '''\
import pictfilter

def width(path: str) -> str:
    return pictfilter.open(path).size[0]

def opened(path: str) -> None:
    pictfilter.open(path, extensions="all")

def pillow_defaults() -> None:
    pictfilter.register_opener(colour="red")
    pictfilter.register_opener(background="grey")
'''


def need(*modules):
    for module in modules:
        found = subprocess.run([PYTHON, "-c", "import " + module], capture_output=True)
        if found.returncode != 0:
            pytest.skip("%s is not installed for %s" % (module, PYTHON))


def checkout_copy(tmp_path):
    """The checkout's files, as a fresh clone with the changes not yet
    committed would have them."""
    files = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"], cwd=SOURCE,
                           capture_output=True, check=True).stdout.split(b"\0")
    copy = tmp_path / "checkout"
    for name in filter(None, files):
        source = SOURCE / os.fsdecode(name)
        if source.is_file():
            target = copy / os.fsdecode(name)
            target.parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(source, target)
    return copy


def venv(path):
    subprocess.run([PYTHON, "-m", "venv", "--system-site-packages", str(path)], check=True, capture_output=True)
    return path / "bin" / "python"


def run(*args, **kwargs):
    done = subprocess.run([str(a) for a in args], capture_output=True, text=True, timeout=900, **kwargs)
    assert done.returncode == 0, "%s\n%s\n%s" % (" ".join(map(str, args)), done.stdout[-3000:], done.stderr[-3000:])
    return done.stdout


def mypy(*args, cwd):
    return subprocess.run([PYTHON, "-m", "mypy", "--strict", "--no-incremental", *map(str, args)], cwd=cwd,
                          capture_output=True, text=True, timeout=600)


USE_IT = ("import importlib.metadata, pathlib, sys, pictfilter\n"
          "from PIL import Image\n"
          "im = Image.open(sys.argv[1]); im.load()\n"
          "files = [str(f) for f in importlib.metadata.files('pictfilter')]\n"
          "print(importlib.metadata.version('pictfilter'), im.size, im.mode,\n"
          "      'pictfilter/py.typed' in files, pictfilter.__file__)\n")


def test_pip_installs_from_the_checkout_into_a_venv_offline_and_builds_a_wheel(tmp_path):
    need("pip", "setuptools", "pybind11", "build", "wheel")
    copy = checkout_copy(tmp_path)
    python = venv(tmp_path / "venv")
    env = dict(os.environ, PICTFILTER_JOBS=JOBS, PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1")
    env.pop("PYTHONPATH", None)
    run(python, "-m", "pip", "install", "--no-build-isolation", "--no-index", "./python", cwd=copy, env=env)
    # Used away from the checkout, and with the checkout gone: the package
    # carries what it needs.
    shutil.rmtree(copy / "python" / "build")
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    out = run(python, "-c", USE_IT, SAMPLE, cwd=elsewhere, env=env).split()
    assert out[:5] == [PROJECT_VERSION, "(320,", "240)", "RGB", "True"]
    assert out[5].startswith(str(tmp_path / "venv"))
    # The QuickTime decoder it carries is found and decodes.
    quicktime = CORPUS / "qt_jpeg.pict"
    if quicktime.is_file():
        warnings = run(python, "-c", "import pictfilter, sys\nd = pictfilter.open(sys.argv[1]); d.render()\n"
                       "print(d.warnings)", quicktime, cwd=elsewhere, env=env)
        assert warnings.strip() == "[]"

    run(PYTHON, "-m", "build", "--wheel", "--no-isolation", "--outdir", tmp_path / "dist", cwd=copy / "python",
        env=env)
    wheels = list((tmp_path / "dist").glob("pictfilter-%s-*.whl" % PROJECT_VERSION))
    assert len(wheels) == 1
    names = zipfile.ZipFile(wheels[0]).namelist()
    for name in ("pictfilter/py.typed", "pictfilter/_core.pyi", "pictfilter/_pillow.py",
                 "pictfilter/_libs/libpictrender.so.0", "pictfilter/_libs/libpictfilter.so.0"):
        assert name in names
    assert any(re.fullmatch(r"pictfilter/_core\.cpython-.*\.so", n) for n in names)


def test_pip_builds_against_an_installed_render_library_through_pkg_config(tmp_path):
    need("pip", "setuptools", "pybind11")
    if not shutil.which("cmake") or not shutil.which("pkg-config"):
        pytest.skip("cmake or pkg-config is not installed")
    prefix = tmp_path / "prefix"
    run("cmake", "--install", BUILD, "--prefix", prefix)
    pcs = list(prefix.glob("lib*/**/pkgconfig/pictfilter-render.pc"))
    assert len(pcs) == 1
    # The package alone, out of the checkout: only pkg-config can lead to the library.
    project = tmp_path / "project"
    shutil.copytree(SOURCE / "python", project, ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__"))
    (project / "PKG-INFO").write_text("Metadata-Version: 2.1\nName: pictfilter\nVersion: %s\n" % PROJECT_VERSION)
    python = venv(tmp_path / "venv")
    env = dict(os.environ, PKG_CONFIG_PATH=str(pcs[0].parent), PIP_DISABLE_PIP_VERSION_CHECK="1")
    env.pop("PYTHONPATH", None)
    run(python, "-m", "pip", "install", "--no-build-isolation", "--no-index", project, cwd=tmp_path, env=env)
    out = run(python, "-c", USE_IT, SAMPLE, cwd=tmp_path, env=env).split()
    assert out[:5] == [PROJECT_VERSION, "(320,", "240)", "RGB", "True"]
    extension = next((tmp_path / "venv").glob("lib/python*/site-packages/pictfilter/_core*.so"))
    assert not (extension.parent / "_libs").exists()
    libraries = run("ldd", extension)
    assert str(prefix) in next(line for line in libraries.splitlines() if "libpictrender" in line)

    # Without pkg-config's file, the build says what it needs.
    env["PKG_CONFIG_PATH"] = str(tmp_path / "nothing")
    failed = subprocess.run([str(python), "-m", "pip", "install", "--no-build-isolation", "--no-index",
                             "--force-reinstall", "--no-deps", str(project)], cwd=tmp_path, env=env,
                            capture_output=True, text=True, timeout=600)
    assert failed.returncode != 0
    assert "pictfilter-render" in failed.stdout + failed.stderr and "libpictrender-dev" in failed.stdout + failed.stderr


def test_the_package_passes_mypy_strict():
    need("mypy")
    package = BUILD / "python" / "pictfilter"
    assert (package / "py.typed").is_file() and (package / "_core.pyi").is_file()
    done = mypy("--config-file", SOURCE / "python" / "pyproject.toml", "-p", "pictfilter", cwd=BUILD / "python")
    assert done.returncode == 0, done.stdout + done.stderr


def test_a_users_module_passes_mypy_strict_against_the_installed_package(tmp_path):
    need("mypy")
    python = venv(tmp_path / "venv")
    site = next((tmp_path / "venv").glob("lib/python*/site-packages"))
    shutil.copytree(BUILD / "python" / "pictfilter", site / "pictfilter", ignore=shutil.ignore_patterns("__pycache__"))
    (tmp_path / "user.py").write_text(USER_MODULE)
    (tmp_path / "wrong.py").write_text(WRONG_MODULE)
    done = mypy("--python-executable", python, "user.py", cwd=tmp_path)
    assert done.returncode == 0, done.stdout + done.stderr
    done = mypy("--python-executable", python, "wrong.py", cwd=tmp_path)
    assert done.returncode == 1
    assert 'Incompatible return value type (got "int", expected "str")' in done.stdout
    assert 'Argument "extensions" to "open" has incompatible type "str"; expected "int"' in done.stdout
    assert 'Unexpected keyword argument "colour" for "register_opener"' in done.stdout
    assert re.search(r'Argument "background" to "register_opener" has incompatible type "Literal\[\'grey\'\]"',
                     done.stdout), done.stdout
