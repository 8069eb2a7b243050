#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Manual check: start-up of the main window under Xvfb, against the same
# stored layout made the plain way (uic, stock widgets, no code of ours) and
# against bare windows, in alternating rounds so that a load that comes and
# goes falls on every kind alike. Medians and best runs, in milliseconds.
#
# As a desktop sees it: from exec until the X server maps the window (the
# MapNotify a window manager acts on, read by bench/fensterwarte), for the
# program itself (ptextfaden) and for the plain window as a program of its
# own that links nothing of ours (bench/schlicht), the goal being at most
# 1.05 x the plain one's median.
#
# The first frame, inside one program (bench/startzeit, which links both):
#   launch -> frame     from starting the process until the window's first
#                       frame is painted (when it is first exposed)
#   main -> frame       the same from the start of main()
#   window              building the window alone (included in both)
#   main -> exposed     from the start of main() until the window is exposed,
#                       before that frame
#   map                 from starting the process until the window is mapped
# and the main window's median over the plain one's (goal: at most 1.05).
# With --callgrind, instructions until the first frame instead,
# counted by valgrind (they do not change with the machine's load).
# With --cores LIST every program runs on those cores only (taskset -c).
# Usage: bench/startzeit.sh [--callgrind] [--cores LIST] BUILD_DIR [RUNS]
set -euo pipefail
# A session bus, as a desktop has: without one, Qt's first launch would start
# one of its own.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null; then
  exec dbus-run-session -- "$0" "$@"
fi
callgrind=0
vor=()
while [ $# -gt 0 ]; do
  case "$1" in
    --callgrind) callgrind=1; shift ;;
    --cores) vor=(taskset -c "$2"); shift 2 ;;
    *) break ;;
  esac
done
bauordner=${1:?build directory}
laeufe=${2:-$([ $callgrind = 1 ] && echo 3 || echo 15)}
programm="$bauordner/bench/startzeit"
warte="$bauordner/bench/fensterwarte"
if [ -z "${DISPLAY:-}" ]; then
  Xvfb :98 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  export DISPLAY=:98
  sleep 1
fi
arten="schlicht textfaden leer beschriftet"
ablage=$(mktemp -d)
trap 'rm -rf "$ablage"; [ -z "${xvfb:-}" ] || kill $xvfb' EXIT
median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.2f", v[int((NR + 1) / 2)] }'; }
bester() { sort -n | head -1 | awk '{ printf "%.2f", $1 }'; }
verhaeltnis() { echo "$(median <"$1") $(median <"$2")" | awk '{ printf "%.3f", $1 / $2 }'; }

if [ $callgrind = 1 ]; then
  for _ in $(seq "$laeufe"); do
    for art in $arten; do
      valgrind --tool=callgrind --callgrind-out-file=/dev/null "$programm" "$art" 2>&1 >/dev/null |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p' >>"$ablage/$art"
    done
  done
  for art in $arten; do
    printf '%-12s instructions until the first frame: median %s M, best %s M\n' "$art" \
      "$(awk '{ print $1 / 1e6 }' "$ablage/$art" | median)" "$(awk '{ print $1 / 1e6 }' "$ablage/$art" | bester)"
  done
  printf 'textfaden / schlicht: %s (goal: at most 1.05)\n' "$(verhaeltnis "$ablage/textfaden" "$ablage/schlicht")"
  exit 0
fi

# The programs as a desktop starts them, ended once their window is mapped.
desktop="$bauordner/bench/schlicht $bauordner/src/ptextfaden"
if [ -x "$warte" ]; then
  for p in $desktop; do "${vor[@]}" "$warte" --beenden "$p" >/dev/null 2>&1 || true; done # warm the caches
fi
for art in $arten; do
  "${vor[@]}" "$programm" "$art" >/dev/null 2>&1 # warm the caches
done
for _ in $(seq "$laeufe"); do
  if [ -x "$warte" ]; then
    for p in $desktop; do
      "${vor[@]}" "$warte" --beenden "$p" 2>/dev/null | sed -n 's/^map //p' >>"$ablage/map-$(basename "$p")"
    done
  fi
  for art in $arten; do
    if [ -x "$warte" ]; then
      "${vor[@]}" "$warte" "$programm" "$art" @jetzt 2>/dev/null | tr '\n' ' ' >>"$ablage/$art"
    else
      "${vor[@]}" "$programm" "$art" "$(date +%s%N)" 2>/dev/null | tr '\n' ' ' >>"$ablage/$art"
    fi
    echo >>"$ablage/$art"
  done
done
for art in $arten; do
  printf '%-12s launch -> frame %7s (best %6s)   main -> frame %7s (best %6s)   window %6s   main -> exposed %7s' \
    "$art" "$(cut -d' ' -f1 "$ablage/$art" | median)" "$(cut -d' ' -f1 "$ablage/$art" | bester)" \
    "$(cut -d' ' -f2 "$ablage/$art" | median)" "$(cut -d' ' -f2 "$ablage/$art" | bester)" \
    "$(cut -d' ' -f3 "$ablage/$art" | median)" "$(cut -d' ' -f4 "$ablage/$art" | median)"
  if [ -x "$warte" ]; then
    cut -d' ' -f6 "$ablage/$art" >"$ablage/$art-map"
    printf '   map %7s (best %6s)' "$(median <"$ablage/$art-map")" "$(bester <"$ablage/$art-map")"
  fi
  echo
done
printf 'textfaden / schlicht, launch -> frame: %s (goal: at most 1.05)\n' \
  "$(cut -d' ' -f1 "$ablage/textfaden" >"$ablage/t1"; cut -d' ' -f1 "$ablage/schlicht" >"$ablage/s1"
     verhaeltnis "$ablage/t1" "$ablage/s1")"
if [ -x "$warte" ]; then
  printf 'as a desktop sees it, exec -> MapNotify: ptextfaden %s (best %s), the plain window as a program %s (best %s)\n' \
    "$(median <"$ablage/map-ptextfaden")" "$(bester <"$ablage/map-ptextfaden")" \
    "$(median <"$ablage/map-schlicht")" "$(bester <"$ablage/map-schlicht")"
  printf 'ptextfaden / schlicht, exec -> MapNotify: %s (goal: at most 1.05)\n' \
    "$(verhaeltnis "$ablage/map-ptextfaden" "$ablage/map-schlicht")"
else
  echo "(no bench/fensterwarte in this build: the map is not timed; it needs xcb's headers, libxcb1-dev)"
fi
