#!/usr/bin/env bash
# Whole-process comparison: the same 128 kbit/s MP3 stream from a local
# Icecast played for N seconds by sorvela-play and by ffplay -nodisp,
# both through the same SDL audio driver. Prints CPU seconds (user+sys)
# and peak RSS of each, and their ratios, from one run.
#
#   bench/cpu_vs_ffplay.sh [SECONDS]        (default 60)
#   BUILD_DIR=build-x bench/cpu_vs_ffplay.sh   (default build)
#   SDL_AUDIODRIVER=pulseaudio bench/cpu_vs_ffplay.sh   (default dummy)
#
# Needs sorvela-play and icecast-fixture-run built in BUILD_DIR, ffplay,
# and GNU time (/usr/bin/time).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
if ! [[ $seconds =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
  echo "usage: $0 [SECONDS]" >&2
  exit 2
fi
build=${BUILD_DIR:-build}
play=$build/tools/player/sorvela-play
fixture=$build/tools/icecast/icecast-fixture-run
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

for f in "$play" "$fixture"; do
  [ -x "$f" ] || { echo "missing $f: build it first (cmake --build $build)" >&2; exit 1; }
done
command -v ffplay >/dev/null || { echo "ffplay not found" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time (GNU time) not found" >&2; exit 1; }

work=$(mktemp -d)
fixture_pid=
cleanup() {
  if [ -n "$fixture_pid" ]; then
    kill -TERM "$fixture_pid" 2>/dev/null || true
    wait "$fixture_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

"$fixture" --codec mp3 --mount bench --name "Benchmark tone" >"$work/url" 2>"$work/fixture.log" &
fixture_pid=$!
for _ in $(seq 300); do
  [ -s "$work/url" ] && break
  kill -0 "$fixture_pid" 2>/dev/null || break
  sleep 0.1
done
url=$(head -n1 "$work/url")
if [ -z "$url" ]; then
  echo "the Icecast fixture did not start:" >&2
  cat "$work/fixture.log" >&2
  exit 1
fi

# Icecast bursts up to 64 KiB of what the source has sent so far to a new
# listener; give the mount that much history so both players get the same
# start (64 KiB is 4 s at 128 kbit/s).
sleep 5

# Both are measured over the same wall time from process start: sorvela-play
# ends itself after --seconds, ffplay is stopped by timeout.
echo "stream: $url, $seconds s each, SDL_AUDIODRIVER=$SDL_AUDIODRIVER"
/usr/bin/time -v -o "$work/ours.time" \
  "$play" --seconds "$seconds" "$url" </dev/null >"$work/ours.out" 2>&1 ||
  { echo "sorvela-play failed:" >&2; tail -n 20 "$work/ours.out" >&2; exit 1; }
# A figure only counts when the stream really played to the end of the run.
if ! grep -qx playing "$work/ours.out" || grep -qx ended "$work/ours.out"; then
  echo "sorvela-play did not play the whole time:" >&2; tail -n 20 "$work/ours.out" >&2; exit 1
fi
echo "sorvela-play: $(grep -c '^state: active=1' "$work/ours.out") of $(grep -c '^state:' "$work/ours.out") once-a-second states were playing"
# ffplay's -t never ends a live stream (it drops the packets past the
# limit and waits for an end of file that never comes), so it is stopped
# after the same wall time instead; timeout answers 124 for that.
status=0
/usr/bin/time -v -o "$work/ffplay.time" \
  timeout -s TERM "$seconds" ffplay -nodisp -autoexit -loglevel error "$url" \
  </dev/null >"$work/ffplay.out" 2>&1 || status=$?
if [ "$status" -ne 124 ]; then
  echo "ffplay ended early (status $status):" >&2; tail -n 20 "$work/ffplay.out" >&2; exit 1
fi

# cpu seconds (user+sys), peak RSS in KiB, wall clock text
measure() {
  awk -F': ' '
    /User time \(seconds\)/ { user = $2 }
    /System time \(seconds\)/ { sys = $2 }
    /Maximum resident set size/ { rss = $2 }
    /Elapsed \(wall clock\)/ { wall = $2 }
    END { printf "%.2f %d %s\n", user + sys, rss, wall }' "$1"
}
read -r ours_cpu ours_rss ours_wall < <(measure "$work/ours.time")
read -r ff_cpu ff_rss ff_wall < <(measure "$work/ffplay.time")

printf '%-14s %12s %14s %10s\n' program "cpu s" "peak RSS KiB" wall
printf '%-14s %12s %14s %10s\n' sorvela-play "$ours_cpu" "$ours_rss" "$ours_wall"
printf '%-14s %12s %14s %10s\n' "ffplay -nodisp" "$ff_cpu" "$ff_rss" "$ff_wall"
awk -v a="$ours_cpu" -v b="$ff_cpu" -v c="$ours_rss" -v d="$ff_rss" 'BEGIN {
  if (b > 0) printf "cpu ratio (sorvela-play / ffplay): %.2f\n", a / b;
  else print "cpu ratio: ffplay used no measurable CPU";
  if (d > 0) printf "peak RSS ratio (sorvela-play / ffplay): %.2f\n", c / d }'
