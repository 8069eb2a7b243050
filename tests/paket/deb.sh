#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the .deb with CPack and checks its contents and its dependencies.
# Usage: deb.sh CPACK BUILD-DIR OUTPUT-DIR ID
set -euo pipefail
cpack=$1 bau=$2 aus=$3 id=$4

rm -rf "$aus"
"$cpack" -G DEB --config "$bau/CPackConfig.cmake" -B "$aus" >"$aus.log" 2>&1 \
  || { cat "$aus.log" >&2; exit 1; }
debs=("$aus"/textfaden_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FEHLER: no single textfaden_*.deb in $aus" >&2; exit 1; }
deb=${debs[0]}
echo "$deb"

fehler=0
falsch() { echo "FEHLER: $*" >&2; fehler=1; }

inhalt=$(dpkg-deb -c "$deb")
echo "$inhalt"
enthaelt() { grep -qE "^$1 .* \./$2\$" <<<"$inhalt" || falsch "not in the package: $2 ($1)"; }
enthaelt -rwxr-xr-x usr/bin/ptextfaden
enthaelt -rw-r--r-- "usr/share/applications/$id.desktop"
enthaelt -rw-r--r-- "usr/share/metainfo/$id.metainfo.xml"
enthaelt -rw-r--r-- "usr/share/icons/hicolor/scalable/apps/$id.svg"
for groesse in 16 24 32 48 64 128 256; do
  enthaelt -rw-r--r-- "usr/share/icons/hicolor/${groesse}x$groesse/apps/$id.png"
done
enthaelt -rw-r--r-- usr/share/man/man1/ptextfaden.1.gz
enthaelt -rw-r--r-- usr/share/doc/textfaden/changelog.Debian.gz
enthaelt -rw-r--r-- usr/share/doc/textfaden/copyright
# Everything below /usr, nothing of the build (headers, static libraries).
ausserhalb=$(awk '{ print $NF }' <<<"$inhalt" | grep -vE '^\./(usr/.*)?$' || true)
[ -z "$ausserhalb" ] || falsch "files outside /usr: $ausserhalb"
grep -qE '\./usr/(local|include|lib)/' <<<"$inhalt" && falsch "build files in the package"

echo
dpkg-deb -f "$deb"
[ "$(dpkg-deb -f "$deb" Package)" = textfaden ] || falsch "package name"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || falsch "architecture"
abhaengig=$(dpkg-deb -f "$deb" Depends)
for paket in libqt6core6 libqt6gui6 libqt6widgets6 'libhwy1(t64)?' qt6-qpa-plugins 'libstdc\+\+6' \
             'fonts-liberation \| fonts-liberation2'; do
  grep -qE "(^|, )$paket( \([^)]*\))?(,|$)" <<<"$abhaengig" || falsch "Depends lacks $paket"
done

# The installed program must not look for libraries in the build tree.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
dpkg-deb -x "$deb" "$tmp"
if readelf -d "$tmp/usr/bin/ptextfaden" | grep -qE 'R(UN)?PATH'; then
  falsch "the program carries an RPATH: $(readelf -d "$tmp/usr/bin/ptextfaden" | grep -E 'R(UN)?PATH')"
fi

exit $fehler
