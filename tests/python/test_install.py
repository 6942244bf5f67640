"""cmake --install puts the package where the interpreter looks, and it works
there on its own."""

import shutil
import subprocess
import sys

import pytest

from conftest import BUILD, SAMPLE


def test_staged_install_imports_and_renders_on_its_own(tmp_path):
    if not shutil.which("cmake"):
        pytest.skip("cmake is not installed")
    prefix = subprocess.run(["cmake", "-L", "-N", str(BUILD)], capture_output=True, text=True).stdout
    prefix = next(line.split("=", 1)[1] for line in prefix.splitlines() if line.startswith("CMAKE_INSTALL_PREFIX:"))
    stage = tmp_path / "stage"
    done = subprocess.run(["cmake", "--install", str(BUILD)], capture_output=True, text=True,
                          env={"DESTDIR": str(stage), "PATH": "/usr/bin:/bin"})
    assert done.returncode == 0, done.stderr
    packages = list(stage.glob("**/pictfilter/__init__.py"))
    assert len(packages) == 1
    site = packages[0].parent.parent
    installed = "/" + str(site.relative_to(stage))
    assert installed.startswith(prefix.rstrip("/") + "/")
    # Installed unstaged, the folder is one the interpreter searches.
    search = subprocess.run([sys.executable, "-c", "import sys; print('\\n'.join(sys.path))"],
                            capture_output=True, text=True, env={}).stdout.split("\n")
    if prefix in ("/usr", "/usr/local"):
        assert installed in search
    script = ("import pictfilter, sys\n"
              "from PIL import Image\n"
              "assert pictfilter.__file__.startswith(sys.argv[1]), pictfilter.__file__\n"
              "im = Image.open(sys.argv[2]); im.load()\n"
              "print(im.size, pictfilter.open(sys.argv[2]).render_bytes('png')[:4])\n")
    moved = subprocess.run([sys.executable, "-c", script, str(site), str(SAMPLE)], capture_output=True, text=True,
                           env={"PYTHONPATH": str(site)}, cwd=tmp_path)
    assert moved.returncode == 0, moved.stderr
    assert moved.stdout.strip() == "(320, 240) b'\\x89PNG'"
    libraries = subprocess.run(["ldd", str(next(site.glob("pictfilter/_core*.so")))], capture_output=True,
                               text=True).stdout
    # The extension's runpath leads to the staged render library, not the build folder's.
    assert str(stage) in next(line for line in libraries.splitlines() if "libpictrender" in line)
