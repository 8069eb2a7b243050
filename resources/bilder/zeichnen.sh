#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Draws the three 16x16 tool-bar images and the close buttons' image
# (ImageMagick). The PNGs are committed; run this only to change them.
set -euo pipefail
cd "$(dirname "$0")"

# Open folder with a sheet of paper sticking out.
convert -size 16x16 xc:none \
  -fill '#c8901e' -stroke '#7a5410' -draw 'polygon 1,4 5,4 6,5 12,5 12,14 1,14' \
  -fill white -stroke '#606060' -draw 'polygon 4,1 11,1 13,3 13,10 4,10' \
  -stroke '#9090c0' -draw 'line 6,4 11,4' -draw 'line 6,6 11,6' \
  -fill '#f0c040' -stroke '#7a5410' -draw 'polygon 3,8 15,8 12,14 1,14' \
  PNG32:oeffnen.png

# Diskette with a pen across its lower right corner.
convert -size 16x16 xc:none \
  -fill '#2850a0' -stroke '#102050' -draw 'polygon 1,1 12,1 14,3 14,14 1,14' \
  -fill '#d0d0d0' -stroke none -draw 'rectangle 4,1 10,5' \
  -fill '#2850a0' -draw 'rectangle 8,2 9,4' \
  -fill white -stroke '#8090b0' -draw 'rectangle 3,8 12,14' \
  -stroke '#c03020' -strokewidth 2 -draw 'line 15,6 8,13' \
  -stroke '#202020' -strokewidth 1 -draw 'point 7,14' \
  PNG32:speichern.png

# A pair of braces.
convert -size 16x16 xc:none -fill '#202080' -font Liberation-Mono-Bold \
  -pointsize 15 -gravity center -annotate +0+0 '{}' PNG32:klammern.png

# The close buttons' image: an open door with an arrow leading out.
convert -size 16x16 xc:none \
  -fill '#c0c0c0' -stroke '#505050' -draw 'rectangle 6,1 14,14' \
  -fill '#303030' -stroke none -draw 'rectangle 7,2 13,13' \
  -fill '#b07030' -stroke '#603810' -draw 'polygon 7,2 11,4 11,15 7,13' \
  -stroke '#e0c040' -draw 'point 10,9' \
  -stroke '#208020' -strokewidth 2 -draw 'line 1,8 5,8' \
  -stroke none -fill '#208020' -draw 'polygon 0,8 3,5 3,11' \
  PNG32:schliessen.png

# The application icon's PNGs: ../icons/zeichnen.sh.
