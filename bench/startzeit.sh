#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Manual check: start-up of the main window against a bare QMainWindow under
# Xvfb (and against a bare one with one label), as medians over several runs of each, in milliseconds:
#   launch -> exposed   from starting the process until the window is exposed
#   main -> exposed     the same from the start of main()
#   window              building the window alone (included in both)
# Usage: bench/startzeit.sh BUILD_DIR [RUNS]
set -euo pipefail
bauordner=${1:?build directory}
laeufe=${2:-15}
programm="$bauordner/bench/startzeit"
if [ -z "${DISPLAY:-}" ]; then
  Xvfb :98 -screen 0 1280x1024x24 >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill $xvfb' EXIT
  export DISPLAY=:98
  sleep 1
fi
median() { sort -n | awk '{ v[NR] = $1 } END { printf "%7.2f", v[int((NR + 1) / 2)] }'; }
for art in leer beschriftet textfaden; do
  "$programm" "$art" >/dev/null 2>&1 # warm the caches
  : >"/tmp/startzeit.$art"
  for _ in $(seq "$laeufe"); do
    "$programm" "$art" "$(date +%s%N)" 2>/dev/null >>"/tmp/startzeit.$art"
  done
  printf '%-10s launch -> exposed %s   main -> exposed %s   window %s\n' "$art" \
    "$(cut -d' ' -f1 "/tmp/startzeit.$art" | median)" \
    "$(cut -d' ' -f2 "/tmp/startzeit.$art" | median)" \
    "$(cut -d' ' -f3 "/tmp/startzeit.$art" | median)"
done
