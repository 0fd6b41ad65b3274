# The FFmpeg, libcurl and SDL2 the player links: the small static builds of
# scripts/build-libs.sh when they are there, else the system's. Defines
# PkgConfig::FFMPEG, CURL::libcurl and SDL2::SDL2 for every folder.
# SORVELA_SYSTEM_LIBS takes the system's even when the small builds are
# there, as a distribution package does (debian/rules).
set(SORVELA_LIBS_PREFIX "${PROJECT_SOURCE_DIR}/build-libs" CACHE PATH
    "Where scripts/build-libs.sh builds the player's FFmpeg, libcurl and SDL2")
option(SORVELA_SYSTEM_LIBS "Link the system's FFmpeg, libcurl and SDL2, never the small builds" OFF)
if(SORVELA_SYSTEM_LIBS)
  set(SORVELA_LIBS_PREFIX "${PROJECT_BINARY_DIR}/no-small-libs")
endif()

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

# A library with a CMake package of its own: the small build's when it is
# there, else the system's.
function(sorvela_find_package package prefix_name config_folder)
  set(config "${SORVELA_LIBS_PREFIX}/${prefix_name}/prefix/lib/cmake/${config_folder}")
  if(SORVELA_TSAN AND package STREQUAL "SDL2")
    # SDL's uninstrumented code linked into the test programs made
    # ThreadSanitizer report races inside SDL's own locking; the shared
    # library is the one qt-tsan.supp can name.
    unset(${package}_DIR CACHE)
    find_package(${package} REQUIRED)
    message(STATUS "${package}: the system's, for ThreadSanitizer")
    return()
  endif()
  if(EXISTS "${config}/${package}Config.cmake")
    set(${package}_DIR "${config}" CACHE PATH "" FORCE)
    set(origin "the player's own, ${config}")
  else()
    unset(${package}_DIR CACHE)
    set(origin "the system's (scripts/build-libs.sh builds a smaller one)")
  endif()
  find_package(${package} REQUIRED)
  message(STATUS "${package}: ${origin}")
endfunction()
sorvela_find_package(CURL curl CURL)
sorvela_find_package(SDL2 sdl2 SDL2)
