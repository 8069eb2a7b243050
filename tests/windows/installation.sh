#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows installer as a user meets it, in the fresh Wine prefix
# WINEPREFIX on the display DISPLAY (scripts/windows --test sets both up):
#   shows its first page in German on a German system;
#   installs an older version (made from the same installer script with
#   another version number) and then this one over it, both silently: no
#   window, one uninstall entry with the new version, the old files gone; an
#   older version is not installed over a newer one;
#   checks the program, its DLLs and plugins, the Start-menu entry and the
#   uninstall entry; the ZIP holds the same files;
#   starts the installed program and waits for its window;
#   opens a file by keyboard with a Windows path, runs commands, saves, and
#   compares the saved bytes, CR LF included;
#   ends the program, uninstalls silently, and checks that the prefix's
#   files are as before and that no registry key or value names Textfaden;
#   then the same for one user, without administrator rights, into
#   %LOCALAPPDATA%\Programs.
# Usage: tests/windows/installation.sh INSTALLER.exe PORTABLE.zip
# (CPack's installer script of INSTALLER.exe, project.nsi, is read from its
# _CPack_Packages folder beside it.)
set -euo pipefail
installer=$(realpath "$1")
zip=$(realpath "$2")
bilder=$(dirname "$installer")   # screenshots, for a look when it fails
nsi=$bilder/_CPack_Packages/win64/NSIS/project.nsi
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

# After an uninstall: the prefix's files as before the first install, and
# no registry key or value that names Textfaden. The uninstaller runs from a
# copy in Temp that Windows removes at the next start, the file and then its
# folder: a restart of the prefix does the same, but Wine takes the two in
# the opposite order and the folder, not yet empty then, stays (empty). Wine
# rewrites its hardware keys whenever a window opens; what the installer
# wrote all names Textfaden.
nichts_geblieben() {
  wineboot -r
  bestand | grep -v -E '^\./users/[^/]+/Temp/~nsu[0-9]+\.tmp$' >"$arbeit/nachher"
  diff "$arbeit/vorher" "$arbeit/nachher" || fehler "after $1 the files of the prefix are not as before"
  if grep -i -n textfaden "$WINEPREFIX"/*.reg; then
    fehler "after $1 the registry still names Textfaden"
  fi
}

# Keys pressed one after another, with time for each to take effect.
tasten() {
  for t in "$@"; do
    xdotool key --clearmodifiers "$t"
    sleep 0.7
  done
}

# The first window on screen whose title matches $2, waited for up to $1
# seconds. Asked again and again rather than with --sync: a window that
# goes while xdotool looks at it (Wine makes and drops some while a program
# starts) ends xdotool with an X error.
warten_auf() {
  local ende=$((SECONDS + $1)) id
  while [ "$SECONDS" -lt "$ende" ]; do
    id=$(xdotool search --onlyvisible --name "$2" 2>/dev/null | head -n 1 || true)
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    sleep 0.3
  done
  return 1
}

# The windows that are on screen, by title, one a line.
fenster_auf() {
  for w in $(xdotool search --onlyvisible --name '.' 2>/dev/null || true); do
    xdotool getwindowname "$w" 2>/dev/null || true # gone meanwhile
  done
}

# Runs an installer or uninstaller with /S and its arguments and watches
# the screen meanwhile: a silent run shows no window at all. Its exit code
# is in $ende.
still() {
  local programm=$1 watcher
  shift
  : >"$arbeit/gesehen"
  ( while :; do fenster_auf >>"$arbeit/gesehen"; sleep 0.2; done ) &
  watcher=$!
  ende=0
  wine "$programm" /S "$@" || ende=$?
  wineserver -w
  kill "$watcher"
  wait "$watcher" 2>/dev/null || true
  if [ -s "$arbeit/gesehen" ]; then
    fehler "$(basename "$programm") /S $* showed: $(sort -u "$arbeit/gesehen" | tr '\n' ' ')"
  fi
}

# The uninstall entries that name Textfaden, per machine and per user.
eintraege() { grep -c -F 'Windows\\CurrentVersion\\Uninstall\\Textfaden]' "$WINEPREFIX/$1.reg" || true; }
# A value of an uninstall entry, e.g. wert system DisplayVersion.
wert() {
  sed -n '/Windows\\\\CurrentVersion\\\\Uninstall\\\\Textfaden\]/,/^$/p' "$WINEPREFIX/$1.reg" |
    sed -n "s/^\"$2\"=\"\\(.*\\)\"\$/\\1/p"
}

# The installer's first page on a German system: German. Wine takes the
# language from the Linux locale, made here if the system lacks it.
version=$(sed -n 's/^ *!define VERSION "\(.*\)"$/\1/p' "$nsi")
mkdir -p "$arbeit/locale"
localedef -i de_DE -f UTF-8 "$arbeit/locale/de_DE.UTF-8" 2>/dev/null ||
  [ -d "$arbeit/locale/de_DE.UTF-8" ] || fehler "no German locale for Wine"
LOCPATH=$arbeit/locale LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8 wine "$installer" &
deutsch=$!
seite=$(warten_auf 60 '^Installation von Textfaden$') ||
  fehler "no installer window titled in German, \"Installation von Textfaden\": $(fenster_auf | tr '\n' ' ')"
sleep 2
import -window root "$bilder/installation-deutsch.png"
echo "The installer's first page, in German: $bilder/installation-deutsch.png"
# Escape on the first page cancels it, without a question.
xdotool windowfocus --sync "$seite"
sleep 0.5
tasten Escape
for _ in $(seq 60); do kill -0 "$deutsch" 2>/dev/null || break; sleep 0.5; done
kill -0 "$deutsch" 2>/dev/null && fehler "Escape did not cancel the installer"
wait "$deutsch" || true
wineserver -w

# An older version, from the same script: everything alike but the version
# number and one file more, which its uninstaller removes.
alt=$arbeit/Textfaden-0.9.0-win64.exe
printf 'alt\n' >"$arbeit/veraltet.txt"
sed -e "s|^\( *!define VERSION \).*|\1\"0.9.0\"|" \
    -e "s|^\( *OutFile \).*|\1\"$alt\"|" \
    -e "s|^\( *WriteRegDWORD SHCTX \"\${UNINSTALL_KEY}\" \"VersionMajor\" \).*|\10|" \
    -e "s|^\( *WriteRegDWORD SHCTX \"\${UNINSTALL_KEY}\" \"VersionMinor\" \).*|\19|" \
    -e "s|^\( *WriteUninstaller .*\)|\1\n  File \"/oname=\$INSTDIR\\\\veraltet.txt\" \"$arbeit/veraltet.txt\"|" \
    -e "s|^\( *Delete \"\$INSTDIR\\\\\\\${UNINSTALLER}\"\)|  Delete \"\$INSTDIR\\\\veraltet.txt\"\n\1|" \
    "$nsi" >"$arbeit/alt.nsi"
grep -q 'veraltet' "$arbeit/alt.nsi" || fehler "the older installer's script was not made"
makensis -V2 "$arbeit/alt.nsi" >"$arbeit/makensis.log" 2>&1 || { cat "$arbeit/makensis.log"; fehler "makensis failed"; }

echo "Installing version 0.9.0 silently, then $version over it"
still "$alt"
[ "$(wert system DisplayVersion)" = 0.9.0 ] || fehler "version 0.9.0 is not listed: $(wert system DisplayVersion)"
[ -f "$ziel/veraltet.txt" ] || fehler "version 0.9.0 lacks its own file"
still "$installer"
[ "$ende" -eq 0 ] || fehler "the installer ended with $ende"
[ "$(eintraege system)" -eq 1 ] && [ "$(eintraege user)" -eq 0 ] ||
  fehler "Windows lists $(eintraege system) + $(eintraege user) entries of Textfaden, not one"
[ "$(wert system DisplayVersion)" = "$version" ] || fehler "listed is version $(wert system DisplayVersion), not $version"
[ ! -e "$ziel/veraltet.txt" ] || fehler "the file of version 0.9.0 is still there"
echo "Upgraded in place, silently: one entry, version $version"

# Never an older version over a newer one, silently: exit code 2, nothing
# changed.
still "$alt"
[ "$ende" -eq 2 ] || fehler "version 0.9.0 over $version ended with $ende, not 2"
[ "$(wert system DisplayVersion)" = "$version" ] && [ ! -e "$ziel/veraltet.txt" ] ||
  fehler "version 0.9.0 went over $version"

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
fenster=$(warten_auf 60 '^Arbeit mit Textfaden$') ||
  fehler 'the window "Arbeit mit Textfaden" did not appear'
sleep 2
eval "$(xdotool getwindowgeometry --shell "$fenster")"
echo "The window maps at ${WIDTH} x ${HEIGHT}"
import -window root "$bilder/installation-fenster.png"
# 682 wide; 522 high below the menu bar, which takes about 20 more.
[ "$WIDTH" -eq 682 ] && [ "$HEIGHT" -ge 530 ] && [ "$HEIGHT" -le 560 ] ||
  fehler "the window is ${WIDTH} x ${HEIGHT}, not 682 x 522 below its menu bar"

# A dialog of that title on screen, waited for.
dialog() { warten_auf 30 "^$1\$" >/dev/null || fehler "no dialog \"$1\""; }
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
offen=$(fenster_auf | grep -v -x 'Arbeit mit Textfaden' || true)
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
nichts_geblieben "the install for all users"
echo "Uninstalled: nothing is left behind"

# For one user, without administrator rights: into %LOCALAPPDATA%\Programs,
# listed among this user's programs only, started from there, and gone
# again after the uninstaller that the entry names.
benutzer=$(cd "$c/users" && ls | grep -v -x -e Public -e public | head -n 1)
eigen="$c/users/$benutzer/AppData/Local/Programs/Textfaden"
eigenes_menue="$c/users/$benutzer/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Textfaden"
echo "Installing for $benutzer alone, silently"
still "$installer" /CurrentUser
[ "$ende" -eq 0 ] || fehler "the installer for one user ended with $ende"
[ -f "$eigen/bin/ptextfaden.exe" ] || fehler "nothing in $eigen"
[ ! -e "$ziel" ] || fehler "the install for one user went to Program Files"
[ -f "$eigenes_menue/Textfaden.lnk" ] || fehler "no Start-menu entry Textfaden for $benutzer"
[ "$(eintraege system)" -eq 0 ] && [ "$(eintraege user)" -eq 1 ] ||
  fehler "Windows lists $(eintraege system) + $(eintraege user) entries of Textfaden, not one for the user"
[ "$(wert user DisplayVersion)" = "$version" ] || fehler "listed for the user is version $(wert user DisplayVersion)"
wine "C:\\users\\$benutzer\\AppData\\Local\\Programs\\Textfaden\\bin\\ptextfaden.exe" &
programm=$!
fenster=$(warten_auf 60 '^Arbeit mit Textfaden$') ||
  fehler 'the program installed for one user did not start'
sleep 1
xdotool windowfocus --sync "$fenster"
tasten alt+d Up Return
for _ in $(seq 60); do
  kill -0 "$programm" 2>/dev/null || break
  sleep 0.5
done
wait "$programm" || fehler "the program installed for one user ended with an error"
# The uninstaller as Windows' list of programs calls it, silently.
wert user QuietUninstallString | grep -q -F 'Uninstall.exe\" /CurrentUser /S' ||
  fehler "the silent uninstall for one user is: $(wert user QuietUninstallString)"
echo "Uninstalling for $benutzer silently"
still "$eigen/Uninstall.exe" /CurrentUser
[ ! -e "$eigen" ] || fehler "the uninstaller left $(cd "$eigen" && find . | head -n 5 | tr '\n' ' ')"
[ ! -e "$eigenes_menue" ] || fehler "the uninstaller left the user's Start-menu folder"
nichts_geblieben "the install for one user"
echo "Installed and uninstalled for one user: nothing is left behind"
