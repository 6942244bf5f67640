"""Builds the extension pictfilter._core over the render library's C interface.

Where the library comes from (PICTFILTER_RENDER):
  tree        the source checkout this folder lies in: the filter and the
              render library are built with CMake in the build folder and
              carried inside the package (pictfilter/_libs), so the package
              works on its own;
  pkg-config  an installed render library (Debian: libpictrender-dev),
              found as pkg-config's pictfilter-render;
  auto        (the default) the tree when this folder is in a source
              checkout, else pkg-config.
An extension built through pkg-config finds a library outside the system's
own folders by its runpath (PICTFILTER_RPATH=0 leaves it out, as a
distribution's package of a staged install wants).
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

from pybind11.setup_helpers import Pybind11Extension
from setuptools import setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
TREE = HERE.parent
LIBS = "_libs"
# The tree's shared libraries the extension needs at run time, by soname,
# and the QuickTime decoder module, which the host library finds beside them.
RUNTIME_COMPONENTS = ("Runtime", "RenderRuntime", "QuickTime")


def fail(message):
    sys.exit("pictfilter: %s" % message)


def is_checkout():
    return (TREE / "CMakeLists.txt").is_file() and (TREE / "include" / "pictfilter" / "pictrender.h").is_file()


def pkg_config(*args):
    tool = os.environ.get("PKG_CONFIG", "pkg-config")
    try:
        done = subprocess.run([tool, *args, "pictfilter-render"], capture_output=True, text=True)
    except FileNotFoundError:
        fail("%s is not installed (Debian: pkg-config)" % tool)
    if done.returncode != 0:
        fail("pkg-config finds no pictfilter-render (Debian: libpictrender-dev), and this folder is not in a "
             "source checkout to build it from: %s" % done.stderr.strip())
    return done.stdout.strip()


def source():
    choice = os.environ.get("PICTFILTER_RENDER", "auto")
    if choice not in ("auto", "tree", "pkg-config"):
        fail("PICTFILTER_RENDER must be auto, tree or pkg-config, not %r" % choice)
    if choice == "auto":
        choice = "tree" if is_checkout() else "pkg-config"
    if choice == "tree" and not is_checkout():
        fail("PICTFILTER_RENDER=tree, but %s is no source checkout of pictfilter" % TREE)
    return choice


def version():
    """The project's version: the checkout's, else the installed library's."""
    if is_checkout():
        found = re.search(r"project\(pictfilter VERSION ([0-9][0-9.]*)", (TREE / "CMakeLists.txt").read_text())
        if found:
            return found.group(1)
    pkg_info = HERE / "PKG-INFO"
    if pkg_info.is_file():
        found = re.search(r"^Version: (\S+)", pkg_info.read_text(), re.M)
        if found:
            return found.group(1)
    return pkg_config("--modversion")


SYSTEM_LIBRARY_DIRS = {"/lib", "/usr/lib", "/lib64", "/usr/lib64"}


def system_library_dir(path):
    path = os.path.normpath(path)
    return path in SYSTEM_LIBRARY_DIRS or os.path.dirname(path) in SYSTEM_LIBRARY_DIRS and "-linux-" in path


class BuildExt(build_ext):
    def run(self):
        if source() == "tree":
            self.against_tree()
        else:
            self.against_installed()
        super().run()
        # The link made for linking is not carried.
        link = Path(self.build_lib) / "pictfilter" / LIBS / "libpictrender.so"
        if link.is_symlink():
            link.unlink()

    def against_installed(self):
        for ext in self.extensions:
            for flag in shlex.split(pkg_config("--cflags")):
                if flag.startswith("-I"):
                    ext.include_dirs.append(flag[2:])
                else:
                    ext.extra_compile_args.append(flag)
            for flag in shlex.split(pkg_config("--libs")):
                if flag.startswith("-L"):
                    ext.library_dirs.append(flag[2:])
                elif flag.startswith("-l"):
                    ext.libraries.append(flag[2:])
                else:
                    ext.extra_link_args.append(flag)
            libdir = pkg_config("--variable=libdir")
            if os.environ.get("PICTFILTER_RPATH", "1") != "0" and libdir and not system_library_dir(libdir):
                ext.runtime_library_dirs.append(os.path.realpath(libdir))

    def against_tree(self):
        cmake = shutil.which("cmake")
        if not cmake:
            fail("building from the source checkout needs cmake (Debian: cmake)")
        build = Path(self.build_temp).resolve() / "tree"
        stage = build / "stage"
        configure = [cmake, "-S", str(TREE), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                     "-DCMAKE_INSTALL_PREFIX=/usr", "-DCMAKE_INSTALL_LIBDIR=lib", "-DBUILD_TESTING=OFF",
                     "-DPF_BENCH=OFF", "-DPF_PYTHON=OFF", "-DPF_PIXBUF=OFF", "-DPF_QT=OFF"]
        if shutil.which("ninja") and not (build / "CMakeCache.txt").exists():
            configure += ["-G", "Ninja"]
        jobs = str(self.parallel or os.environ.get("PICTFILTER_JOBS") or os.cpu_count() or 1)
        self.spawn(configure)
        self.spawn([cmake, "--build", str(build), "-j", jobs, "--target", "pictrender"])
        shutil.rmtree(stage, ignore_errors=True)
        for component in RUNTIME_COMPONENTS:
            done = subprocess.run([cmake, "--install", str(build), "--component", component],
                                  env=dict(os.environ, DESTDIR=str(stage)), capture_output=True, text=True)
            if done.returncode != 0:
                fail("cmake --install --component %s failed: %s" % (component, done.stderr.strip()))
        libdir = stage / "usr" / "lib"
        # The libraries by their sonames (what the loader asks for), and the
        # modules in their own folder, inside the package.
        target = Path(self.build_lib) / "pictfilter" / LIBS
        shutil.rmtree(target, ignore_errors=True)
        target.mkdir(parents=True)
        for path in sorted(libdir.rglob("*.so*")):
            relative = path.relative_to(libdir)
            if path.is_symlink() and path.name.endswith(".so"):
                continue  # the link for linking
            if not path.is_symlink() and re.search(r"\.so\.\d+\.\d+", path.name):
                continue  # reached through its soname link
            (target / relative).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(path.resolve(), target / relative)
        if not (target / "libpictrender.so.0").is_file():
            fail("the tree's build made no libpictrender.so.0 (in %s)" % libdir)
        # The extension links that copy and finds it beside itself.
        (target / "libpictrender.so").symlink_to("libpictrender.so.0")
        for ext in self.extensions:
            ext.include_dirs.append(str(TREE / "include"))
            ext.library_dirs.append(str(target))
            ext.libraries.append("pictrender")
            ext.runtime_library_dirs.append("$ORIGIN/" + LIBS)

    def get_outputs(self):
        outputs = super().get_outputs()
        libs = Path(self.build_lib) / "pictfilter" / LIBS
        if libs.is_dir():
            outputs += [str(p) for p in libs.rglob("*") if p.is_file()]
        return outputs


setup(
    version=version(),
    ext_modules=[Pybind11Extension("pictfilter._core", ["src/core.cpp"], cxx_std=20)],
    cmdclass={"build_ext": BuildExt},
)
