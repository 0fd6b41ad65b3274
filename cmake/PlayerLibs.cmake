# The FFmpeg and libcurl the player links: the small static builds of
# scripts/build-libs.sh when they are there, else the system's. Defines
# PkgConfig::FFMPEG and CURL::libcurl for every folder.
set(SORVELA_LIBS_PREFIX "${PROJECT_SOURCE_DIR}/build-libs" CACHE PATH
    "Where scripts/build-libs.sh builds the player's FFmpeg and libcurl")

set(ffmpeg_prefix "${SORVELA_LIBS_PREFIX}/ffmpeg/prefix")
if(EXISTS "${ffmpeg_prefix}/lib/pkgconfig/libavcodec.pc")
  set(ENV{PKG_CONFIG_PATH} "${ffmpeg_prefix}/lib/pkgconfig")
  set(ffmpeg_origin "the player's own, ${ffmpeg_prefix}")
else()
  set(ffmpeg_origin "the system's (scripts/build-libs.sh builds a smaller one)")
endif()
# Looked up on every configure, so that a build made later is taken up.
unset(__pkg_config_checked_FFMPEG CACHE)
get_cmake_property(cached CACHE_VARIABLES)
foreach(name IN LISTS cached)
  if(name MATCHES "^pkgcfg_lib_FFMPEG_")
    unset(${name} CACHE)
  endif()
endforeach()
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswresample libavutil)
message(STATUS "FFmpeg: ${ffmpeg_origin}")

set(curl_config "${SORVELA_LIBS_PREFIX}/curl/prefix/lib/cmake/CURL")
if(EXISTS "${curl_config}/CURLConfig.cmake")
  set(CURL_DIR "${curl_config}" CACHE PATH "" FORCE)
  set(curl_origin "the player's own, ${curl_config}")
else()
  unset(CURL_DIR CACHE)
  set(curl_origin "the system's (scripts/build-libs.sh builds a smaller one)")
endif()
find_package(CURL REQUIRED)
message(STATUS "libcurl: ${curl_origin}")
