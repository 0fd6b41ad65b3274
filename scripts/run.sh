#!/usr/bin/env bash
# Installs what is missing, builds the player into build/ and starts it.
# Arguments are passed on to the player.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DSORVELA_BENCHMARKS=OFF >/dev/null
cmake --build build --target sorvela-radio-player -j "$(nproc)"
exec build/app/sorvela-radio-player "$@"
