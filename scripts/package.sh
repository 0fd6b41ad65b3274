#!/usr/bin/env bash
# The Debian packages sorvela-radio-player and sorvela-play, built from this
# tree as a distribution builds them (debian/, Debian's FFmpeg, libcurl and
# SDL2, no update server), then checked with lintian.
#   scripts/package.sh [--out DIR]          build; fails on any lintian error
#   scripts/package.sh --test [--out DIR]   build, then install, run, upgrade
#                                           and remove the packages
# Defaults: --out build-deb. The .deb files, the build log and lintian's
# report end up in the out folder; the build itself runs in DIR/work, a copy
# of the tree's files (tracked and new, not ignored), always at the same
# path so that ccache finds its objects again.
#
# --test first builds the same tree with a lower version number, installs
# that with apt, plays a local Icecast station in the real window under Xvfb
# with a private HOME, upgrades to this version (the user's files and
# settings stay), checks the window, the skins, the station and sorvela-play
# again, then removes and purges both packages and checks that nothing of
# them is left and that the user's files are untouched. It acts as root only
# on the package database and in its own scratch folders, and purges the
# packages again on any exit.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/build-deb"
test_it=0
while [ $# -gt 0 ]; do
  case "$1" in
    --test) test_it=1; shift ;;
    --out) out="$2"; shift 2 ;;
    *) echo "usage: $0 [--test] [--out DIR]" >&2; exit 2 ;;
  esac
done
mkdir -p "$out"
out="$(cd "$out" && pwd)"
"$root/scripts/install-deps.sh" package

sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
jobs=$(nproc)
[ "$jobs" -gt 3 ] && jobs=3
version=$(sed -n 's/^project(SorvelaRadioPlayer VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { echo "no version in CMakeLists.txt's project()" >&2; exit 1; }
arch=$(dpkg --print-architecture)
host=$(dpkg-architecture -qDEB_HOST_GNU_TYPE)
# debhelper gives the build a home of its own; ccache keeps using the real one.
ccache_dir=""
command -v ccache >/dev/null && ccache_dir=$(ccache -k cache_dir 2>/dev/null || true)

exec 9>"$out/.lock"
flock -n 9 || { echo "another scripts/package.sh uses $out" >&2; exit 1; }

# Copies the tree into DIR/work/src: what git tracks plus new files it does
# not ignore (so the build folders and build-libs stay out).
copy_tree() {
  rm -rf "$out/work"
  mkdir -p "$out/work/src"
  (cd "$root" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf -) | tar -xf - -C "$out/work/src"
}

# Builds the packages in DIR/work and moves the .debs into $1; $2 is
# DEB_BUILD_OPTIONS beyond the parallel jobs.
build_packages() {
  local dest=$1 options=$2 started=$SECONDS
  mkdir -p "$dest"
  rm -f "$dest"/*.deb
  echo "building the packages of $(cd "$out/work/src" && dpkg-parsechangelog -S Version) (log: $dest/build.log)"
  if ! (cd "$out/work/src" && env ${ccache_dir:+CCACHE_DIR="$ccache_dir"} \
      DEB_BUILD_OPTIONS="parallel=$jobs $options" dpkg-buildpackage -us -uc -b) >"$dest/build.log" 2>&1; then
    tail -n 60 "$dest/build.log" >&2
    echo "FAIL: the package build failed; the whole log is $dest/build.log" >&2
    exit 1
  fi
  echo "built in $((SECONDS - started)) s"
  mv "$out"/work/*.deb "$dest/"
  mv "$out"/work/*.changes "$out"/work/*.buildinfo "$dest/"
}

copy_tree
build_packages "$out" ""
changes=$(ls "$out"/sorvela-radio-player_"$version"_"$arch".changes)
# Errors fail; warnings and notes are listed for whoever reads the log.
if ! lintian --display-info --fail-on error "$changes" >"$out/lintian.txt" 2>&1; then
  cat "$out/lintian.txt" >&2
  echo "FAIL: lintian found errors" >&2
  exit 1
fi
echo "lintian: $(grep -c '^E:' "$out/lintian.txt" || true) errors, $(grep -c '^W:' "$out/lintian.txt" || true) warnings, $(grep -c '^[IP]:' "$out/lintian.txt" || true) notes ($out/lintian.txt)"
grep '^[EW]:' "$out/lintian.txt" || true
ls "$out"/*.deb

[ "$test_it" = 1 ] || exit 0

# ---------------------------------------------------------------- the test

# The version below this one, for the upgrade: 3.15 -> 3.14, 4.0 -> 3.99.
major=${version%%.*}
minor=${version#*.}
minor=${minor%%.*}
if [ "$minor" -gt 0 ]; then lower="$major.$((minor - 1))"; else lower="$((major - 1)).99"; fi
# The same tree with the lower number in its two places; the build's
# debian/rules checks that they agree, as for the real one.
sed -i "s/^project(SorvelaRadioPlayer VERSION $version /project(SorvelaRadioPlayer VERSION $lower /" "$out/work/src/CMakeLists.txt"
sed -i "1s/($version)/($lower)/" "$out/work/src/debian/changelog"
build_packages "$out/lower" "nocheck"

for p in sorvela-radio-player sorvela-play; do
  if dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null | grep -qv '^not-installed$'; then
    echo "$p is installed on this machine already; the test installs and removes it itself: purge it first" >&2
    exit 1
  fi
done

tmp=$(mktemp -d /tmp/sorvela-package-test.XXXXXX)
pids=()
installed=0
apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 -y -qq)
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  # Never leave the programs installed on a shared machine.
  if [ "$installed" = 1 ]; then "${apt[@]}" purge sorvela-radio-player sorvela-play >/dev/null 2>&1 || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
check() { local what=$1; shift; if "$@"; then echo "ok: $what"; else fail "$what"; fi; }

# Waits up to $1 tenths of a second for a command to succeed.
wait_for() {
  local tenths=$1
  shift
  for _ in $(seq "$tenths"); do "$@" && return 0; sleep 0.1; done
  return 1
}

# The private user: a home of its own, XDG folders at their defaults in it.
export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/run"
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME DBUS_SESSION_BUS_ADDRESS SORVELA_APP_DIR SORVELA_TEST_HOOKS
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
data="$HOME/.local/share/Sorvela Radio Player 3"
config="$HOME/.config/Sorvela Radio Player 3"

display=""
for n in $(seq 140 199); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
done
[ -n "$display" ] || { echo "no free X display number" >&2; exit 1; }
Xvfb "$display" -screen 0 800x600x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY="$display"
wait_for 100 xdotool getmouselocation >/dev/null 2>&1 || { echo "Xvfb did not start" >&2; exit 1; }

# A local Icecast station whose title changes every 2 s.
obj="$out/work/src/obj-$host"
"$obj/tools/icecast/icecast-fixture-run" --name "Package Test FM" --title-every 2 >"$tmp/icecast.out" 2>"$tmp/icecast.log" &
pids+=($!)
wait_for 300 test -s "$tmp/icecast.out" || { cat "$tmp/icecast.log" >&2; echo "the Icecast fixture did not start" >&2; exit 1; }
url=$(head -n1 "$tmp/icecast.out")


# The running window's status line (its test hooks), "" when none answers.
status() {
  python3 - "$XDG_RUNTIME_DIR" <<'EOF'
import glob, os, socket, sys
for path in glob.glob(os.path.join(sys.argv[1], "sorvela-radio-player-*")):
    if path.endswith(".lock"):
        continue
    try:
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.settimeout(2)
        s.connect(path)
        s.sendall(b"status\n")
        answer = b""
        while b"\n" not in answer:
            chunk = s.recv(4096)
            if not chunk:
                break
            answer += chunk
        print(answer.decode("utf-8", "replace").strip())
        break
    except OSError:
        pass
EOF
}
field() { status | tr ' ' '\n' | sed -n "s/^$1=//p"; }
playing_a_title() { [ "$(field playing)" = 1 ] && field info | grep -q 'Title%20[0-9]'; }

# The hash of every file in the user's home, one line each.
home_files() { (cd "$HOME" && find . -type f ! -path './.cache/*' -print0 | sort -z | xargs -0 -r sha256sum); }

# Runs the installed window until it plays the station; $1 names the run.
run_window() {
  local run=$1
  SORVELA_TEST_HOOKS=1 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$tmp/$run.raw" QT_QPA_PLATFORM=xcb \
    /usr/bin/sorvela-radio-player >"$tmp/$run.log" 2>&1 &
  window_pid=$!
  pids+=("$window_pid")
  check "$run: the window plays the station's titles" wait_for 300 playing_a_title
}
stop_window() {
  python3 -c 'import socket,sys,glob,os
for p in glob.glob(os.path.join(sys.argv[1],"sorvela-radio-player-*")):
    if not p.endswith(".lock"):
        s=socket.socket(socket.AF_UNIX); s.settimeout(2); s.connect(p); s.sendall(b"exit\n"); s.recv(64)' "$XDG_RUNTIME_DIR" 2>/dev/null || true
  for _ in $(seq 100); do kill -0 "$window_pid" 2>/dev/null || break; sleep 0.1; done
  kill "$window_pid" 2>/dev/null || true
  wait "$window_pid" 2>/dev/null || true
}

# The mean brightness (0..1) of the player's window.
window_brightness() {
  local id
  id=$(xdotool search --onlyvisible --name '^Sorvela Radio Player$' 2>/dev/null | head -n1)
  [ -n "$id" ] || { echo 0; return; }
  import -window "$id" "$tmp/window.png" 2>/dev/null
  convert "$tmp/window.png" -colorspace Gray -format '%[fx:mean]' info:
}

# --- the lower version, as a user had it
installed=1
"${apt[@]}" install "$out/lower/sorvela-radio-player_${lower}_$arch.deb" "$out/lower/sorvela-play_${lower}_$arch.deb" >"$tmp/apt.log" 2>&1 ||
  { cat "$tmp/apt.log" >&2; echo "FAIL: apt-get install of $lower" >&2; exit 1; }
check "$lower installed" test "$(/usr/bin/sorvela-radio-player --version)" = "sorvela-radio-player $lower"
# A first start in an empty home writes the default stations there.
SORVELA_TEST_HOOKS=1 SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=xcb /usr/bin/sorvela-radio-player >"$tmp/first.log" 2>&1 &
window_pid=$!
pids+=("$window_pid")
check "the first start writes the default stations into the data folder" wait_for 200 test -s "$data/radio.cfg"
stop_window
# Then the user's own station list and settings: the local station, played
# at start, in the installed skin Ivory, with the history on.
mkdir -p "$data" "$config"
printf 'Package Test FM|%s\r\nNowhere|http://127.0.0.1:9/none\r\n' "$url" >"$data/radio.cfg"
{
  printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Sorvela Radio Player 3\\Sorvela Radio Player 3]\n'
  printf '"skin"="Ivory"\n"auto"="1"\n"bub"="1"\n"urltoplay"="%s"\n"volume"=dword:00001388\n' "$url"
} >"$config/settings.reg"
run_window lower
stop_window
check "the history was written in the data folder" test -s "$data/history.txt"
home_files >"$tmp/home.before"

# --- upgrade
"${apt[@]}" install "$out/sorvela-radio-player_${version}_$arch.deb" "$out/sorvela-play_${version}_$arch.deb" >"$tmp/apt.log" 2>&1 ||
  { cat "$tmp/apt.log" >&2; echo "FAIL: apt-get install of $version over $lower" >&2; exit 1; }
check "the upgrade installed $version" test "$(dpkg-query -W -f='${Version}' sorvela-radio-player)" = "$version"
home_files >"$tmp/home.after"
check "the upgrade left the user's files and settings as they were" cmp -s "$tmp/home.before" "$tmp/home.after"

# --- this version
check "--version from /usr/bin" test "$(/usr/bin/sorvela-radio-player --version)" = "sorvela-radio-player $version"
check "sorvela-play --version" test "$(/usr/bin/sorvela-play --version)" = "sorvela-play $version"
check "the man pages" test -f /usr/share/man/man1/sorvela-radio-player.1.gz -a -f /usr/share/man/man1/sorvela-play.1.gz
desktop=/usr/share/applications/org.sorvela.RadioPlayer.desktop
check "the launcher entry validates" desktop-file-validate "$desktop"
icon=$(sed -n 's/^Icon=//p' "$desktop")
check "the launcher's icon is installed" test -f "/usr/share/icons/hicolor/48x48/apps/$icon.png" -a -f "/usr/share/icons/hicolor/scalable/apps/$icon.svg"
check "the metainfo validates and names $version" sh -c \
  "appstreamcli validate --no-net /usr/share/metainfo/*.metainfo.xml >/dev/null && grep -q '<release version=\"$version\"' /usr/share/metainfo/*.metainfo.xml"
cp "$data/radio.cfg" "$tmp/radio.cfg.before"
run_window upgraded
# The stored skin is applied only when the skin list offers it, and the
# installed skins are the only ones this user has: a light window is the
# installed Ivory, a dark one the built-in skin.
sleep 1
brightness=$(window_brightness)
cp "$tmp/window.png" "$out/test-window.png" 2>/dev/null || true
check "the installed skin Ivory is listed and applied (brightness $brightness)" \
  python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) > 0.6 else 1)" "$brightness"
raises_before=$(field raises)
/usr/bin/sorvela-radio-player --version >/dev/null
/usr/bin/sorvela-radio-player --help >/dev/null
check "--help and --version leave the running window alone" test "$(field raises)" = "$raises_before"
check "the sound reached the output" python3 - "$tmp/upgraded.raw" <<'EOF'
import struct, sys
data = open(sys.argv[1], "rb").read()[-44100 * 2 * 4 * 2:]
samples = struct.unpack("<%df" % (len(data) // 4), data[: len(data) // 4 * 4])
sys.exit(0 if samples and max(abs(s) for s in samples if s == s) > 0.01 else 1)
EOF
stop_window
check "the installed program wrote nothing beside itself" test ! -e /usr/bin/radio.cfg -a ! -e /usr/share/sorvela-radio-player/radio.cfg
check "the station list is the user's own" cmp -s "$data/radio.cfg" "$tmp/radio.cfg.before"

SDL_AUDIODRIVER=dummy timeout 60 /usr/bin/sorvela-play --seconds 6 "$url" >"$tmp/play.out" 2>&1 || true
if ! check "sorvela-play plays the station" sh -c \
  "grep -qx playing '$tmp/play.out' && grep -q \"^title: StreamTitle='Title [0-9]\" '$tmp/play.out' && grep -qx stopped '$tmp/play.out'"; then
  cat "$tmp/play.out" >&2
fi

# --- remove and purge
dpkg -L sorvela-radio-player sorvela-play | sort -u >"$tmp/owned"
home_files >"$tmp/home.before"
"${apt[@]}" remove sorvela-radio-player sorvela-play >"$tmp/apt.log" 2>&1 || { cat "$tmp/apt.log" >&2; fail "apt-get remove"; }
left_behind() {
  # Every file of the packages is gone, and so is every folder of theirs
  # that nothing else fills (the shared ones like /usr/bin stay).
  local path
  while IFS= read -r path; do
    if [ -L "$path" ] || [ -f "$path" ]; then
      echo "$path"
    elif [ -d "$path" ] && [ -z "$(ls -A "$path")" ]; then
      echo "$path"
    fi
  done <"$tmp/owned"
}
check "remove took every file of the packages" test -z "$(left_behind)"
home_files >"$tmp/home.after"
check "remove left the user's files alone" cmp -s "$tmp/home.before" "$tmp/home.after"
# The packages keep no configuration, so remove leaves nothing to purge;
# purge is tried on the installed packages.
"${apt[@]}" install "$out/sorvela-radio-player_${version}_$arch.deb" "$out/sorvela-play_${version}_$arch.deb" >"$tmp/apt.log" 2>&1 ||
  { cat "$tmp/apt.log" >&2; echo "FAIL: apt-get install of $version again" >&2; exit 1; }
if "${apt[@]}" purge sorvela-radio-player sorvela-play >"$tmp/apt.log" 2>&1; then
  installed=0
else
  cat "$tmp/apt.log" >&2
  fail "apt-get purge"
fi
for p in sorvela-radio-player sorvela-play; do
  check "$p is purged" sh -c "! dpkg-query -W -f='\${db:Status-Status}' $p 2>/dev/null | grep -qv '^not-installed\$'"
done
check "nothing of the packages is left" test -z "$(left_behind)"
check "no file on the system is the packages' any more" sh -c "! dpkg -S /usr/bin/sorvela-radio-player /usr/bin/sorvela-play >/dev/null 2>&1"
home_files >"$tmp/home.after"
check "purge left the user's files alone" cmp -s "$tmp/home.before" "$tmp/home.after"

if [ "$failures" -ne 0 ]; then
  echo "$failures package checks failed" >&2
  exit 1
fi
echo "package test passed"
