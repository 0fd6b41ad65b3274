#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz/) and runs each for
# SECONDS (default 60) on its seed corpus and dictionary. Fails on the first
# finding: the crashing input is left as build-fuzz/findings/<target>/crash-*,
# and replays with  build-fuzz/<folder>/fuzz/<target> <that file>.
#
#   scripts/fuzz.sh [SECONDS]
#   FUZZ_JOBS=4 scripts/fuzz.sh     targets run side by side (default: half the cores, at most 4)
#   FUZZ_TARGETS="playlist_fuzz" scripts/fuzz.sh 600
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh fuzz

seconds=${1:-60}
[[ $seconds =~ ^[0-9]+$ ]] && [ "$seconds" -ge 1 ] || { echo "usage: $0 [SECONDS]" >&2; exit 2; }
dir=build-fuzz
cores=$(nproc)
jobs=${FUZZ_JOBS:-$(( cores / 2 < 1 ? 1 : (cores / 2 > 4 ? 4 : cores / 2) ))}

CC=clang-14 CXX=clang++-14 cmake -S . -B "$dir" -G Ninja -DSORVELA_FUZZ=ON -DSORVELA_BENCHMARKS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" --target fuzzers -j "$cores"

# Every */fuzz/<name>.cpp with a corpus/<name>/ beside it is a target.
mapfile -t sources < <(find . -path ./build\* -prune -o -path '*/fuzz/*_fuzz.cpp' -print | sort)
targets=()
for src in "${sources[@]}"; do
  name=$(basename "$src" .cpp)
  if [ -n "${FUZZ_TARGETS:-}" ] && [[ " $FUZZ_TARGETS " != *" $name "* ]]; then continue; fi
  targets+=("$src")
done
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets" >&2; exit 1; }

run_one() {  # source file
  local src=$1 name folder binary findings corpus dict=()
  name=$(basename "$src" .cpp)
  folder=$(dirname "${src#./}")
  binary=$dir/$folder/$name
  findings=$dir/findings/$name
  corpus=$dir/corpus/$name  # the run's own corpus grows here; the seeds stay as checked in
  mkdir -p "$findings" "$corpus"
  [ -f "$folder/$name.dict" ] && dict=(-dict="$folder/$name.dict")
  # ASan/UBSan findings abort; a leak counts too. -rss_limit_mb catches growth.
  if "$binary" "$corpus" "$folder/corpus/$name" "${dict[@]}" -max_total_time="$seconds" -rss_limit_mb=2048 \
      -timeout=10 -print_final_stats=1 -artifact_prefix="$findings/" >"$findings/log" 2>&1; then
    echo "$name: $(awk '/stat::number_of_executed_units/ { print $2 }' "$findings/log") runs, no finding"
  else
    echo "$name: FINDING (see $findings/log)"
    grep -m 3 -E 'ERROR|SUMMARY|runtime error|deadly signal' "$findings/log" || tail -n 5 "$findings/log"
    return 1
  fi
}

echo "fuzzing ${#targets[@]} targets for $seconds s each, $jobs at a time"
failed=0
running=0
pids=()
for src in "${targets[@]}"; do
  run_one "$src" &
  pids+=($!)
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
[ "$failed" -eq 0 ] || { echo "fuzzing found faults" >&2; exit 1; }
echo "fuzz: every one of ${#targets[@]} targets ran without a finding"
