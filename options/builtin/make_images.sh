#!/bin/sh
# Draws the built-in skin's arrow images (ImageMagick). They are drawn at
# twice the size they are shown at, so they stay sharp on a display scaled x2.
# Run again after changing a colour; the results are committed.
set -e
cd "$(dirname "$0")"
arrow() { # name colour
  convert -size 20x12 xc:none -fill "$2" -stroke "$2" -strokewidth 1 \
    -draw 'polygon 2,2 18,2 10,10' "$1-down.png"
  convert "$1-down.png" -flip "$1-up.png"
}
arrow arrow '#f3c3cc'
arrow arrow-off '#6a4049'
