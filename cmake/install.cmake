# What `cmake --install` puts in place, in install components (the Debian
# packages of debian/ take their files from them):
#   Runtime            the filter with its two platform libraries;
#   Development        the filter's public headers, the links for linking, the
#                      host library, a pkg-config file and the CMake package;
#   QuickTime          the host library's QuickTime decoder module, in the
#                      library folder's pictfilter/ (it has no soname: no
#                      program links it);
#   RenderRuntime      the render library;
#   RenderDevelopment  its header, link and pkg-config file (pictfilter-render);
#   Tools              pictconv and its manual page.
# The CMake package has a component per library: find_package(pictfilter
# COMPONENTS filter) gives pictfilter::pictfilter, pictfilter::pfheap and
# pictfilter::kelvutil, host gives pictfilter::pfhost, render gives
# pictfilter::pictrender; none needs another project's package.
include(CMakePackageConfigHelpers)

set(PF_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/pictfilter)

install(TARGETS pictfilter pfheap kelvutil EXPORT pictfilterTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
install(TARGETS pfhost EXPORT pictfilterHostTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
# The QuickTime image decoder, a module the host library loads from the
# pictfilter/ folder beside the filter; no program links it.
if(TARGET pfquicktime)
  install(TARGETS pfquicktime LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/${PF_PRIVATE_MODULE_DIR} COMPONENT QuickTime)
endif()
install(DIRECTORY include/pictfilter DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development
  FILES_MATCHING PATTERN "*.h" PATTERN "pictrender.h" EXCLUDE)
install(FILES host/pfhost.h host/pfhost_bitmap.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/pictfilter/host
  COMPONENT Development)

# The pkg-config files name their prefix relative to their own folder, so
# the install can be staged or moved.
file(RELATIVE_PATH PF_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" PF_PC_TO_PREFIX "${PF_PC_TO_PREFIX}")
configure_file(cmake/pictfilter.pc.in ${CMAKE_CURRENT_BINARY_DIR}/pictfilter.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/pictfilter.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT Development)

if(PF_TOOLS)
  install(TARGETS pictrender EXPORT pictfilterRenderTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT RenderRuntime NAMELINK_COMPONENT RenderDevelopment
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT RenderRuntime)
  install(FILES include/pictfilter/pictrender.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/pictfilter
    COMPONENT RenderDevelopment)
  configure_file(cmake/pictfilter-render.pc.in ${CMAKE_CURRENT_BINARY_DIR}/pictfilter-render.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/pictfilter-render.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
    COMPONENT RenderDevelopment)
  install(EXPORT pictfilterRenderTargets NAMESPACE pictfilter:: DESTINATION ${PF_CMAKE_PACKAGE_DIR}
    COMPONENT RenderDevelopment)

  install(TARGETS pictconv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Tools)
  # The manual page is installed compressed, as man reads it and Debian
  # ships it (no name or time stamp in the gzip header).
  set(PF_MANUAL ${CMAKE_CURRENT_SOURCE_DIR}/tools/pictconv/pictconv.1)
  find_program(PF_GZIP gzip)
  if(PF_GZIP)
    add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/pictconv.1.gz
      COMMAND ${PF_GZIP} -9nc ${PF_MANUAL} > ${CMAKE_CURRENT_BINARY_DIR}/pictconv.1.gz
      DEPENDS ${PF_MANUAL} VERBATIM)
    add_custom_target(pictconv_manual ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/pictconv.1.gz)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/pictconv.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Tools)
  else()
    install(FILES ${PF_MANUAL} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Tools)
  endif()
endif()

# The CMake package: one targets file per component, and for a component
# that needs libraries of other projects a file that finds them
# (pictfilter-COMPONENT-dependencies.cmake).
install(EXPORT pictfilterTargets NAMESPACE pictfilter:: DESTINATION ${PF_CMAKE_PACKAGE_DIR}
  COMPONENT Development)
install(EXPORT pictfilterHostTargets NAMESPACE pictfilter:: DESTINATION ${PF_CMAKE_PACKAGE_DIR}
  COMPONENT Development)
configure_package_config_file(cmake/pictfilterConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/pictfilterConfig.cmake INSTALL_DESTINATION ${PF_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/pictfilterConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/pictfilterConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/pictfilterConfigVersion.cmake
        DESTINATION ${PF_CMAKE_PACKAGE_DIR} COMPONENT Development)
