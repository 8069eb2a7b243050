#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Manual check: start-up of the main window under Xvfb, against the same
# stored layout made the plain way (uic, stock widgets, no code of ours) and
# against bare windows, in alternating rounds so that a load that comes and
# goes falls on every kind alike. Medians and best runs, in milliseconds:
#   launch -> frame     from starting the process until the window's first
#                       frame is painted (when it is first exposed)
#   main -> frame       the same from the start of main()
#   window              building the window alone (included in both)
#   main -> exposed     from the start of main() until the window is exposed,
#                       before that frame
# and the main window's median over the plain one's (goal: at most 1.05).
# With --callgrind, instructions until the first frame instead,
# counted by valgrind (they do not change with the machine's load).
# Usage: bench/startzeit.sh [--callgrind] BUILD_DIR [RUNS]
set -euo pipefail
# A session bus, as a desktop has: without one, Qt's first launch would start
# one of its own.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null; then
  exec dbus-run-session -- "$0" "$@"
fi
callgrind=0
if [ "${1:-}" = --callgrind ]; then
  callgrind=1
  shift
fi
bauordner=${1:?build directory}
laeufe=${2:-$([ $callgrind = 1 ] && echo 3 || echo 15)}
programm="$bauordner/bench/startzeit"
if [ -z "${DISPLAY:-}" ]; then
  Xvfb :98 -screen 0 1280x1024x24 >/dev/null 2>&1 &
  xvfb=$!
  export DISPLAY=:98
  sleep 1
fi
arten="schlicht textfaden leer beschriftet"
ablage=$(mktemp -d)
trap 'rm -rf "$ablage"; [ -z "${xvfb:-}" ] || kill $xvfb' EXIT
median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.2f", v[int((NR + 1) / 2)] }'; }
bester() { sort -n | head -1 | awk '{ printf "%.2f", $1 }'; }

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
  printf 'textfaden / schlicht: %s (goal: at most 1.05)\n' \
    "$(echo "$(median <"$ablage/textfaden") $(median <"$ablage/schlicht")" | awk '{ printf "%.3f", $1 / $2 }')"
  exit 0
fi

for art in $arten; do
  "$programm" "$art" >/dev/null 2>&1 # warm the caches
done
for _ in $(seq "$laeufe"); do
  for art in $arten; do
    "$programm" "$art" "$(date +%s%N)" 2>/dev/null >>"$ablage/$art"
  done
done
for art in $arten; do
  printf '%-12s launch -> frame %7s (best %6s)   main -> frame %7s (best %6s)   window %6s   main -> exposed %7s\n' \
    "$art" "$(cut -d' ' -f1 "$ablage/$art" | median)" "$(cut -d' ' -f1 "$ablage/$art" | bester)" \
    "$(cut -d' ' -f2 "$ablage/$art" | median)" "$(cut -d' ' -f2 "$ablage/$art" | bester)" \
    "$(cut -d' ' -f3 "$ablage/$art" | median)" "$(cut -d' ' -f4 "$ablage/$art" | median)"
done
printf 'textfaden / schlicht, launch -> frame: %s (goal: at most 1.05)\n' \
  "$(echo "$(cut -d' ' -f1 "$ablage/textfaden" | median) $(cut -d' ' -f1 "$ablage/schlicht" | median)" |
    awk '{ printf "%.3f", $1 / $2 }')"
