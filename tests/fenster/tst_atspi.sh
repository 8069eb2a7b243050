#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The main window as a screen reader reads it: ptextfaden under Xvfb with a
# private D-Bus session bus and the AT-SPI bus, a file opened by keyboard
# through the real open dialog, then the accessibility tree read through the
# AT-SPI client bindings (atspi_baum.py).
# Usage: tst_atspi.sh PTEXTFADEN
# Exit code 77 (skipped, with the reason printed) where the buses or the
# display cannot start here.
set -euo pipefail
programm=${1:?path of ptextfaden}
hier=$(cd "$(dirname "$0")" && pwd)
UEBERSPRUNGEN=77
# Debian's Python, the one python3-gi is built for, whatever else is on PATH.
python=/usr/bin/python3

ueberspringen() {
  echo "SKIPPED: $*"
  exit $UEBERSPRUNGEN
}

if [ -z "${TST_ATSPI_INNEN:-}" ]; then
  for werkzeug in Xvfb dbus-run-session xdotool "$python"; do
    command -v "$werkzeug" >/dev/null || ueberspringen "$werkzeug is not installed (scripts/deps installs it)"
  done
  [ -x /usr/libexec/at-spi-bus-launcher ] || ueberspringen "at-spi2-core is not installed (scripts/deps installs it)"
  "$python" -c 'import gi; gi.require_version("Atspi", "2.0"); from gi.repository import Atspi' 2>/dev/null \
    || ueberspringen "the AT-SPI client bindings (gir1.2-atspi-2.0, python3-gi) are missing"
  # Everything below runs on a session bus of its own, gone when it ends.
  export TST_ATSPI_INNEN=1
  status=0
  dbus-run-session -- bash "$0" "$programm" || status=$?
  [ "$status" -ne 126 ] && [ "$status" -ne 127 ] || ueberspringen "dbus-run-session could not start a session bus"
  exit "$status"
fi

[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || ueberspringen "no session bus"
ordner=$(mktemp -d)
export XDG_RUNTIME_DIR=$ordner/laufzeit
mkdir -m 700 "$XDG_RUNTIME_DIR"
kinder=()
aufraeumen() {
  for pid in "${kinder[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$ordner"
}
trap aufraeumen EXIT

# A display of its own: Xvfb picks a free number and writes it to fd 3.
exec 3>"$ordner/anzeige"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$ordner/xvfb.log" 2>&1 &
kinder+=($!)
for _ in $(seq 100); do [ -s "$ordner/anzeige" ] && break; sleep 0.05; done
exec 3>&-
[ -s "$ordner/anzeige" ] || ueberspringen "Xvfb did not start: $(tail -n 3 "$ordner/xvfb.log")"
export DISPLAY=:$(head -n 1 "$ordner/anzeige")

/usr/libexec/at-spi-bus-launcher --launch-immediately >"$ordner/atspi.log" 2>&1 &
kinder+=($!)
"$python" "$hier/atspi_baum.py" --warten >"$ordner/warten.log" 2>&1 \
  || ueberspringen "the AT-SPI bus did not answer: $(tail -n 3 "$ordner/warten.log" "$ordner/atspi.log")"

# A text of three lines: UTF-8 with umlauts, and a line in Latin-1.
datei=$ordner/drei.txt
printf 'K\xc3\xa4se und Brot\r\nsch\xc3\xb6ne Gr\xc3\xbc\xc3\x9fe\r\n\xc4rger in Latin-1\r\n' >"$datei"

export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb
# In a sanitized build: Qt's xcb platform has libxkbcommon-x11 strndup() a
# name that is not NUL-terminated, which strndup allows; AddressSanitizer's
# strict string check reads on to a NUL and reports it. Every other check,
# leaks included, stays on.
[ -z "${ASAN_OPTIONS:-}" ] || export ASAN_OPTIONS=$ASAN_OPTIONS:strict_string_checks=0
"$programm" >"$ordner/programm.log" 2>&1 &
pid=$!
kinder+=($pid)

# Opens the file by keyboard (xdotool), reads and checks the tree, then
# presses "Close".
status=0
"$python" "$hier/atspi_baum.py" --pid "$pid" --datei "$datei" || status=$?
# It pressed "Close" through AT-SPI: the program ends, with exit code 0.
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then
  echo "FAIL: ptextfaden still runs after Close was pressed"
  status=1
else
  ende=0
  wait "$pid" || ende=$?
  [ "$ende" -eq 0 ] || { echo "FAIL: ptextfaden ended with exit code $ende"; status=1; }
fi
if [ "$status" -ne 0 ]; then
  echo "--- the program's output:"
  cat "$ordner/programm.log"
fi
exit "$status"
