# What the host library links besides the filter's libraries: libavcodec,
# libavformat, libswscale and libavutil, found through pkg-config (Debian:
# libavcodec-dev libavformat-dev libswscale-dev libavutil-dev). Included by
# pictfilterConfig.cmake for the host component.
if(NOT TARGET PkgConfig::LIBAV)
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(LIBAV QUIET IMPORTED_TARGET libavcodec libavformat libswscale libavutil)
  endif()
endif()
if(NOT TARGET PkgConfig::LIBAV)
  set(pictfilter_host_FOUND FALSE)
  set(_pictfilter_missing "libavcodec, libavformat, libswscale and libavutil through pkg-config")
endif()
