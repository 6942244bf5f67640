# The Windows build (cmake/toolchains/mingw-w64-x86_64.cmake): the filter as
# a DLL that exports exactly the entry points of src/interface/exports.map
# (a symbol's visibility does not export it from a DLL, so a module
# definition file made from the same list does); the platform libraries as
# DLLs beside it; and every program and
# library linked with the compiler's runtime inside, so the DLLs and
# programs of the build run on their own.
if(NOT WIN32)
  return()
endif()

set(PF_EXPORTS_MAP ${CMAKE_CURRENT_SOURCE_DIR}/src/interface/exports.map)
file(READ ${PF_EXPORTS_MAP} PF_EXPORTS_TEXT)
if(NOT PF_EXPORTS_TEXT MATCHES "global:([^}]*)local:")
  message(FATAL_ERROR "src/interface/exports.map has no global: list")
endif()
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" PF_EXPORTED_NAMES "${CMAKE_MATCH_1}")
set(PF_DEF_TEXT "EXPORTS\n")
foreach(name IN LISTS PF_EXPORTED_NAMES)
  string(APPEND PF_DEF_TEXT "  ${name}\n")
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/pictfilter.def CONTENT "${PF_DEF_TEXT}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PF_EXPORTS_MAP})
target_sources(pictfilter PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/pictfilter.def)

foreach(target pictfilter pfheap kelvutil pftrace)
  target_link_options(${target} PRIVATE -static)
endforeach()
# The platform libraries export what their headers declare, and nothing of
# the runtime linked into them.
foreach(target pfheap kelvutil)
  target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL)
endforeach()
install(TARGETS pftrace RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Tools)
