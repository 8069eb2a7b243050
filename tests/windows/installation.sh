#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows installer as a user meets it, in the fresh Wine prefix
# WINEPREFIX on the display DISPLAY (scripts/windows --test sets both up):
#   installs it silently and checks the program, its DLLs and plugins, the
#   Start-menu entry and the uninstall entry; the ZIP holds the same files;
#   starts the installed program and waits for its window;
#   opens a file by keyboard with a Windows path, runs commands, saves, and
#   compares the saved bytes, CR LF included;
#   ends the program, uninstalls silently, and checks that the prefix's
#   files are as before and that no registry key or value names Textfaden.
# Usage: tests/windows/installation.sh INSTALLER.exe PORTABLE.zip
set -euo pipefail
installer=$(realpath "$1")
zip=$(realpath "$2")
bilder=$(dirname "$installer")   # screenshots, for a look when it fails
c=$WINEPREFIX/drive_c
ziel="$c/Program Files/Textfaden"
menue="$c/ProgramData/Microsoft/Windows/Start Menu/Programs/Textfaden"
arbeit=$(mktemp -d)
trap 'rm -rf "$arbeit"' EXIT

fehler() {
  echo "installation.sh: $*" >&2
  import -window root "$bilder/installation-fehler.png" 2>/dev/null || true
  exit 1
}

# What the prefix holds: its files.
bestand() {
  wineserver -w
  (cd "$c" && find . | LC_ALL=C sort)
}
bestand >"$arbeit/vorher"

echo "Installing $(basename "$installer") silently"
wine "$installer" /S
wineserver -w
for datei in bin/ptextfaden.exe bin/Qt6Core.dll bin/Qt6Gui.dll bin/Qt6Widgets.dll \
             bin/platforms/qwindows.dll bin/styles/qwindowsvistastyle.dll \
             bin/libstdc++-6.dll bin/libgcc_s_seh-1.dll bin/libwinpthread-1.dll Uninstall.exe; do
  [ -f "$ziel/$datei" ] || fehler "the install lacks $datei"
done
[ -f "$menue/Textfaden.lnk" ] || fehler "no Start-menu entry Textfaden"
grep -q -F 'Windows\\CurrentVersion\\Uninstall\\Textfaden]' "$WINEPREFIX/system.reg" || fehler "no uninstall entry in the registry"
echo "Installed: $(cd "$ziel" && find . -type f | wc -l) files, $(du -sh "$ziel" | cut -f1)"

# The ZIP is the same program: the same files, the uninstaller aside.
(cd "$ziel" && find . -type f ! -name Uninstall.exe | sed 's|^\./||' | LC_ALL=C sort) >"$arbeit/installiert"
cmake -E tar tf "$zip" | grep -v '/$' | sed 's|^[^/]*/||' | LC_ALL=C sort >"$arbeit/zip"
diff "$arbeit/installiert" "$arbeit/zip" || fehler "the ZIP holds other files than the install"

# A file with every kind of line end, UTF-8 and a Latin-1 byte, in a folder
# of the C: drive.
mkdir -p "$c/Daten"
printf 'Hallo Welt\nzweite Zeile\r\nGr\xc3\xbc\xc3\x9fe \xe4\rletzte ohne Ende' >"$c/Daten/eingabe.txt"
erwartet=$'HALLO WELT\r\nZWEITE ZEILE\r\nGR\xc3\xbc\xc3\x9fE \xe4\r\nLETZTE OHNE ENDE\r\n'

# The user's registry keys before the program runs: it keeps nothing
# between runs, Qt's file-dialog history included.
# Windows' own file dialog makes the Explorer's view settings, which every
# Windows has and a fresh Wine prefix lacks: they are the system's.
benutzer_schluessel() {
  wineserver -w
  grep -h '^\[' "$WINEPREFIX/user.reg" | sed 's/\] [0-9]*$/]/' |
    grep -v -x -F '[Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced]' | LC_ALL=C sort
}
benutzer_schluessel >"$arbeit/schluessel-vorher"

echo "Starting the installed program"
wine 'C:\Program Files\Textfaden\bin\ptextfaden.exe' &
programm=$!
fenster=$(timeout 60 xdotool search --sync --onlyvisible --name '^Arbeit mit Textfaden$' | head -n 1) ||
  fehler 'the window "Arbeit mit Textfaden" did not appear'
sleep 2
eval "$(xdotool getwindowgeometry --shell "$fenster")"
echo "The window maps at ${WIDTH} x ${HEIGHT}"
import -window root "$bilder/installation-fenster.png"
# 682 wide; 522 high below the menu bar, which takes about 20 more.
[ "$WIDTH" -eq 682 ] && [ "$HEIGHT" -ge 530 ] && [ "$HEIGHT" -le 560 ] ||
  fehler "the window is ${WIDTH} x ${HEIGHT}, not 682 x 522 below its menu bar"

# Keys to the program, one after another, with time to open menus and
# dialogs in between.
tasten() {
  for t in "$@"; do
    xdotool key --clearmodifiers "$t"
    sleep 0.7
  done
}
dialog() { timeout 30 xdotool search --sync --onlyvisible --name "^$1\$" >/dev/null || fehler "no dialog \"$1\""; }
eingeben() {
  xdotool type --delay 30 "$1"
  sleep 0.5
  tasten Return
}

xdotool windowfocus --sync "$fenster"
sleep 0.5
# Datei > Öffnen, the path typed in.
tasten alt+d Return
dialog 'Open existing file'
sleep 1
import -window root "$bilder/installation-oeffnen.png"
eingeben 'C:\Daten\eingabe.txt'
sleep 2
# Nothing of the dialog stays on screen: no completer list (it carries the
# program's name as its title).
offen=$(for w in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do xdotool getwindowname "$w"; done |
        grep -v -x 'Arbeit mit Textfaden' || true)
[ -z "$offen" ] || fehler "after the open dialog, still on screen: $offen"
# Bearbeiten > Textlänge 1. Zeile, then the ninth item, Umwandeln in
# Großbuchstaben.
tasten alt+b Return
tasten alt+b Down Down Down Down Down Down Down Down Return
sleep 1
import -window root "$bilder/installation-befehle.png"
# Datei > Speichern unter...
tasten alt+d Down Return
dialog 'Save file as'
eingeben 'C:\Daten\ausgabe.txt'
for _ in $(seq 60); do
  [ -f "$c/Daten/ausgabe.txt" ] && break
  sleep 0.5
done
sleep 1
cmp -s "$c/Daten/ausgabe.txt" <(printf '%s' "$erwartet") ||
  fehler "the saved bytes differ: $(od -c "$c/Daten/ausgabe.txt" 2>&1 | head -n 12)"
echo "Opened, converted and saved by keyboard: the bytes are right, CR LF included"

# Datei > Ende, the last item.
tasten alt+d Up Return
for _ in $(seq 60); do
  kill -0 "$programm" 2>/dev/null || break
  sleep 0.5
done
kill -0 "$programm" 2>/dev/null && fehler '"Ende" did not end the program'
wait "$programm" || fehler "the program ended with an error"
benutzer_schluessel >"$arbeit/schluessel-nachher"
diff "$arbeit/schluessel-vorher" "$arbeit/schluessel-nachher" ||
  fehler "the program left keys in the user's registry"
echo "The program left no key in the user's registry"
rm -rf "$c/Daten"

echo "Uninstalling silently"
wine 'C:\Program Files\Textfaden\Uninstall.exe' /S
wineserver -w
[ ! -e "$ziel" ] || fehler "the uninstaller left $(cd "$ziel" && find . | head -n 5 | tr '\n' ' ')"
[ ! -e "$menue" ] || fehler "the uninstaller left the Start-menu folder"
# The uninstaller runs from a copy in Temp that Windows removes at the next
# start, the file and then its folder: a restart of the prefix does the
# same, but Wine takes the two in the opposite order and the folder, not yet
# empty then, stays (empty).
wineboot -r
bestand | grep -v -E '^\./users/[^/]+/Temp/~nsu[0-9]+\.tmp$' >"$arbeit/nachher"
diff "$arbeit/vorher" "$arbeit/nachher" || fehler "the files of the prefix are not as before the install"
# The registry: Wine rewrites its hardware keys whenever a window opens;
# what the installer wrote all names Textfaden.
if grep -i -n textfaden "$WINEPREFIX"/*.reg; then
  fehler "the registry still names Textfaden"
fi
echo "Uninstalled: nothing is left behind"
