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

# The built-in skin's message box icons, 64 pixels for a 32-pixel place.
icons="$root/options/builtin"
convert -size 64x64 xc:none -fill '#b3283f' -stroke '#f08a9b' -strokewidth 2 -draw 'circle 32,32 32,3' \
  -stroke none -fill white -draw 'circle 32,18 32,13' -draw 'roundrectangle 27,26 37,50 3,3' "$icons/box-information.png"
convert -size 64x64 xc:none -fill '#f0b44c' -stroke '#ffe0a0' -strokewidth 2 -draw 'polygon 32,5 61,58 3,58' \
  -stroke none -fill '#2b1318' -draw 'roundrectangle 28,21 36,43 3,3' -draw 'circle 32,50 32,45' "$icons/box-warning.png"
convert -size 64x64 xc:none -fill '#d0303f' -stroke '#ff9aa8' -strokewidth 2 -draw 'circle 32,32 32,3' \
  -stroke white -strokewidth 7 -draw 'stroke-linecap round line 21,21 43,43' \
  -draw 'stroke-linecap round line 43,21 21,43' "$icons/box-critical.png"
convert -size 64x64 xc:none -fill '#b3283f' -stroke '#f08a9b' -strokewidth 2 -draw 'circle 32,32 32,3' \
  -stroke none -fill white -font DejaVu-Sans-Bold -pointsize 40 -gravity center -annotate +0+1 '?' \
  "$icons/box-question.png"
