#!/usr/bin/env bash
# Whole-process figure for a huge station list: the player starts with a
# radio.cfg of LINES stations (1,360,000 lines are about 50 MiB) and is timed
# from start until its main window is viewable; then it is ended and its
# peak RSS read. Prints seconds to the window and peak RSS in KiB.
#
#   bench/station_list_load.sh [LINES]     (default 1360000)
#   BUILD_DIR=build-x                      (default build)
#   BENCH_DISPLAY=:24                      X display for Xvfb (default: a free one)
#
# Needs the player built in BUILD_DIR, Xvfb, x11-utils and GNU time.
set -euo pipefail
cd "$(dirname "$0")/.."

lines=${1:-1360000}
[[ $lines =~ ^[0-9]+$ ]] || { echo "usage: $0 [LINES]" >&2; exit 2; }
build=${BUILD_DIR:-build}
program=$(realpath "$build/app/sorvela-radio-player")
[ -x "$program" ] || { echo "missing $program: build it first" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; --i)); do
    kill -TERM "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

display=${BENCH_DISPLAY:-}
if [ -z "$display" ]; then
  for n in $(seq 150 199); do
    [ -e "/tmp/.X$n-lock" ] || { display=:$n; break; }
  done
fi
if ! DISPLAY=$display xwininfo -root >/dev/null 2>&1; then
  Xvfb "$display" -nolisten tcp -screen 0 1024x768x24 >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    DISPLAY=$display xwininfo -root >/dev/null 2>&1 && break
    sleep 0.1
  done
fi

mkdir -p "$work/app" "$work/config"
awk -v n="$lines" 'BEGIN { for (i = 1; i <= n; ++i) printf "Station %07d|http://r%d.ex:8000/s\r\n", i, i % 97 }' \
  >"$work/app/radio.cfg"
echo "radio.cfg: $lines lines, $(stat -c %s "$work/app/radio.cfg") bytes"

# The window of this process (by _NET_WM_PID), once it is viewable.
viewable() {
  local id
  for id in $(DISPLAY=$display xwininfo -root -children 2>/dev/null | awk '/"Sorvela Radio Player"/ { print $1 }'); do
    DISPLAY=$display xprop -id "$id" _NET_WM_PID 2>/dev/null | grep -q "= $1\$" || continue
    DISPLAY=$display xwininfo -id "$id" 2>/dev/null | grep -q 'IsViewable' && return 0
  done
  return 1
}

start=$(date +%s.%N)
DISPLAY=$display QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$work/config" SORVELA_APP_DIR="$work/app" \
  SDL_AUDIODRIVER=dummy /usr/bin/time -v -o "$work/time" "$program" >"$work/player.log" 2>&1 &
timer=$!
for _ in $(seq 100); do
  player=$(pgrep -P "$timer" || true)
  [ -n "$player" ] && break
  sleep 0.05
done
[ -n "$player" ] || { echo "the player did not start" >&2; exit 1; }
shown=
for _ in $(seq 12000); do  # 10 minutes
  if viewable "$player"; then shown=$(date +%s.%N); break; fi
  kill -0 "$player" 2>/dev/null || break
  sleep 0.05
done
kill -TERM "$player" 2>/dev/null || true
wait "$timer" || true
[ -n "$shown" ] || { echo "the window never showed:" >&2; tail "$work/player.log" >&2; exit 1; }
rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time")
awk -v a="$start" -v b="$shown" -v r="$rss" 'BEGIN { printf "window viewable after %.2f s, peak RSS %d KiB\n", b - a, r }'
