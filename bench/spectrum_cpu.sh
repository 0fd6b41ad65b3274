#!/usr/bin/env bash
# What the live spectrum costs the whole player: two copies of the player
# play the same local station side by side under Xvfb, one with its window
# on screen (the spectrum drawn 50 times a second), one minimized (the
# spectrum's feed stopped, everything else the same). After a warm-up, it
# reads each process's CPU time (user + system, from /proc/PID/stat) at the
# start and the end of the measured span, and prints both and their
# difference. Run side by side, both see the same machine load. Beside them
# run the floor under that difference (bench/wake_floor.cpp): a shown Qt
# window whose 20 ms timer does nothing, and a plain thread that wakes every
# 20 ms and does nothing.
#
#   bench/spectrum_cpu.sh [SECONDS] [ROUNDS]   (default 60 s, 1 round)
#   BUILD_DIR=build-x                          (default build)
#   SPECTRUM_DISPLAY=:26                       X display for Xvfb (default :26)
#   SPECTRUM_SOURCE=tone                       tone: the Icecast fixture's steady sine (default);
#                                              music: a changing, music-like MP3 made with ffmpeg,
#                                              served in a loop by the test station
#
# Needs the player, icecast-fixture-run, teststation and wake_floor built in BUILD_DIR,
# Xvfb, and ffmpeg for the music source. Not part of the test suite: it is
# a measurement.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
rounds=${2:-1}
build=${BUILD_DIR:-build}
display=${SPECTRUM_DISPLAY:-:26}
player=$build/app/sorvela-radio-player
fixture=$build/tools/icecast/icecast-fixture-run
floor=$build/bench/wake_floor
for f in "$player" "$fixture" "$floor"; do
  [ -x "$f" ] || { echo "missing $f: build it first (cmake --build $build)" >&2; exit 1; }
done
command -v Xvfb >/dev/null || { echo "Xvfb not found" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb "$display" -nolisten tcp -screen 0 1024x768x24 >"$work/xvfb.log" 2>&1 &
pids+=($!)
case ${SPECTRUM_SOURCE:-tone} in
  tone)
    "$fixture" --codec mp3 --mount spectrum --name "Spectrum bench" >"$work/url" 2>"$work/fixture.log" &
    ;;
  music)
    # Notes that change four times a second over a bass line, with decaying
    # noise bursts: every band of the spectrum moves all the time.
    ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i \
      "aevalsrc='0.25*sin(2*PI*(330+110*floor(mod(t*4,7)))*t)*exp(-5*mod(t,0.25))+0.2*sin(2*PI*(55+27.5*floor(mod(t,4)))*t)+0.15*(random(0)-0.5)*exp(-10*mod(t,0.5))':s=44100:d=30" \
      -ac 2 -c:a libmp3lame -b:a 128k "$work/music.mp3"
    "$build/tools/teststation/teststation" "$work/music.mp3" >"$work/url" 2>"$work/fixture.log" &
    ;;
  *) echo "SPECTRUM_SOURCE is tone or music" >&2; exit 2 ;;
esac
pids+=($!)
for _ in $(seq 300); do
  [ -s "$work/url" ] && break
  sleep 0.1
done
url=$(head -n1 "$work/url")
[ -n "$url" ] || { echo "the Icecast fixture did not start:" >&2; cat "$work/fixture.log" >&2; exit 1; }

# CPU seconds (user + system) of a process so far.
cpu() { awk -v hz="$(getconf CLK_TCK)" '{ sub(/.*\) /, ""); printf "%.2f", ($12 + $13) / hz }' "/proc/$1/stat"; }

# One copy of the player per case: its own executable path (the
# single-instance guard is per executable), settings and folder.
start() {
  local name=$1 minimized=$2
  mkdir -p "$work/$name/config/Sorvela Radio Player 3" "$work/$name/app"
  cp "$player" "$work/$name/player"
  printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Sorvela Radio Player 3\\Sorvela Radio Player 3]\n"urltoplay"="%s"\n"auto"="1"\n"minimize"="%s"\n' \
    "$url" "$minimized" >"$work/$name/config/Sorvela Radio Player 3/settings.reg"
  DISPLAY=$display QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$work/$name/config" SORVELA_APP_DIR="$work/$name/app" \
    SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} "$work/$name/player" >"$work/$name.log" 2>&1 &
  pids+=($!)
  echo $!
}

printf '%-6s %16s %16s %12s %14s %14s\n' round "shown (s)" "minimized (s)" "difference" "Qt timer (s)" "thread (s)"
for round in $(seq "$rounds"); do
  shown=$(start "shown$round" 0)
  hidden=$(start "hidden$round" 1)
  DISPLAY=$display QT_QPA_PLATFORM=xcb "$floor" qt >/dev/null 2>&1 &
  qt=$!
  "$floor" thread &
  thread=$!
  pids+=("$qt" "$thread")
  sleep 10  # connect, buffer, and let the minimized one go away
  s0=$(cpu "$shown"); h0=$(cpu "$hidden"); q0=$(cpu "$qt"); t0=$(cpu "$thread")
  sleep "$seconds"
  s1=$(cpu "$shown"); h1=$(cpu "$hidden"); q1=$(cpu "$qt"); t1=$(cpu "$thread")
  kill -TERM "$shown" "$hidden" "$qt" "$thread"
  wait "$shown" "$hidden" "$qt" "$thread" 2>/dev/null || true
  awk -v r="$round" -v s="$s1" -v s0="$s0" -v h="$h1" -v h0="$h0" -v q="$q1" -v q0="$q0" -v t="$t1" -v t0="$t0" \
    'BEGIN { printf "%-6s %16.2f %16.2f %12.2f %14.2f %14.2f\n", r, s - s0, h - h0, (s - s0) - (h - h0), q - q0, t - t0 }'
done
echo "CPU seconds over ${seconds} s of playing, each copy of the player as a whole;"
echo "beside them, the same span of a 20 ms wake-up that does nothing."
