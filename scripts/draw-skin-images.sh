#!/bin/sh
# Draws the arrow images of the built-in skin and of the shipped skins with
# ImageMagick (a maintainer's step; the PNGs are committed, so a build needs
# no ImageMagick). Each is drawn at twice the size it is shown at, so it stays
# sharp on a display scaled x2. Run again after changing an arrow colour.
set -e
root="$(cd "$(dirname "$0")/.." && pwd)"
arrows() { # folder normal-colour off-colour
  mkdir -p "$1"
  for kind in "arrow:$2" "arrow-off:$3"; do
    name=${kind%%:*} colour=${kind#*:}
    convert -size 20x12 xc:none -fill "$colour" -stroke "$colour" -strokewidth 1 \
      -draw 'polygon 2,2 18,2 10,10' "$1/$name-down.png"
    convert "$1/$name-down.png" -flip "$1/$name-up.png"
  done
}
arrows "$root/options/builtin" '#f3c3cc' '#6a4049'
arrows "$root/skins/Ivory/images" '#5a3a42' '#c4b6ba'
arrows "$root/skins/High Contrast/images" '#ffffff' '#8c8c8c'
