#!/usr/bin/env bash
# Takes the screenshots in docs/ from the real window under a virtual X display.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
scripts/install-packages.sh "${build_packages[@]}" xvfb xauth x11-utils

cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIRIMO_BUILD_TESTS=ON >/dev/null
cmake --build build-release --target kirimo_screenshots
mkdir -p docs
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1200x24" \
    ./build-release/tools/kirimo_screenshots docs

# The whole screen during a job on laptop screens: the window fits, the detail line included.
# The bottom strip is kept out of the work area as Windows 11 keeps its 48-pixel taskbar
# (scaled); the X server must not reset, or the property goes when xprop disconnects.
shoot_screen() { # NAME WIDTH HEIGHT SCALE TASKBAR_PIXELS
    QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$4" xvfb-run -a -s "-screen 0 $2x$3x24 -noreset" \
        sh -c 'xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "0, 0, $1, $2" &&
               exec "$3" docs --screen "$4"' sh "$2" "$(($3 - $5))" \
        ./build-release/tools/kirimo_screenshots "$1"
}
shoot_screen screen-1366x768-100 1366 768 1 48
shoot_screen screen-1366x768-125 1366 768 1.25 60
shoot_screen screen-1600x1000-200 1600 1000 2 96
