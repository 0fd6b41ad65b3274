#!/usr/bin/env bash
# Whole-process comparison: the same AAC audio (128 kbit/s, ADTS) played for
# N seconds by sorvela-play once as an ICY stream from the test station and
# once as a live HLS station (2 s packed-audio segments) from the HLS test
# server. Prints CPU seconds (user+sys) and peak RSS of each run and the CPU
# ratio; the HLS path should cost at most 1.2 times the ICY path.
#
#   bench/hls_vs_icy_cpu.sh [SECONDS]          (default 60)
#   BUILD_DIR=build-x bench/hls_vs_icy_cpu.sh  (default build)
#   SDL_AUDIODRIVER=pulseaudio bench/hls_vs_icy_cpu.sh   (default dummy)
#
# Needs sorvela-play, teststation and hlsstation built in BUILD_DIR, ffmpeg,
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
icy=$build/tools/teststation/teststation
hls=$build/tools/hlsserver/hlsstation
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
for f in "$play" "$icy" "$hls"; do
  [ -x "$f" ] || { echo "missing $f: build it first (cmake --build $build)" >&2; exit 1; }
done
command -v ffmpeg >/dev/null || { echo "ffmpeg not found" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time (GNU time) not found" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# One encode, two ways to serve it: music-like (a chord with noise) rather
# than a pure tone, so the decoder does a station's work.
ffmpeg -nostdin -v error -f lavfi \
  -i "aevalsrc=0.2*sin(2*PI*220*t)+0.2*sin(2*PI*277*t)+0.2*sin(2*PI*330*t):s=44100:d=120:c=stereo" \
  -f lavfi -i "anoisesrc=d=120:c=pink:a=0.05:r=44100" \
  -filter_complex "[0][1]amix=inputs=2,aformat=channel_layouts=stereo" \
  -c:a aac -b:a 128k -f adts "$work/audio.aac"
mkdir "$work/seg"
ffmpeg -nostdin -v error -i "$work/audio.aac" -c copy -f segment -segment_time 2 -segment_format adts \
  "$work/seg/s%03d.aac"

"$icy" "$work/audio.aac" --type audio/aac >"$work/icy.url" 2>&1 &
pids+=($!)
"$hls" --seconds 2 "$work"/seg/s*.aac >"$work/hls.url" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  [ -s "$work/icy.url" ] && [ -s "$work/hls.url" ] && break
  sleep 0.1
done
icy_url=$(head -n1 "$work/icy.url")
hls_url=$(head -n1 "$work/hls.url")
[[ $icy_url == http* && $hls_url == http* ]] || { echo "a server did not start" >&2; exit 1; }

run() {  # name url
  /usr/bin/time -v -o "$work/$1.time" "$play" --seconds "$seconds" "$2" </dev/null >"$work/$1.out" 2>&1 ||
    { echo "sorvela-play failed on $1:" >&2; tail -n 20 "$work/$1.out" >&2; exit 1; }
  if ! grep -qx playing "$work/$1.out" || grep -qx ended "$work/$1.out"; then
    echo "sorvela-play did not play $1 the whole time:" >&2; tail -n 20 "$work/$1.out" >&2; exit 1
  fi
  echo "$1: $(grep -c '^state: active=1' "$work/$1.out") of $(grep -c '^state:' "$work/$1.out") once-a-second states were playing"
}
measure() {
  awk -F': ' '
    /User time \(seconds\)/ { user = $2 }
    /System time \(seconds\)/ { sys = $2 }
    /Maximum resident set size/ { rss = $2 }
    END { printf "%.2f %d\n", user + sys, rss }' "$1"
}
echo "same AAC audio, $seconds s each, SDL_AUDIODRIVER=$SDL_AUDIODRIVER"
run icy "$icy_url"
run hls "$hls_url"
read -r icy_cpu icy_rss < <(measure "$work/icy.time")
read -r hls_cpu hls_rss < <(measure "$work/hls.time")
printf '%-6s %8s %14s\n' path "cpu s" "peak RSS KiB"
printf '%-6s %8s %14s\n' ICY "$icy_cpu" "$icy_rss"
printf '%-6s %8s %14s\n' HLS "$hls_cpu" "$hls_rss"
awk -v a="$hls_cpu" -v b="$icy_cpu" 'BEGIN {
  if (b <= 0) { print "cpu ratio: the ICY run used no measurable CPU"; exit }
  r = a / b; printf "cpu ratio (HLS / ICY): %.2f (target: at most 1.20)\n", r }'
