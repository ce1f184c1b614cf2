#!/usr/bin/env bash
# Builds everything with the tests and runs every test. CTest starts a private MariaDB
# for the run (build/test-mariadb) and stops it at the end.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
./scripts/deps.sh

export CCACHE_BASEDIR="$here"
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_NOHASHDIR=1
build="$here/build"
jobs=$(nproc)
started=$SECONDS
if [[ ! -f "$build/build.ninja" ]]; then
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DVELTONIMAR_BUILD_TESTS=ON >/dev/null
fi
cmake --build "$build" -j "$jobs"
built=$SECONDS
cd "$build"
# Leftovers of an interrupted run must not keep the fixture from starting.
"$here/scripts/mariadb.sh" stop "$build/test-mariadb" >/dev/null 2>&1 || true
# Twice as many slots as cores: a test that computes takes two of them, one that mostly
# waits on a program, a peer or a time-out takes one (label "waits"), so the waiting tests
# run beside the computing ones without crowding the cores.
status=0
ctest --output-on-failure -j "$((jobs * 2))" "$@" || status=$?
minutes() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }
echo "test.sh: build $(minutes $((built - started))), tests $(minutes $((SECONDS - built)))"
exit "$status"
