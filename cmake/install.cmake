# What `cmake --install` puts in place, and the Debian package made of it:
# the filter with its two platform libraries, the public headers, the host
# library and its QuickTime decoder module, pictconv and its manual page, a pkg-config file and a CMake
# package (find_package(pictfilter) gives pictfilter::pictfilter,
# pictfilter::pfheap, pictfilter::kelvutil, pictfilter::pfhost and
# pictfilter::pictrender), and the render library with its own pkg-config
# file (pictfilter-render).
include(CMakePackageConfigHelpers)

set(PF_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/pictfilter)

install(TARGETS pictfilter pfheap kelvutil pfhost EXPORT pictfilterTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The QuickTime image decoder, a module the host library loads from beside
# the filter; no program links it.
if(TARGET pfquicktime)
  install(TARGETS pfquicktime LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
install(DIRECTORY include/pictfilter DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")
install(FILES host/pfhost.h host/pfhost_bitmap.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/pictfilter/host)

if(PF_TOOLS)
  install(TARGETS pictrender EXPORT pictfilterTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Development
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(TARGETS pictconv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tools/pictconv/pictconv.1)
    install(FILES tools/pictconv/pictconv.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endif()

# The pkg-config file names its prefix relative to its own folder, so the
# install can be staged or moved.
file(RELATIVE_PATH PF_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" PF_PC_TO_PREFIX "${PF_PC_TO_PREFIX}")
configure_file(cmake/pictfilter.pc.in ${CMAKE_CURRENT_BINARY_DIR}/pictfilter.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/pictfilter.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(PF_TOOLS)
  configure_file(cmake/pictfilter-render.pc.in ${CMAKE_CURRENT_BINARY_DIR}/pictfilter-render.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/pictfilter-render.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()

install(EXPORT pictfilterTargets NAMESPACE pictfilter:: DESTINATION ${PF_CMAKE_PACKAGE_DIR})
configure_package_config_file(cmake/pictfilterConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/pictfilterConfig.cmake INSTALL_DESTINATION ${PF_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/pictfilterConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/pictfilterConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/pictfilterConfigVersion.cmake
        DESTINATION ${PF_CMAKE_PACKAGE_DIR})

# --- the Debian package (cpack -G DEB) ------------------------------------------
set(CPACK_PACKAGE_NAME pictfilter)
set(CPACK_PACKAGE_VENDOR "the pictfilter developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "import filter for QuickDraw pictures, with the pictconv converter")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "the pictfilter developers <pictfilter@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# The dependencies are those of the shared libraries the programs and
# libraries link, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The renderer paints text in metric-compatible faces when they are there.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-urw-base35")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
include(CPack)
