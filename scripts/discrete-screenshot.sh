#!/bin/sh
# Saves PNGs of the discrete channel window of the real program on a virtual X display: its
# basic and events pages below the device editor and the icons page with the five state
# pictures. They are made by the test that drives the window with xdotool as a person would;
# it needs the test database server that ctest starts.
# Usage: scripts/discrete-screenshot.sh [FOLDER]   (default build/screenshots)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/screenshots}
case $out in /*) ;; *) out=$PWD/$out ;; esac
mkdir -p "$out"
cmake -S "$root" -B "$root/build" -G Ninja -DVELTONIMAR_BUILD_TESTS=ON >/dev/null
cmake --build "$root/build" --target tst_discretewindow veltonimar
cd "$root/build"
VELTONIMAR_SCREENSHOTS="$out" ctest -R '^tst_discretewindow$' --output-on-failure
ls "$out"/discrete-*.png
