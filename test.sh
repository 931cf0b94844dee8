#!/usr/bin/env bash
# Installs what is missing (test tools included), builds the test build and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/packages.sh
scripts/install-packages.sh "${build_packages[@]}" "${test_packages[@]}" \
    "${windows_toolchain_packages[@]}" "${windows_package_packages[@]}"

# The cross toolchain for the Windows package and the tests under Wine: built on the first run
# (or when its sources or scripts change), taken from the cache after that.
toolchain=$(scripts/windows-toolchain.sh | tail -n 1)

cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DKIRIMO_BUILD_TESTS=ON -DKIRIMO_WARNINGS_AS_ERRORS=ON \
    -DKIRIMO_WIN_TOOLCHAIN_DIR="$toolchain"
cmake --build build-test --parallel

export QT_QPA_PLATFORM=offscreen
cd build-test
status=0
ctest --output-on-failure --parallel "$(nproc)" || status=$?
exit $status
