# Sourced by build-libs.sh and build-libs-windows.sh: Debian's source
# packages through a private apt state, and the parts of FFmpeg the player
# uses (one list for Linux and Windows).
#   $apt_top: the folder that holds the private apt state (apt/).

ffmpeg_parts=(
  --enable-demuxer=mp3,aac,loas,ogg,flac,matroska,wav
  --enable-parser=mpegaudio,aac,aac_latm,vorbis,opus,flac
  --enable-decoder=mp3,mp3float,mp2,mp2float,aac,aac_fixed,aac_latm,vorbis,opus,flac
  --enable-decoder=pcm_s16le,pcm_s16be,pcm_s24le,pcm_u8,pcm_f32le
)

# The versions of Debian's source package $1 in the index, newest first.
versions() {
  apt-cache "${aptopts[@]}" showsrc --only-source "$1" | awk '/^Version:/ { print $2 }' | sort -V -r -u
}

# The version of Debian's source package $1 that apt would fetch.
newest() { versions "$1" | head -n 1; }

# A private apt state: Debian's source index for the suites the machine
# already uses, without touching the system's own lists.
apt_ready=
aptopts=()
prepare_apt() {
  [ -n "$apt_ready" ] && return
  local apt=$apt_top/apt
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/etc"
  cat >"$apt/etc/sources.sources" <<'SOURCES'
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
SOURCES
  aptopts=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt/etc"
           -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache"
           -o "Debug::NoLocking=true" -o "APT::Sandbox::User=$(id -un)")
  apt-get -qq "${aptopts[@]}" update
  apt_ready=1
}

# Fetches Debian's source package $1 and unpacks it, patched, into $2/src
# (emptying $2's download, src, build and prefix first); its version goes
# to $version. When the newest version's files cannot be had (a mirror
# that lags behind its index), the next older one is taken.
fetch_source() {
  local package=$1 dir=$2 v fetched=
  prepare_apt
  rm -rf "$dir/download" "$dir/src" "$dir/build" "$dir/prefix"
  for v in $(versions "$package"); do
    mkdir -p "$dir/download"
    if (cd "$dir/download" && apt-get -qq "${aptopts[@]}" source --download-only "$package=$v" >/dev/null 2>&1); then
      fetched=1
      break
    fi
    echo "Debian's $package $v cannot be fetched; trying an older one" >&2
    rm -rf "$dir/download"
  done
  [ -n "$fetched" ] || { echo "no version of Debian's $package source could be fetched" >&2; return 1; }
  # apt has checked every file against the signed index already.
  dpkg-source --no-check -q -x "$dir"/download/"$package"_*.dsc "$dir/src" >/dev/null
  version=$(basename "$dir"/download/"$package"_*.dsc .dsc | cut -d_ -f2)
}
