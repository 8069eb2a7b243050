#!/usr/bin/env bash
# Manual check: start-up of the main window against a bare QMainWindow under
# Xvfb. Prints, per run, the milliseconds from the start of building the
# window to its first exposure (construction included), and the medians.
#   tests/fenster/startzeit.sh BUILD_DIR [RUNS]
set -euo pipefail
bauordner=${1:?build directory}
laeufe=${2:-15}
programm="$bauordner/tests/fenster/startzeit"
if [ -z "${DISPLAY:-}" ]; then
  Xvfb :98 -screen 0 1280x1024x24 >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill $xvfb' EXIT
  export DISPLAY=:98
  sleep 1
fi
for art in leer textfaden; do
  "$programm" "$art" >/dev/null # warm the caches
  for _ in $(seq "$laeufe"); do "$programm" "$art"; done | sort -n -k2 |
    awk -v art="$art" '{ b[NR] = $1; t[NR] = $2 } END { m = int((NR + 1) / 2);
      printf "%-10s median to exposed: %6.2f ms (building the window: %5.2f ms)\n", art, t[m], b[m] }'
done
