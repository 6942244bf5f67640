# The render library's cairo-free part: what draws nothing (the documents,
# the first half of the C interface, the picture reports and sources, the
# outcomes' wordings, containers of pictures). The browser module is built
# from it (web/CMakeLists.txt); tests/interface/front_end_includes_test.cpp
# checks that nothing in it reaches cairo.
set(PF_RENDER_CAIRO_FREE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/outcome.cpp
  ${CMAKE_CURRENT_LIST_DIR}/picture_info.cpp
  ${CMAKE_CURRENT_LIST_DIR}/picture_source.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resource_container.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pictrender.cpp)
