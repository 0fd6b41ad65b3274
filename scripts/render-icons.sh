#!/usr/bin/env bash
# Renders the program's PNG icons from its SVG (a maintainer's step; the
# PNGs are committed, so a build needs no SVG renderer). Needs librsvg2-bin.
set -euo pipefail
cd "$(dirname "$0")/../data/icons"
for size in 16 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" org.sorvela.RadioPlayer.svg -o "org.sorvela.RadioPlayer-$size.png"
done
