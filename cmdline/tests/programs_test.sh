#!/usr/bin/env bash
# --help and --version of both programs print and exit 0, an unknown option
# prints the usage on stderr and exits 2, and none of these opens a window,
# takes the single-instance guard or writes a file: they run with no
# display (a window would fail there) in empty private folders that must
# stay empty.
#   programs_test.sh PLAYER SORVELA_PLAY VERSION
set -euo pipefail
player=$1 play=$2 version=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp/home XDG_DATA_HOME=$tmp/data XDG_CONFIG_HOME=$tmp/config XDG_RUNTIME_DIR=$tmp/run
export XDG_CACHE_HOME=$tmp/cache TMPDIR=$tmp/tmp QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy
unset DISPLAY WAYLAND_DISPLAY SORVELA_APP_DIR DBUS_SESSION_BUS_ADDRESS
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" "$XDG_CACHE_HOME" "$TMPDIR"
chmod 700 "$XDG_RUNTIME_DIR"
# The portable player keeps its files beside itself: a copy in a folder of
# ours shows whether it wrote any.
mkdir "$tmp/app"
cp "$player" "$tmp/app/"
player=$tmp/app/$(basename "$player")

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# expect STATUS STDOUT-PATTERN STDERR-PATTERN PROGRAM ARGS...
# (grep -E patterns; an empty pattern means the stream must be empty)
expect() {
  local want=$1 outpat=$2 errpat=$3 status=0
  shift 3
  timeout 20 "$@" >"$tmp/out" 2>"$tmp/err" </dev/null || status=$?
  local what="$(basename "$1") ${*:2}"
  [ "$status" = "$want" ] || fail "$what: exit status $status, expected $want"
  for stream in out err; do
    local pattern=$outpat
    [ "$stream" = err ] && pattern=$errpat
    if [ -z "$pattern" ]; then
      [ ! -s "$tmp/$stream" ] || fail "$what: unexpected std$stream: $(cat "$tmp/$stream")"
    else
      grep -Eq -- "$pattern" "$tmp/$stream" || fail "$what: std$stream does not match '$pattern': $(cat "$tmp/$stream")"
    fi
  done
  rm -f "$tmp/out" "$tmp/err"
  local left
  left=$(find "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" "$XDG_CACHE_HOME" "$TMPDIR" "$tmp/app" \
    -mindepth 1 ! -path "$player")
  [ -z "$left" ] || fail "$what: left files behind: $left"
}

v=${version//./\\.}
expect 0 "^sorvela-radio-player $v\$" "" "$player" --version
expect 0 "^usage: sorvela-radio-player " "" "$player" --help
expect 0 "^usage: sorvela-radio-player " "" "$player" -h
expect 0 "^sorvela-radio-player $v\$" "" "$player" -platform xcb --version
expect 2 "" "unknown option '--bogus'" "$player" --bogus
expect 2 "" "^usage: sorvela-radio-player " "$player" --bogus
expect 2 "" "unexpected argument 'radio.cfg'" "$player" radio.cfg

expect 0 "^sorvela-play $v\$" "" "$play" --version
expect 0 "^usage: sorvela-play " "" "$play" --help
expect 0 "^usage: sorvela-play " "" "$play" http://127.0.0.1:9/ --help
expect 2 "" "^usage: sorvela-play " "$play" --bogus
expect 2 "" "^usage: sorvela-play " "$play"

if [ "$failures" -ne 0 ]; then
  echo "$failures failures" >&2
  exit 1
fi
echo "command line tests passed"
