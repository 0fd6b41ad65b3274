#!/usr/bin/env bash
# `cmake --install` into a private prefix: the launcher entry, icon and
# metainfo validate, and the installed program keeps its files in the
# user's data folder, while a portable copy keeps them beside itself, also
# in a folder its user cannot write.
#   install_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1 version=$2
tmp=$(mktemp -d)
pid=
cleanup() { [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null; chmod -R u+w "$tmp" 2>/dev/null; rm -rf "$tmp"; }
trap cleanup EXIT

prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
desktop-file-validate "$prefix/share/applications/org.sorvela.RadioPlayer.desktop"
metainfo=$prefix/share/metainfo/org.sorvela.RadioPlayer.metainfo.xml
appstreamcli validate --no-net "$metainfo" >/dev/null
# The release the software centre shows is the program's own version.
grep -q "<release version=\"$version\"" "$metainfo" || { echo "FAIL: the metainfo's release is not $version" >&2; exit 1; }
test -x "$prefix/bin/sorvela-radio-player"
test -x "$prefix/bin/sorvela-play"
for page in sorvela-radio-player sorvela-play; do
  test -f "$prefix/share/man/man1/$page.1"
done
test -f "$prefix/share/icons/hicolor/scalable/apps/org.sorvela.RadioPlayer.svg"
for size in 16 32 48 64 128 256; do
  test -f "$prefix/share/icons/hicolor/${size}x${size}/apps/org.sorvela.RadioPlayer.png"
done
test -d "$prefix/share/sorvela-radio-player"
for skin in Ivory "High Contrast"; do
  test -f "$prefix/share/sorvela-radio-player/skins/$skin/skin.qss"
  test -f "$prefix/share/sorvela-radio-player/skins/$skin/images/arrow-down.png"
done

export HOME=$tmp/home XDG_DATA_HOME=$tmp/data XDG_CONFIG_HOME=$tmp/config XDG_RUNTIME_DIR=$tmp/run
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
unset SORVELA_APP_DIR DBUS_SESSION_BUS_ADDRESS
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# Starts a program, waits (at most 20 s) for a file it writes at start, ends it.
run_until_written() {
  local program=$1 file=$2
  "$program" >"$tmp/out.log" 2>&1 &
  pid=$!
  for _ in $(seq 200); do
    [ -s "$file" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" || true
  pid=
  if [ ! -s "$file" ]; then
    echo "FAIL: $program did not write $file; its output:" >&2
    cat "$tmp/out.log" >&2
    exit 1
  fi
}

run_until_written "$prefix/bin/sorvela-radio-player" "$XDG_DATA_HOME/Sorvela Radio Player 3/radio.cfg"
if [ -e "$prefix/bin/radio.cfg" ]; then echo "FAIL: the installed program wrote beside itself" >&2; exit 1; fi

mkdir -p "$tmp/portable"
cp "$prefix/bin/sorvela-radio-player" "$tmp/portable/"
rm -rf "$XDG_DATA_HOME"
run_until_written "$tmp/portable/sorvela-radio-player" "$tmp/portable/radio.cfg"
if [ -e "$XDG_DATA_HOME/Sorvela Radio Player 3/radio.cfg" ]; then
  echo "FAIL: the portable program wrote to the data folder" >&2
  exit 1
fi
# A portable copy in a folder its user cannot write is still portable: it
# reads the user's own radio.cfg there and writes no new one in the data
# folder. Run as a normal user: root may write any folder.
user=$tmp/user
mkdir -p "$user/home" "$user/config" "$user/data" "$user/run" "$user/readonly"
cp "$prefix/bin/sorvela-radio-player" "$user/readonly/"
printf 'Mine|http://127.0.0.1:9/stream\r\n' >"$user/readonly/radio.cfg"
chmod 755 "$user" && chmod 700 "$user/run" && chmod 555 "$user/readonly"
as_user=()
if [ "$(id -u)" = 0 ]; then
  chmod 755 "$tmp"
  chown 65534:65534 "$user/home" "$user/config" "$user/data" "$user/run"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
before=$(cat "$user/readonly/radio.cfg")
HOME=$user/home XDG_CONFIG_HOME=$user/config XDG_DATA_HOME=$user/data XDG_RUNTIME_DIR=$user/run \
  "${as_user[@]}" "$user/readonly/sorvela-radio-player" >"$tmp/out.log" 2>&1 &
pid=$!
# The settings are written at start, before the stations are loaded; the
# deferred start-up (the favorites) follows a second later.
for _ in $(seq 200); do
  [ -s "$user/config/Sorvela Radio Player 3/settings.reg" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
sleep 1.5
kill -TERM "$pid" 2>/dev/null || true
wait "$pid" || true
pid=
if [ ! -s "$user/config/Sorvela Radio Player 3/settings.reg" ]; then
  echo "FAIL: the read-only portable copy did not start; its output:" >&2
  cat "$tmp/out.log" >&2
  exit 1
fi
if [ -e "$user/data/Sorvela Radio Player 3/radio.cfg" ]; then
  echo "FAIL: a portable copy in a read-only folder wrote its stations to the data folder" >&2
  exit 1
fi
if [ "$(cat "$user/readonly/radio.cfg")" != "$before" ]; then
  echo "FAIL: the read-only portable copy's radio.cfg changed" >&2
  exit 1
fi
echo "install test passed"
