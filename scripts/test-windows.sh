#!/usr/bin/env bash
# Cross-builds what has a Windows side of its own and links no Qt (the
# settings store with its registry back end) with MinGW-w64 into
# build-windows/, and runs its tests under Wine in a private Wine prefix.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh windows

dir=build-windows
export WINEPREFIX=$PWD/$dir/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DSORVELA_WERROR=${SORVELA_WERROR:-OFF} >/dev/null
cmake --build "$dir" -j "$(nproc)"
# The prefix's Wine server outlives the tests; end it with them.
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT
ctest --test-dir "$dir" --output-on-failure
