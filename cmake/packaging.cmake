# The Debian packages (cpack -G DEB; scripts/package.sh makes them in a
# build folder of their own). One package per install component:
#   libpictfilter0     Runtime      the filter and the platform libraries
#   libpictfilter-dev  Development  headers, links, host library, pkg-config,
#                                   CMake package
#   pictfilter-quicktime  QuickTime       the host library's QuickTime decoder
#   libpictrender0     RenderRuntime      the render library
#   libpictrender-dev  RenderDevelopment  its header, link, pkg-config file
#                                         and CMake component
#   pictconv           Tools        the converter and its manual page
# and, where their build dependencies are found, the front ends
# (python3-pictfilter, pictfilter-pixbuf-loader, pictfilter-qt-plugin).
# A further package is an install component of its own (install(...
# COMPONENT Name)) and one pf_debian_package() call below.
#
# The version and the maintainer come from cmake/debian/changelog's newest
# entry, as in a Debian source package; every package carries that
# changelog and cmake/debian/copyright under /usr/share/doc/PACKAGE.

file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian/changelog PF_DEB_CHANGELOG_HEAD LIMIT_COUNT 1)
if(NOT PF_DEB_CHANGELOG_HEAD MATCHES "^pictfilter \\(([^-)]+)-([^)]+)\\)")
  message(FATAL_ERROR "cmake/debian/changelog does not begin with 'pictfilter (VERSION-REVISION)'")
endif()
set(PF_DEB_UPSTREAM_VERSION ${CMAKE_MATCH_1})
set(PF_DEB_REVISION ${CMAKE_MATCH_2})
if(NOT PF_DEB_UPSTREAM_VERSION STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "cmake/debian/changelog's newest entry is for ${PF_DEB_UPSTREAM_VERSION}, "
                      "the project is ${PROJECT_VERSION}: add an entry for the new version")
endif()
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian/changelog PF_DEB_TRAILER REGEX "^ -- " LIMIT_COUNT 1)
string(REGEX REPLACE "^ -- (.*>)  .*$" "\\1" PF_DEB_CHANGELOG_MAINTAINER "${PF_DEB_TRAILER}")
set(PF_DEB_MAINTAINER "${PF_DEB_CHANGELOG_MAINTAINER}" CACHE STRING
  "Maintainer field of the Debian packages (scripts/package.sh takes it from DEBFULLNAME and DEBEMAIL when set)")

set(PF_DEB_DIR ${CMAKE_CURRENT_BINARY_DIR}/debian)
file(MAKE_DIRECTORY ${PF_DEB_DIR})
execute_process(COMMAND gzip -9nc ${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian/changelog
  OUTPUT_FILE ${PF_DEB_DIR}/changelog.Debian.gz RESULT_VARIABLE PF_DEB_GZIP_RESULT)
if(NOT PF_DEB_GZIP_RESULT EQUAL 0)
  message(WARNING "gzip failed: the Debian packages will lack their changelog")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian/changelog)
# A library package asks ldconfig to run through its trigger, as Debian's
# library packages do, and carries no maintainer scripts.
file(WRITE ${PF_DEB_DIR}/triggers "activate-noawait ldconfig\n")
# These packages are not uploaded to Debian's archive, so the first
# changelog entry has no request-for-packaging bug to close; lintian's
# override files say so.
file(WRITE ${PF_DEB_DIR}/lintian-overrides
  "# Not uploaded to Debian's archive: there is no request-for-packaging bug for the first entry to close.\n"
  "initial-upload-closes-no-bugs\n")

set(PF_DEB_COMPONENTS "")

# pf_debian_package(COMPONENT NAME SECTION section SUMMARY "one line"
#                   DESCRIPTION "paragraph\n\nparagraph"
#                   [SHARED_LIBRARIES] [DEPENDS dep...] [RECOMMENDS dep...])
# SHARED_LIBRARIES: the package holds public shared libraries: it gets the
# ldconfig trigger (every package with libraries of a soname gets a shlibs
# file). Dependencies on the shared libraries its programs and libraries
# link are added as dpkg-shlibdeps finds them; DEPENDS adds those it cannot
# see (a library loaded by path, the other packages of this project): "(=)"
# after a name, in DEPENDS or RECOMMENDS, pins that package to this
# version; any other constraint stands as written.
macro(pf_debian_package component)
  cmake_parse_arguments(PF_DEB "SHARED_LIBRARIES" "NAME;SECTION;SUMMARY;DESCRIPTION" "DEPENDS;RECOMMENDS" ${ARGN})
  string(TOUPPER ${component} _pf_deb_c)
  set(CPACK_DEBIAN_${_pf_deb_c}_PACKAGE_NAME ${PF_DEB_NAME})
  set(CPACK_DEBIAN_${_pf_deb_c}_PACKAGE_SECTION ${PF_DEB_SECTION})
  set(CPACK_COMPONENT_${_pf_deb_c}_DESCRIPTION "${PF_DEB_SUMMARY}\n${PF_DEB_DESCRIPTION}")
  string(REPLACE "(=)" "(= ${CPACK_DEBIAN_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})" _pf_deb_depends "${PF_DEB_DEPENDS}")
  string(REPLACE ";" ", " _pf_deb_depends "${_pf_deb_depends}")
  set(CPACK_DEBIAN_${_pf_deb_c}_PACKAGE_DEPENDS "${_pf_deb_depends}")
  string(REPLACE "(=)" "(= ${CPACK_DEBIAN_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})" _pf_deb_recommends "${PF_DEB_RECOMMENDS}")
  string(REPLACE ";" ", " CPACK_DEBIAN_${_pf_deb_c}_PACKAGE_RECOMMENDS "${_pf_deb_recommends}")
  if(PF_DEB_SHARED_LIBRARIES)
    set(CPACK_DEBIAN_${_pf_deb_c}_PACKAGE_CONTROL_EXTRA ${PF_DEB_DIR}/triggers)
  endif()
  # Only a package's own install puts these in place, not a plain
  # `cmake --install`.
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian/copyright ${PF_DEB_DIR}/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${PF_DEB_NAME} COMPONENT ${component} EXCLUDE_FROM_ALL)
  install(FILES ${PF_DEB_DIR}/lintian-overrides RENAME ${PF_DEB_NAME}
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides COMPONENT ${component} EXCLUDE_FROM_ALL)
  list(APPEND PF_DEB_COMPONENTS ${component})
endmacro()

set(CPACK_PACKAGE_NAME pictfilter)
set(CPACK_PACKAGE_VENDOR "the pictfilter developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_VERSION ${PF_DEB_UPSTREAM_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${PF_DEB_REVISION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PF_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The libraries of this project that a package's programs link come from
# its other packages (named in DEPENDS): dpkg-shlibdeps finds them in the
# build folder and leaves them to those.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR})
set(CPACK_STRIP_FILES ON)
# CPack writes ldconfig calls into the maintainer scripts of every package
# with libraries in /usr/lib; the trigger does that work, so a step after
# packaging takes the scripts out again.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian/drop-ldconfig-scripts.cmake)

set(PF_DEB_ABOUT "pictfilter reads Apple QuickDraw pictures (PICT versions 1 and 2) and turns
each into calls on a host program's output routines: drawing objects and
their attributes, text runs, a font table and embedded bitmaps. A host may
read a picture in as many calls as it likes, take checkpoints and go back to
them.")

pf_debian_package(Runtime NAME libpictfilter0 SECTION libs SHARED_LIBRARIES
  SUMMARY "import filter for QuickDraw pictures - runtime libraries"
  DESCRIPTION "${PF_DEB_ABOUT}

This package holds the filter, libpictfilter.so.0, and the two small
libraries it takes its memory and its settings from, libpfheap.so.0 and
libkelvutil.so.0.")

# The QuickTime decoder module, the one part that links libav, has a package
# of its own; the packages whose host library loads it depend on it.
set(PF_DEB_QUICKTIME "")
if(TARGET pfquicktime)
  set(PF_DEB_QUICKTIME "pictfilter-quicktime (=)")
  pf_debian_package(QuickTime NAME pictfilter-quicktime SECTION libs
    SUMMARY "import filter for QuickDraw pictures - QuickTime image decoder"
    DESCRIPTION "${PF_DEB_ABOUT}

This package holds the module the host library loads to decode the
QuickTime images inside pictures with libavcodec. Without it such an image
is reported and the picture's own stand-in drawing shows.")
endif()

pf_debian_package(Development NAME libpictfilter-dev SECTION libdevel
  DEPENDS "libpictfilter0 (=)" RECOMMENDS ${PF_DEB_QUICKTIME}
  SUMMARY "import filter for QuickDraw pictures - development files"
  DESCRIPTION "${PF_DEB_ABOUT}

This package holds what building a host needs: the C headers, the links for
linking, a pkg-config file, a CMake package (find_package(pictfilter
COMPONENTS filter host)) and libpfhost.a, the static C++ host library that
loads the filter, supplies host files, records its calls and drives whole
documents.")

if(PF_TOOLS)
  pf_debian_package(RenderRuntime NAME libpictrender0 SECTION libs SHARED_LIBRARIES
    DEPENDS "libpictfilter0 (=)" ${PF_DEB_QUICKTIME} RECOMMENDS fonts-urw-base35
    SUMMARY "QuickDraw pictures painted to pixels, PNG, SVG and PDF - runtime library"
    DESCRIPTION "${PF_DEB_ABOUT}

This package holds the render library, libpictrender.so.0, which reads
pictures through the filter and paints them with cairo into pixels or PNG,
SVG and PDF pages, and reports what a picture holds. It paints text in the
metric-compatible faces of fonts-urw-base35 when they are installed.")

  pf_debian_package(RenderDevelopment NAME libpictrender-dev SECTION libdevel
    DEPENDS "libpictrender0 (=)" "libpictfilter-dev (=)"
    SUMMARY "QuickDraw pictures painted to pixels, PNG, SVG and PDF - development files"
    DESCRIPTION "${PF_DEB_ABOUT}

This package holds what building a program on the render library needs: the
C header pictrender.h, the link for linking, a pkg-config file
(pictfilter-render) and the render component of the CMake package
(find_package(pictfilter COMPONENTS render)).")

  pf_debian_package(Tools NAME pictconv SECTION graphics
    DEPENDS "libpictfilter0 (=)" "libpictrender0 (=)" ${PF_DEB_QUICKTIME}
    SUMMARY "convert QuickDraw pictures to PNG, SVG and PDF"
    DESCRIPTION "${PF_DEB_ABOUT}

pictconv renders pictures to PNG, SVG or PDF, prints the calls a picture
makes on a host, writes the bitmaps embedded in a picture as PNG files and
says what a picture holds.")
endif()

# The gdk-pixbuf loader lands in gdk-pixbuf's module folder, whose package
# watches it with a trigger and refreshes the loaders cache; the MIME data
# and the thumbnailer entry are picked up the same way.
if(TARGET pixbufloader-pict)
  pf_debian_package(pixbuf NAME pictfilter-pixbuf-loader SECTION graphics
    DEPENDS "libpictrender0 (=)" shared-mime-info
    SUMMARY "QuickDraw picture loader for gdk-pixbuf, with thumbnails"
    DESCRIPTION "${PF_DEB_ABOUT}

This package holds the gdk-pixbuf loader for pictures, so that GTK image
viewers and other programs that read images through gdk-pixbuf open them,
the MIME data that recognises them and a thumbnailer entry through which file
managers show their thumbnails.")
endif()

# The Qt image-format plugin lands in Qt's own plugins folder, where every
# Qt program (and KDE's thumbnailer) finds it when it next starts.
if(TARGET qpict)
  pf_debian_package(QtPlugin NAME pictfilter-qt-plugin SECTION graphics
    DEPENDS "libpictrender0 (=)"
    SUMMARY "QuickDraw picture plugin for Qt image reading, with KDE thumbnails"
    DESCRIPTION "${PF_DEB_ABOUT}

This package holds the Qt image-format plugin for pictures, so that Qt and
KDE programs that read images through QImageReader open them: image viewers,
and the file manager's image thumbnailer for its previews.")
endif()

# The Python package for the interpreter it was built with.
if(TARGET pictfilter_python)
  list(GET PF_PYTHON_VERSION_RANGE 0 _pf_python_this)
  list(GET PF_PYTHON_VERSION_RANGE 1 _pf_python_next)
  pf_debian_package(python NAME python3-pictfilter SECTION python
    DEPENDS "libpictrender0 (=)" "python3 (>= ${_pf_python_this}~)" "python3 (<< ${_pf_python_next})" python3-pil
    RECOMMENDS python3-numpy python3-distributed
    SUMMARY "QuickDraw pictures in Python, with a Pillow plugin"
    DESCRIPTION "${PF_DEB_ABOUT}

This package holds the Python module pictfilter: pictures opened from paths
or bytes, rendered to Pillow images or numpy arrays and saved as PNG, SVG or
PDF; a Pillow plugin through which Image.open reads pictures; and conversion
of many pictures over a Dask cluster.")
endif()

set(CPACK_COMPONENTS_ALL ${PF_DEB_COMPONENTS})
include(CPack)
