#!/bin/sh
# Saves a PNG of the scheme window beside the scheme's side-list block: a picture with live
# value, caption and state icon items, drawn on a virtual X display.
# Usage: scripts/scheme-screenshot.sh [FILE]   (default build/scheme-window.png)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/scheme-window.png}
case $out in /*) ;; *) out=$PWD/$out ;; esac
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (scripts/deps.sh installs it)" >&2; exit 1; }
cmake -S "$root" -B "$root/build" -G Ninja -DVELTONIMAR_BUILD_TESTS=ON >/dev/null
cmake --build "$root/build" --target bench_scheme
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x900x24" \
    "$root/build/bench/bench_scheme" --screenshot "$out"
