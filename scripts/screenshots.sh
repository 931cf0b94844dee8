#!/usr/bin/env bash
# Takes the screenshots in docs/ from the real window under a virtual X display.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
scripts/install-packages.sh "${build_packages[@]}" xvfb xauth

cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIRIMO_BUILD_TESTS=ON >/dev/null
cmake --build build-release --target kirimo_screenshots
mkdir -p docs
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1200x24" \
    ./build-release/tools/kirimo_screenshots docs
