# Package lists shared by run.sh and test.sh (sourced, not run).
# shellcheck disable=SC2034
build_packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev libqt6dbus6
    ffmpeg fonts-noto-cjk qt6-translations-l10n
)
test_packages=(
    g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine64 wine
    xvfb xauth dbus-daemon fonts-wine xdotool x11-utils
)
# What scripts/build-windows.sh needs besides the toolchain: makensis for the installer.
windows_package_packages=(nsis)
# What scripts/windows-toolchain.sh needs to cross-build Qt and ffmpeg for Windows.
windows_toolchain_packages=(
    cmake ninja-build make pkg-config python3 perl dpkg-dev
    qt6-base-dev qt6-base-dev-tools qt6-translations-l10n
    g++-mingw-w64-x86-64-win32 gcc-mingw-w64-x86-64-win32 binutils-mingw-w64-x86-64
    mingw-w64-x86-64-dev libz-mingw-w64-dev nasm autoconf automake libtool
)
