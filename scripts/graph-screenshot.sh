#!/bin/sh
# Saves a PNG of the graph window showing a temperature and a humidity channel (two value
# axes, their labels and the grid), drawn on a virtual X display; with "autoexport" the
# "Автоэкспорт" tab is in front.
# Usage: scripts/graph-screenshot.sh [FILE] [autoexport]   (default build/graph-window.png)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/graph-window.png}
tab=${2:-}
case $out in /*) ;; *) out=$PWD/$out ;; esac
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (scripts/deps.sh installs it)" >&2; exit 1; }
cmake -S "$root" -B "$root/build" -G Ninja -DVELTONIMAR_BUILD_TESTS=ON >/dev/null
cmake --build "$root/build" --target bench_graphwindow
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x900x24" \
    "$root/build/bench/bench_graphwindow" --screenshot "$out" $tab
