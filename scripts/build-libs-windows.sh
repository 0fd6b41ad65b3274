#!/usr/bin/env bash
# Cross-builds the libraries of the Windows build with Debian's MinGW-w64
# (posix threads) from Debian's own source packages (fetched like
# build-libs.sh does: signed index, Debian's patches applied):
#   FFmpeg: the same demuxers, parsers and decoders as on Linux, static;
#   libcurl: HTTP and HTTPS through OpenSSL (with the system's certificate
#     store), IDN through Windows' own, static;
#   SDL2: audio only, WASAPI, DirectSound and winmm, disk and dummy, static;
#   OpenSSL: TLS for libcurl and the test station, libcrypto for the
#     installer's Ed25519 check, static;
#   Qt 6 base (with --qt): Core, Gui and Widgets with the windows,
#     offscreen and minimal platform plugins, shared, against the host's Qt
#     tools of the same version.
# Each build lives outside the clone, in
#   ${XDG_CACHE_HOME:-~/.cache}/sorvela-radio-player/windows/<name>-<key>/prefix
# where the key is a hash of Debian's source version, the options below,
# the compiler's version and our own patches (windows-patches/): a newer
# source (a security update), a changed option or patch builds into a new
# folder, and a missing one is built again. Only the installed prefix is
# kept; older folders stay until the cache is cleared. SORVELA_LIB_JOBS
# sets the build's jobs (default: every core).
#   scripts/build-libs-windows.sh LINKS [--qt]
# makes LINKS/<name>/prefix a link to each build, the layout
# cmake/PlayerLibs.cmake reads (SORVELA_LIBS_PREFIX=LINKS).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

[ $# -ge 1 ] || { echo "usage: $0 LINKS [--qt]" >&2; exit 2; }
links=$(realpath -m "$1")
with_qt=
[ "${2:-}" = "--qt" ] && with_qt=1

cache=${XDG_CACHE_HOME:-$HOME/.cache}/sorvela-radio-player/windows
jobs=${SORVELA_LIB_JOBS:-$(nproc)}
toolchain=$repo/cmake/mingw-w64-x86_64.cmake
cross=x86_64-w64-mingw32
mkdir -p "$cache" "$links"
apt_top=$cache
# shellcheck source=scripts/debian-sources.sh
. scripts/debian-sources.sh

compiler="$($cross-g++-posix --version | head -n 1)"

ffmpeg_options=(
  --enable-cross-compile --target-os=mingw32 --arch=x86_64 --cross-prefix=$cross-
  --cc=$cross-gcc-posix --cxx=$cross-g++-posix --pkg-config=false
  --disable-everything --disable-autodetect --disable-network
  --disable-programs --disable-doc --disable-avdevice --disable-avfilter
  --disable-swscale --disable-postproc
  --enable-static --disable-shared --enable-swresample --enable-w32threads
  "${ffmpeg_parts[@]}"
)
# OpenSSL, not Schannel: the same TLS code and checks as on Linux, and the
# system's certificate store all the same (the engine asks for it with
# CURLSSLOPT_NATIVE_CA). Wine's Schannel accepts a server certificate that
# no root in the store vouches for, so with it the certificate checks
# could not be tested here; and curl's Schannel takes no CA folder.
curl_options=(
  -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF
  -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DHTTP_ONLY=ON
  -DCURL_USE_OPENSSL=ON -DCURL_USE_SCHANNEL=OFF -DUSE_WIN32_IDN=ON -DCURL_ZLIB=OFF
  -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DUSE_LIBRTMP=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF
  -DUSE_NGHTTP2=OFF -DCURL_USE_LIBPSL=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_USE_GSSAPI=OFF
  -DENABLE_UNIX_SOCKETS=OFF -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none
)
sdl_options=(
  -G Ninja -DCMAKE_BUILD_TYPE=Release -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF
  -DSDL2_DISABLE_SDL2MAIN=ON
  # Video on: SDL's table of functions for a replacement library names
  # Windows video functions (SDL_RegisterApp ...), and Windows' video is
  # the system's own DLLs. No renderer, OpenGL or Vulkan.
  -DSDL_VIDEO=ON -DSDL_RENDER=OFF -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF -DSDL_HIDAPI=OFF -DSDL_SENSOR=OFF
  -DSDL_POWER=OFF -DSDL_LOCALE=OFF -DSDL_MISC=OFF
  -DSDL_WASAPI=ON -DSDL_DIRECTX=ON -DSDL_DISKAUDIO=ON -DSDL_DUMMYAUDIO=ON
  -DSDL_RENDER_D3D=OFF -DSDL_OPENGL=OFF -DSDL_OPENGLES=OFF -DSDL_VULKAN=OFF
  -DSDL_OFFSCREEN=OFF -DSDL_DUMMYVIDEO=OFF -DSDL_LIBSAMPLERATE=OFF
)
openssl_options=(
  mingw64 --cross-compile-prefix=$cross- --libdir=lib
  no-shared no-module no-tests no-engine no-legacy no-comp no-srp no-dtls
)
# The host's Qt (the same version, from qt6-base-dev) runs moc, rcc and uic.
# About 3,200 CPU-seconds (Core alone is a third of that); no Qt Network
# (the single-instance guard speaks the system's pipes and sockets) and
# no D-Bus (the desktop's media controls are Linux's).
qt_options=(
  -release -shared -xplatform win32-g++ -qt-host-path /usr
  -nomake examples -nomake tests -no-opengl -no-direct2d -no-feature-directwrite3
  -no-feature-tabletevent -no-feature-sql -no-feature-network -no-feature-dbus
  -no-feature-printsupport -no-feature-concurrent -no-feature-xml
  -no-feature-vulkan -no-icu -qt-zlib -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz -qt-pcre
  -- -G Ninja -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
)

# Our own patches of Debian's source $1, applied after Debian's (fixes of
# the Windows side that Debian's Linux build does not meet).
patches() { ls "$repo"/scripts/windows-patches/"$1"-*.patch 2>/dev/null || true; }

# Sets $dir to the cache folder of library $1 from Debian's source $2 with
# the options that follow; true when a finished build is there.
locate() {
  local name=$1 package=$2
  shift 2
  local key own
  own=$(patches "$package" | xargs -r cat)
  key=$(printf '%s\n' "$(newest "$package")" "$compiler" "$@" ${own:+"$own"} | sha256sum | cut -c1-16)
  dir=$cache/$name-$key
  [ -f "$dir/prefix/built" ]
}

# Links LINKS/$1/prefix to the build in $dir.
publish() {
  mkdir -p "$links/$1"
  ln -sfn "$dir/prefix" "$links/$1/prefix"
}

# Keeps only the installed prefix and marks it finished.
finish() {
  echo "  done in $((SECONDS - started)) s"
  rm -rf "$dir/src" "$dir/build" "$dir/download"
  echo "$version" >"$dir/prefix/built"
}

# Fetches Debian's source $1 into $dir and starts the clock.
fetch() {
  started=$SECONDS
  fetch_source "$1" "$dir"
  local patch
  for patch in $(patches "$1"); do
    patch -d "$dir/src" -p1 -s <"$patch" || { echo "$(basename "$patch") does not apply" >&2; exit 1; }
  done
}

failed() { echo "$1's $2 failed; see $dir/$2.log" >&2; exit 1; }

prepare_apt

if ! locate ffmpeg ffmpeg "${ffmpeg_options[@]}"; then
  echo "Fetching Debian's FFmpeg source (Windows)"
  fetch ffmpeg
  echo "Building FFmpeg $version for Windows"
  (cd "$dir/src" && ./configure --prefix="$dir/prefix" "${ffmpeg_options[@]}" >"$dir/configure.log" 2>&1) ||
    failed FFmpeg configure
  make -C "$dir/src" -j "$jobs" >"$dir/make.log" 2>&1 || failed FFmpeg make
  make -C "$dir/src" install >>"$dir/make.log" 2>&1 || failed FFmpeg make
  finish
fi
publish ffmpeg

# A library with a CMake build: $1 the link's name, $2 Debian's source
# package, then its options.
build_with_cmake() {
  local name=$1 package=$2
  shift 2
  if ! locate "$name" "$package" "$@"; then
    echo "Fetching Debian's $package source (Windows)"
    fetch "$package"
    echo "Building $package $version for Windows"
    # SORVELA_LIBS_PREFIX: the tool chain then finds the builds made so far.
    cmake -S "$dir/src" -B "$dir/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DSORVELA_LIBS_PREFIX="$links" \
      -DCMAKE_INSTALL_PREFIX="$dir/prefix" "$@" >"$dir/configure.log" 2>&1 || failed "$package" configure
    cmake --build "$dir/build" -j "$jobs" >"$dir/make.log" 2>&1 || failed "$package" make
    cmake --install "$dir/build" >>"$dir/make.log" 2>&1 || failed "$package" make
    finish
  fi
  publish "$name"
}
if ! locate openssl openssl "${openssl_options[@]}"; then
  echo "Fetching Debian's OpenSSL source (Windows)"
  fetch openssl
  echo "Building OpenSSL $version for Windows"
  (cd "$dir/src" && ./Configure --prefix="$dir/prefix" "${openssl_options[@]}" >"$dir/configure.log" 2>&1) ||
    failed OpenSSL configure
  make -C "$dir/src" -j "$jobs" build_libs >"$dir/make.log" 2>&1 || failed OpenSSL make
  make -C "$dir/src" install_dev >>"$dir/make.log" 2>&1 || failed OpenSSL make
  finish
fi
publish openssl
openssl_prefix=$dir/prefix

build_with_cmake curl curl "${curl_options[@]}" -DOPENSSL_ROOT_DIR="$openssl_prefix" -DOPENSSL_USE_STATIC_LIBS=ON
build_with_cmake sdl2 libsdl2 "${sdl_options[@]}"


if [ -n "$with_qt" ]; then
  if ! locate qt qt6-base "${qt_options[@]}"; then
    echo "Fetching Debian's Qt 6 base source (Windows)"
    fetch qt6-base
    echo "Building Qt $version for Windows"
    mkdir -p "$dir/build"
    (cd "$dir/build" && "$dir/src/configure" -prefix "$dir/prefix" "${qt_options[@]}" \
      -DCMAKE_TOOLCHAIN_FILE="$toolchain" >"$dir/configure.log" 2>&1) || failed Qt configure
    cmake --build "$dir/build" -j "$jobs" >"$dir/make.log" 2>&1 || failed Qt make
    cmake --install "$dir/build" >>"$dir/make.log" 2>&1 || failed Qt make
    finish
  fi
  publish qt
fi
