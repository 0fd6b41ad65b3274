#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Quiet and quick when everything is there already; uses sudo when not root.
#   scripts/install-deps.sh [fuzz] [windows] [bench] [package]
# adds what the fuzzers (clang's libFuzzer), the Windows cross-build under
# Wine, the whole-process benchmarks, or the Debian packages and their test
# (scripts/package.sh) need besides.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache
  qt6-base-dev libgl-dev
  libcurl4-openssl-dev libssl-dev zlib1g-dev libidn2-dev
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev nasm xz-utils
  libsdl2-dev libpulse-dev libasound2-dev libsndio-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  icecast2 ffmpeg python3 time xvfb xauth x11-utils libxcb1-dev
  dbus libglib2.0-bin desktop-file-utils appstream at-spi2-core xdotool
)
for group in "$@"; do
  case "$group" in
    fuzz) packages+=(clang-14 libclang-rt-14-dev) ;;
    windows) packages+=(g++-mingw-w64-x86-64-posix wine64 googletest nsis icoutils zip unzip) ;;
    bench) packages+=(pulseaudio pulseaudio-utils xdotool imagemagick) ;;
    package) packages+=(debhelper dpkg-dev fakeroot lintian xdotool imagemagick) ;;
    *) echo "usage: $0 [fuzz] [windows] [bench] [package]" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=()
  if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # icecast2 asks about its passwords on install; our tests bring their own config.
  echo "icecast2 icecast2/icecast-setup boolean false" | "${sudo[@]}" debconf-set-selections
  # Another install may hold dpkg's lock for a while; wait for it instead of failing.
  lock=(-o DPkg::Lock::Timeout=600)
  "${sudo[@]}" apt-get "${lock[@]}" update -qq
  "${sudo[@]}" apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The small FFmpeg, libcurl and SDL2 the player links; without them the
# build uses the system's.
"$(dirname "$0")/build-libs.sh" ||
  echo "warning: the small FFmpeg, libcurl and SDL2 could not be brought up to date; what build-libs/ holds is used, the system's library for any missing (more memory)" >&2
