# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (posix threads),
# tests run under Wine. Used by scripts/test-windows.sh:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake ...
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# One self-contained .exe each: Wine then needs no MinGW runtime DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
find_program(SORVELA_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(SORVELA_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SORVELA_WINE64})
endif()
# The libraries of scripts/build-libs-windows.sh (-DSORVELA_LIBS_PREFIX=
# its links folder) are searched like MinGW-w64's own: each prefix, by its
# link and by the cache folder it points to (where pkg-config's files say
# the libraries are), is a root of the search.
if(SORVELA_LIBS_PREFIX)
  file(GLOB prefixes "${SORVELA_LIBS_PREFIX}/*/prefix")
  foreach(prefix IN LISTS prefixes)
    file(REAL_PATH "${prefix}" real)
    list(APPEND CMAKE_FIND_ROOT_PATH "${prefix}" "${real}")
  endforeach()
endif()
