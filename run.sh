#!/usr/bin/env bash
# Installs what is missing, builds a release build and starts Kirimo on the user's display.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/packages.sh
scripts/install-packages.sh "${build_packages[@]}"

cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIRIMO_BUILD_TESTS=OFF >/dev/null
cmake --build build-release --parallel

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "No display found (DISPLAY and WAYLAND_DISPLAY are unset): Kirimo needs a desktop session." >&2
    exit 1
fi
exec ./build-release/app/Kirimo "$@"
