#!/usr/bin/env bash
# Long-run check: the player (under Xvfb) and sorvela-play both play the same
# local Icecast station, whose title changes every 2 s through the admin API.
# Every 10 s it samples each process's RSS, threads, open descriptors and CPU
# time into OUT/samples.csv; at the end it prints, per process and measure,
# the least-squares slope per hour, over the whole run and after the warm-up.
#
#   bench/soak.sh [SECONDS] [OUT]      (default 7200 s, OUT a fresh temp folder)
#   bench/soak.sh --summary OUT        slopes of a run so far (or of one that stopped)
#   BUILD_DIR=build-x                  (default build)
#   SOAK_DISPLAY=:24                   X display to start Xvfb on (default: a free one)
#   SOAK_WARMUP=300                    seconds left out of the "after warm-up" slopes
#
# Needs the player, sorvela-play and icecast-fixture-run built in BUILD_DIR,
# and Xvfb. Not part of the test suite: it is a measurement.
set -euo pipefail
cd "$(dirname "$0")/.."

warmup=${SOAK_WARMUP:-300}

summary() {
  local csv=$1/samples.csv
  [ -s "$csv" ] || { echo "no samples in $csv" >&2; return 1; }
  awk -F, -v warm="$warmup" '
    NR == 1 { next }
    {
      p = $2; t = $1 / 3600.0
      if (!(p in n0)) { order[++procs] = p; first_t[p] = $1 }
      last_t[p] = $1
      for (m = 3; m <= 6; ++m) {
        fit(p SUBSEP m SUBSEP "all", t, $m)
        if ($1 - first_t[p] >= warm) fit(p SUBSEP m SUBSEP "warm", t, $m)
        if (!((p SUBSEP m) in firstv)) firstv[p SUBSEP m] = $m
        lastv[p SUBSEP m] = $m
      }
      n0[p]++
    }
    function fit(k, x, y) { N[k]++; SX[k] += x; SY[k] += y; SXX[k] += x * x; SXY[k] += x * y }
    function slope(k,   d) {
      if (N[k] < 2) return "-"
      d = N[k] * SXX[k] - SX[k] * SX[k]
      return d == 0 ? "-" : sprintf("%.3f", (N[k] * SXY[k] - SX[k] * SY[k]) / d)
    }
    END {
      split("rss_kib threads fds cpu_s", name, " ")
      printf "%-14s %-8s %8s %12s %12s %16s %16s\n", "process", "measure", "samples", "first", "last",
             "slope/h all", "slope/h warm"
      for (i = 1; i <= procs; ++i) {
        p = order[i]
        for (m = 3; m <= 6; ++m) {
          printf "%-14s %-8s %8d %12s %12s %16s %16s\n", p, name[m - 2], n0[p], firstv[p SUBSEP m],
                 lastv[p SUBSEP m], slope(p SUBSEP m SUBSEP "all"), slope(p SUBSEP m SUBSEP "warm")
        }
        printf "%-14s ran %.0f s (warm-up %d s; cpu_s slope = CPU seconds used per hour)\n", p,
               last_t[p] - first_t[p], warm
      }
    }' "$csv"
}

if [ "${1:-}" = "--summary" ]; then
  [ -n "${2:-}" ] || { echo "usage: $0 --summary OUT" >&2; exit 2; }
  summary "$2"
  exit
fi

seconds=${1:-7200}
if ! [[ $seconds =~ ^[0-9]+$ ]] || [ "$seconds" -lt 20 ]; then
  echo "usage: $0 [SECONDS>=20] [OUT] | --summary OUT" >&2
  exit 2
fi
out=${2:-$(mktemp -d)}
mkdir -p "$out"
out=$(cd "$out" && pwd)
build=${BUILD_DIR:-build}
program=$build/app/sorvela-radio-player
play=$build/tools/player/sorvela-play
fixture=$build/tools/icecast/icecast-fixture-run
for f in "$program" "$play" "$fixture"; do
  [ -x "$f" ] || { echo "missing $f: build it first (cmake --build $build)" >&2; exit 1; }
done
command -v Xvfb >/dev/null || { echo "Xvfb not found" >&2; exit 1; }

pids=()
cleanup() {  # last started first: the players go before their X server and station
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; --i)); do
    kill -TERM "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

"$fixture" --codec mp3 --mount soak --name "Soak station" --title-every 2 \
  >"$out/url" 2>"$out/fixture.log" &
pids+=($!)
for _ in $(seq 300); do
  [ -s "$out/url" ] && break
  sleep 0.1
done
url=$(head -n1 "$out/url")
[ -n "$url" ] || { echo "the Icecast fixture did not start:" >&2; cat "$out/fixture.log" >&2; exit 1; }

display=${SOAK_DISPLAY:-}
if [ -z "$display" ]; then
  for n in $(seq 150 199); do
    [ -e "/tmp/.X$n-lock" ] || { display=:$n; break; }
  done
fi
Xvfb "$display" -nolisten tcp -screen 0 1024x768x24 >"$out/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  [ -e "/tmp/.X11-unix/X${display#:}" ] && break
  sleep 0.1
done

# The player starts on the stored station by itself ("auto"), with its own
# settings and application folders.
mkdir -p "$out/config/Sorvela Radio Player 3" "$out/app"
printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Sorvela Radio Player 3\\Sorvela Radio Player 3]\n"urltoplay"="%s"\n"auto"="1"\n' \
  "$url" >"$out/config/Sorvela Radio Player 3/settings.reg"
DISPLAY=$display QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$out/config" SORVELA_APP_DIR="$out/app" \
  SDL_AUDIODRIVER=dummy "$program" >"$out/player.log" 2>&1 &
player=$!
pids+=($player)
SDL_AUDIODRIVER=dummy "$play" --seconds "$((seconds + 60))" "$url" </dev/null >"$out/cli.log" 2>&1 &
cli=$!
pids+=($cli)

ticks=$(getconf CLK_TCK)
sample() {  # elapsed name pid
  local status fds stat
  status=$(cat "/proc/$3/status" 2>/dev/null) || return 1
  fds=$(find "/proc/$3/fd" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l)
  stat=$(cat "/proc/$3/stat" 2>/dev/null) || return 1
  stat=${stat##*) }  # fields after the command name
  awk -v t="$1" -v p="$2" -v fds="$fds" -v stat="$stat" -v hz="$ticks" '
    /^VmRSS:/ { rss = $2 } /^Threads:/ { thr = $2 }
    END { split(stat, f, " "); printf "%d,%s,%d,%d,%d,%.2f\n", t, p, rss, thr, fds, (f[12] + f[13]) / hz }' \
    <<<"$status"
}

echo "elapsed_s,process,rss_kib,threads,fds,cpu_s" >"$out/samples.csv"
echo "soak: $url for $seconds s, display $display, samples in $out/samples.csv"
start=$(date +%s)
sleep 10  # the first sample when both are playing
while :; do
  now=$(($(date +%s) - start))
  [ "$now" -ge "$seconds" ] && break
  sample "$now" player "$player" >>"$out/samples.csv" || { echo "the player ended early" >&2; break; }
  sample "$now" sorvela-play "$cli" >>"$out/samples.csv" || { echo "sorvela-play ended early" >&2; break; }
  sleep $((10 - ($(date +%s) - start) % 10))
done
echo "titles seen by sorvela-play: $(grep -c '^title' "$out/cli.log" || true)"
summary "$out" | tee "$out/summary.txt"
