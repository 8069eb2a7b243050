#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the application icon's PNGs from its two drawings (rsvg-convert,
# Debian package librsvg2-bin): the small drawing for 16 and 24 pixels, the
# full one for every larger size and for the window icon; then the Windows
# icon file. The PNGs and the .ico are committed; run this only to change
# them.
set -euo pipefail
cd "$(dirname "$0")"

for groesse in 16 24; do
  rsvg-convert -w $groesse -h $groesse textfaden-klein.svg -o textfaden-$groesse.png
done
for groesse in 32 48 128 256; do
  rsvg-convert -w $groesse -h $groesse ../textfaden.svg -o textfaden-$groesse.png
done
# 64 pixels: the window icon, compiled into the program, and installed too.
rsvg-convert -w 64 -h 64 ../textfaden.svg -o ../textfaden.png
# The Windows program file's icon, from the same PNGs (ImageMagick).
convert textfaden-16.png textfaden-24.png textfaden-32.png textfaden-48.png \
  ../textfaden.png textfaden-256.png ../windows/textfaden.ico
