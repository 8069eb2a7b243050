#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a fresh DESTDIR under /usr and checks that every
# file is where freedesktop.org desktops look for it, that the files
# name each other correctly, and that each icon PNG has its folder's size.
# Usage: installation.sh CMAKE BUILD-DIR DESTDIR ID SOURCE-DIR SCREENSHOT-URL-BASE
set -euo pipefail
cmake=$1 bau=$2 ziel=$3 id=$4 quellen=$5 bilder=$6

rm -rf "$ziel"
DESTDIR=$ziel "$cmake" --install "$bau" --prefix /usr >/dev/null

fehler=0
falsch() { echo "FEHLER: $*" >&2; fehler=1; }

u=$ziel/usr
desktop=$u/share/applications/$id.desktop
metainfo=$u/share/metainfo/$id.metainfo.xml
[ -x "$u/bin/ptextfaden" ] || falsch "usr/bin/ptextfaden missing or not executable"
[ -f "$desktop" ] || falsch "desktop entry missing: $desktop"
[ -f "$metainfo" ] || falsch "metainfo missing: $metainfo"
[ -f "$u/share/icons/hicolor/scalable/apps/$id.svg" ] || falsch "scalable icon missing"
[ -f "$u/share/man/man1/ptextfaden.1.gz" ] || falsch "manual page missing"
gzip -t "$u/share/man/man1/ptextfaden.1.gz" 2>/dev/null || falsch "manual page is not gzip"

# A PNG's width and height are the big-endian words at bytes 16 and 20.
png_groesse() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $1*2^24+$2*2^16+$3*2^8+$4, $5*2^24+$6*2^16+$7*2^8+$8 }'; }
for groesse in 16 24 32 48 64 128 256; do
  png=$u/share/icons/hicolor/${groesse}x$groesse/apps/$id.png
  if [ ! -f "$png" ]; then falsch "icon missing: $png"; continue; fi
  ist=$(png_groesse "$png")
  [ "$ist" = "${groesse}x$groesse" ] || falsch "$png is $ist"
done
# Nothing else in the icon theme: an icon under another name is never found.
andere=$(find "$u/share/icons" -type f ! -name "$id.png" ! -name "$id.svg")
[ -z "$andere" ] || falsch "icons under other names: $andere"

# The desktop entry starts the installed program, without file arguments,
# and names the installed icon.
if [ -f "$desktop" ]; then
  wert() { sed -n "s/^$1=//p" "$desktop"; }
  [ "$(wert Exec)" = ptextfaden ] || falsch "Exec is '$(wert Exec)'"
  [ "$(wert Icon)" = "$id" ] || falsch "Icon is '$(wert Icon)'"
  [ "$(wert Name)" = Textfaden ] || falsch "Name is '$(wert Name)'"
  [ -n "$(wert 'Comment\[de\]')" ] || falsch "no German Comment"
  [ "$(wert Categories)" = "Utility;TextTools;" ] || falsch "Categories is '$(wert Categories)'"
fi

# The metainfo names the same id and desktop file, and its screenshot is a
# file of this repository with the size it states.
if [ -f "$metainfo" ]; then
  grep -q "<id>$id</id>" "$metainfo" || falsch "metainfo id is not $id"
  grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" \
    || falsch "metainfo does not launch $id.desktop"
  grep -q '<summary xml:lang="de">' "$metainfo" || falsch "no German summary"
  grep -q '<project_license>GPL-3.0-or-later</project_license>' "$metainfo" || falsch "metainfo names no licence"
  bild=$(sed -n 's:.*<image[^>]*>\(.*\)</image>.*:\1:p' "$metainfo")
  case $bild in
    "$bilder"/*)
      datei=$quellen/${bild#"$bilder"/}
      if [ -f "$datei" ]; then
        angabe=$(sed -n 's:.*<image[^>]* width="\([0-9]*\)" height="\([0-9]*\)".*:\1x\2:p' "$metainfo")
        [ "$(png_groesse "$datei")" = "$angabe" ] \
          || falsch "screenshot is $(png_groesse "$datei"), metainfo says $angabe"
      else
        falsch "screenshot $bild is no file of the repository"
      fi ;;
    *) falsch "screenshot URL '$bild' is not below $bilder" ;;
  esac
fi

exit $fehler
