#!/usr/bin/env bash
# Builds the FFmpeg, libcurl and SDL2 the player links, from Debian's own
# sources (Debian's patches applied), as static libraries holding only what
# a radio player uses, in build-libs/<name>/prefix/:
#   FFmpeg: the demuxers, parsers and decoders of radio streams (MP3, MP2,
#     AAC with LATM, Ogg Vorbis/Opus/FLAC, WebM, WAV), the resampler, the FFT;
#   libcurl: HTTP and HTTPS with OpenSSL, zlib and IDN host names;
#   SDL2: audio only, its PulseAudio, ALSA, sndio and OSS back ends (each
#     sound library loaded only when its back end is tried), disk and dummy.
# Debian's shared builds bring about 110 libraries into the process (video
# codecs, subtitle renderers, RTMP, LDAP, SSH, a second TLS library, SDL's
# video back ends) whose pages alone are some 22 MB of the player's memory,
# and every demuxer FFmpeg has within reach of a station's bytes.
#
# The sources come through apt from Debian's signed source index, which
# checks their checksums. A library is built again when Debian has a newer
# source (a security update) or its options here change; otherwise this
# only reads the index. Offline, the builds there are kept; CMake uses the
# system's libraries for any that is missing.
#   scripts/build-libs.sh [--force]
set -euo pipefail
cd "$(dirname "$0")/.."

top=$PWD/build-libs
jobs=$(nproc)
apt_top=$top
# shellcheck source=scripts/debian-sources.sh
. scripts/debian-sources.sh

ffmpeg_options=(
  --disable-everything --disable-autodetect --disable-network
  --disable-programs --disable-doc --disable-avdevice --disable-avfilter
  --disable-swscale --disable-postproc
  --enable-static --disable-shared --enable-pic --enable-swresample
  "${ffmpeg_parts[@]}"
)
curl_options=(
  -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=ON
  -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DHTTP_ONLY=ON
  -DCURL_USE_OPENSSL=ON -DUSE_LIBIDN2=ON
  -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DUSE_LIBRTMP=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF
  -DUSE_NGHTTP2=OFF -DCURL_USE_LIBPSL=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_USE_GSSAPI=OFF
  -DCURL_CA_BUNDLE=/etc/ssl/certs/ca-certificates.crt -DCURL_CA_PATH=/etc/ssl/certs
)
sdl_options=(
  -G Ninja -DCMAKE_BUILD_TYPE=Release -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_STATIC_PIC=ON -DSDL_TEST=OFF
  -DSDL2_DISABLE_SDL2MAIN=ON
  -DSDL_VIDEO=OFF -DSDL_RENDER=OFF -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF -DSDL_HIDAPI=OFF -DSDL_SENSOR=OFF
  -DSDL_POWER=OFF -DSDL_LOCALE=OFF -DSDL_MISC=OFF
  -DSDL_PULSEAUDIO=ON -DSDL_PULSEAUDIO_SHARED=ON -DSDL_ALSA=ON -DSDL_ALSA_SHARED=ON
  -DSDL_SNDIO=ON -DSDL_SNDIO_SHARED=ON -DSDL_DISKAUDIO=ON -DSDL_DUMMYAUDIO=ON
  -DSDL_PIPEWIRE=OFF -DSDL_JACK=OFF -DSDL_NAS=OFF -DSDL_ESD=OFF -DSDL_ARTS=OFF -DSDL_LIBSAMPLERATE=OFF
  -DSDL_DBUS=OFF -DSDL_IBUS=OFF -DSDL_LIBUDEV=OFF -DSDL_X11=OFF -DSDL_WAYLAND=OFF -DSDL_KMSDRM=OFF
  -DSDL_OPENGL=OFF -DSDL_OPENGLES=OFF -DSDL_VULKAN=OFF -DSDL_OFFSCREEN=OFF -DSDL_DUMMYVIDEO=OFF
  -DSDL_RPI=OFF -DSDL_VIVANTE=OFF
)

# True when build-libs/$1/prefix holds a build of this stamp.
built() { [ "${force:-}" != 1 ] && [ -f "$top/$1/prefix/built" ] && [ "$(cat "$top/$1/prefix/built")" = "$2" ]; }

# Fetches Debian's source package $1 into build-libs/$2/src.
fetch() { fetch_source "$1" "$top/$2"; }

force=
[ "${1:-}" = "--force" ] && force=1
prepare_apt

stamp="$(newest ffmpeg) ${ffmpeg_options[*]}"
if ! built ffmpeg "$stamp"; then
  echo "Fetching Debian's FFmpeg source"
  fetch ffmpeg ffmpeg
  echo "Building FFmpeg $version for the player"
  dir=$top/ffmpeg
  (cd "$dir/src" && ./configure --prefix="$dir/prefix" "${ffmpeg_options[@]}" >"$dir/configure.log" 2>&1) ||
    { echo "FFmpeg's configure failed; see $dir/configure.log" >&2; exit 1; }
  make -C "$dir/src" -j "$jobs" >"$dir/make.log" 2>&1 || { echo "FFmpeg's build failed; see $dir/make.log" >&2; exit 1; }
  make -C "$dir/src" install >>"$dir/make.log" 2>&1
  echo "$stamp" >"$dir/prefix/built"
fi

# A library with a CMake build: $1 the prefix's name, $2 Debian's source
# package, then its options.
build_with_cmake() {
  local name=$1 package=$2
  shift 2
  local stamp
  stamp="$(newest "$package") $*"
  built "$name" "$stamp" && return
  echo "Fetching Debian's $package source"
  fetch "$package" "$name"
  echo "Building $package $version for the player"
  local dir=$top/$name
  cmake -S "$dir/src" -B "$dir/build" -DCMAKE_INSTALL_PREFIX="$dir/prefix" "$@" >"$dir/configure.log" 2>&1 ||
    { echo "$package's configure failed; see $dir/configure.log" >&2; exit 1; }
  cmake --build "$dir/build" -j "$jobs" >"$dir/make.log" 2>&1 || { echo "$package's build failed; see $dir/make.log" >&2; exit 1; }
  cmake --install "$dir/build" >>"$dir/make.log" 2>&1
  echo "$stamp" >"$dir/prefix/built"
}
build_with_cmake curl curl "${curl_options[@]}"
build_with_cmake sdl2 libsdl2 "${sdl_options[@]}"
