#!/bin/sh
# Saves PNGs of the operator's window of the real program on a virtual X display: each side
# list of a small imported plant, the login dialog opened from the tab bar, the settings
# tab after the administrator's login, the other settings, the system page, the connection
# manager, a device editor and, with trayer installed (scripts/deps.sh), the tray menu. They
# are made by the test that drives the window with xdotool as a person would; it needs the
# test database server that ctest starts.
# Usage: scripts/mainwindow-screenshot.sh [FOLDER]   (default build/screenshots)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/screenshots}
case $out in /*) ;; *) out=$PWD/$out ;; esac
mkdir -p "$out"
cmake -S "$root" -B "$root/build" -G Ninja -DVELTONIMAR_BUILD_TESTS=ON >/dev/null
cmake --build "$root/build" --target tst_windowlogin veltonimar
cd "$root/build"
VELTONIMAR_SCREENSHOTS="$out" ctest -R '^tst_windowlogin$' --output-on-failure
ls "$out"/window-*.png
