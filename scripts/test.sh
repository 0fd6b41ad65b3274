#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs the whole test suite.
#   scripts/test.sh              normal build in build/
#   scripts/test.sh --sanitize   AddressSanitizer + UBSan build in build-asan/
#   scripts/test.sh --tsan       ThreadSanitizer build of the threaded tests in build-tsan/
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

dir=build; flags=(); labels=()
case "${1:-}" in
  --sanitize) dir=build-asan; flags=(-DSORVELA_SANITIZE=ON -DSORVELA_BENCHMARKS=OFF) ;;
  --tsan) dir=build-tsan; flags=(-DSORVELA_TSAN=ON -DSORVELA_BENCHMARKS=OFF); labels=(-L threads) ;;
  "") ;;
  *) echo "usage: $0 [--sanitize|--tsan]" >&2; exit 2 ;;
esac

jobs=$(nproc)
cmake -S . -B "$dir" -G Ninja -DSORVELA_WERROR=${SORVELA_WERROR:-OFF} "${flags[@]}" >/dev/null
cmake --build "$dir" -j "$jobs"
# Tests start their own servers on loopback; run a few at a time.
ctest --test-dir "$dir" --output-on-failure -j "$(( jobs < 4 ? jobs : 4 ))" "${labels[@]}"
