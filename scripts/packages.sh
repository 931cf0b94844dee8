# Package lists shared by run.sh and test.sh (sourced, not run).
# shellcheck disable=SC2034
build_packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev libqt6dbus6
    ffmpeg fonts-noto-cjk qt6-translations-l10n
)
test_packages=(
    g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine64 wine
    xvfb xauth dbus-daemon
)
