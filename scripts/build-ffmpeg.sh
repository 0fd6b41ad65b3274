#!/usr/bin/env bash
# Builds the FFmpeg the engine links: Debian's own FFmpeg source, configured
# with only what radio streams need (the MP3, AAC, Ogg Vorbis/Opus, FLAC,
# WebM and WAV demuxers and decoders, the resampler, the FFT) as static
# libraries in build-ffmpeg/prefix/. Debian's shared FFmpeg pulls in about
# 80 libraries for video, subtitles and network protocols the player never
# uses, and their pages alone are some 18 MB of the player's memory.
#
# The source comes through apt from Debian's signed source index, so its
# checksums are verified before it is unpacked. Quick when the build is
# there already; CMake falls back to the system's FFmpeg when it is not.
#   scripts/build-ffmpeg.sh [--force]
set -euo pipefail
cd "$(dirname "$0")/.."

top=$PWD/build-ffmpeg
prefix=$top/prefix
# What the build holds; a change here rebuilds it.
options=(
  --disable-everything --disable-autodetect --disable-network
  --disable-programs --disable-doc --disable-avdevice --disable-avfilter
  --disable-swscale --disable-postproc
  --enable-static --disable-shared --enable-pic --enable-swresample
  --enable-demuxer=mp3,aac,loas,ogg,flac,matroska,wav
  --enable-parser=mpegaudio,aac,aac_latm,vorbis,opus,flac
  --enable-decoder=mp3,mp3float,mp2,mp2float,aac,aac_fixed,aac_latm,vorbis,opus,flac
  --enable-decoder=pcm_s16le,pcm_s16be,pcm_s24le,pcm_u8,pcm_f32le
)
stamp="${options[*]}"
if [ "${1:-}" != "--force" ] && [ -f "$prefix/built" ] && [ "$(cat "$prefix/built")" = "$stamp" ]; then
  exit 0
fi

# A private apt state: Debian's source index for the suites the machine
# already uses, without touching the system's own lists.
apt=$top/apt
mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/etc" "$top/download"
cat >"$apt/etc/sources.sources" <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
aptopts=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt/etc"
         -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache"
         -o "Debug::NoLocking=true" -o "APT::Sandbox::User=$(id -un)")
echo "Fetching Debian's FFmpeg source"
apt-get -qq "${aptopts[@]}" update
(cd "$top/download" && rm -f ffmpeg_* && apt-get -qq "${aptopts[@]}" source --download-only ffmpeg >/dev/null)
tarball=$(ls "$top"/download/ffmpeg_*.orig.tar.xz)

src=$top/src
rm -rf "$src" "$prefix"
mkdir -p "$src"
tar -C "$src" --strip-components=1 -xf "$tarball"
echo "Building FFmpeg $(basename "$tarball" .orig.tar.xz | cut -d_ -f2) for the engine"
(cd "$src" && ./configure --prefix="$prefix" "${options[@]}" >"$top/configure.log" 2>&1) ||
  { echo "FFmpeg's configure failed; see $top/configure.log" >&2; exit 1; }
make -C "$src" -j "$(nproc)" >"$top/make.log" 2>&1 || { echo "FFmpeg's build failed; see $top/make.log" >&2; exit 1; }
make -C "$src" install >>"$top/make.log" 2>&1
echo "$stamp" >"$prefix/built"
