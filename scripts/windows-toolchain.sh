#!/usr/bin/env bash
# Builds the cross toolchain for Kirimo's Windows release, or reuses the cached one. It lives in
# ${XDG_CACHE_HOME:-~/.cache}/kirimo/win-<key>, where the key covers the Debian source versions,
# the cross compiler's version and these scripts, and holds:
#   toolchain.cmake   the CMake toolchain file: mingw-w64 compilers, the cross Qt, QT_HOST_PATH
#   qt/               qtbase 6.4 for x86_64-w64-mingw32 (shared, Release, with testlib)
#   ffmpeg/bin/       static ffmpeg.exe and ffprobe.exe
#   runtime/          the mingw-w64 runtime DLLs that Qt needs, stripped
#   licenses/         licence texts of everything shipped, taken from the built sources
#   qtbase_ja.qm      Qt's own Japanese translation
#   logs/             the build logs
# The console (stderr) gets one line per step with its time. The last line on stdout is the
# toolchain folder. KIRIMO_WIN_JOBS sets the number of parallel jobs (default: up to 10).
set -euo pipefail

scripts_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
windows_dir=$scripts_dir/windows
cache_root=${XDG_CACHE_HOME:-$HOME/.cache}/kirimo
cpus=$(nproc)
jobs=${KIRIMO_WIN_JOBS:-$((cpus < 10 ? cpus : 10))}

step_tag=windows-toolchain
# shellcheck source=windows/steps.sh
. "$windows_dir/steps.sh"

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    else
        sudo "$@"
    fi
}

# apt-get source needs deb-src entries; Debian's default sources have none.
ensure_deb_src() {
    if apt-cache showsrc --only-source qt6-base 2>/dev/null | grep '^Version:' >/dev/null; then
        return
    fi
    local codename
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    [ -n "$codename" ] || die "cannot tell the Debian release for the deb-src entry"
    note "adding deb-src entries for $codename"
    as_root tee /etc/apt/sources.list.d/kirimo-deb-src.sources >/dev/null <<SOURCES
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $codename $codename-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: $codename-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
    as_root apt-get update -q >/dev/null
}

# The newest version of a source package that the apt lists offer.
source_version() {
    local best="" candidate
    while read -r candidate; do
        if [ -z "$best" ] || dpkg --compare-versions "$candidate" gt "$best"; then
            best=$candidate
        fi
    done < <(apt-cache showsrc --only-source "$1" 2>/dev/null | sed -n 's/^Version: //p')
    [ -n "$best" ] || die "the apt lists have no source package $1"
    echo "$best"
}

candidate_version() {
    apt-cache show --no-all-versions "$1" 2>/dev/null | sed -n 's/^Version: //p' | head -n 1
}

installed_version() {
    dpkg-query -W -f='${Version}' "$1"
}

lines() {
    printf '%s\n' "$@"
}

short_hash() {
    sha256sum | cut -c1-16
}

fetch_source() {
    cd "$work"
    apt-get source --download-only -q "$1=$2"
    dpkg-source -x ./*.dsc source
}

# build_part <name> <inputs> [<source package>] [<version>]: builds one part of the toolchain
# (scripts/windows/<name>.sh) into $cache_root/parts/<name>-<hash of inputs>, unless it is
# there already. Sets $part to that folder.
build_part() {
    local name=$1 inputs=$2 package=${3:-}
    version=${4:-}
    part=$cache_root/parts/$name-$(short_hash <<<"$inputs")
    [ -f "$part/.complete" ] && return
    rm -rf "$part"
    work=$cache_root/work/$(basename "$part")
    rm -rf "$work"
    mkdir -p "$part/logs" "$work"
    logs=$part/logs
    prefix=$part/prefix
    licenses=$part/licenses
    build=$work/build
    src=$work/source
    if [ -n "$package" ]; then
        step "$name-source" "$name $version: source" fetch_source "$package" "$version"
    fi
    # shellcheck source=/dev/null
    . "$windows_dir/$name.sh"
    "${name}_build"
    printf '%s\n' "$inputs" >"$part/inputs.txt"
    touch "$part/.complete"
    rm -rf "$work"
}

scripts_hash() {
    (cd "$windows_dir" && cat "$@") | short_hash
}

# The mingw-w64 runtime DLLs that the Qt libraries and plugins import.
copy_runtime() {
    local dll found
    mkdir -p "$tmp/runtime"
    for dll in $(find "$tmp/qt/bin" "$tmp/qt/plugins" -name '*.dll' \
        -exec x86_64-w64-mingw32-objdump -p {} + | sed -n 's/^\tDLL Name: //p' | sort -u); do
        for found in /usr/lib/gcc/x86_64-w64-mingw32/*-win32/"$dll" \
            /usr/x86_64-w64-mingw32/lib/"$dll"; do
            if [ -f "$found" ]; then
                x86_64-w64-mingw32-strip -o "$tmp/runtime/$dll" "$found"
                break
            fi
        done
    done
    [ -f "$tmp/runtime/libstdc++-6.dll" ] || { echo "libstdc++-6.dll not found"; return 1; }
    mkdir -p "$tmp/licenses/mingw-w64-runtime"
    cp /usr/share/doc/gcc-mingw-w64-base/copyright "$tmp/licenses/mingw-w64-runtime/gcc-copyright"
    if [ -f "$tmp/runtime/libwinpthread-1.dll" ]; then
        cp /usr/share/doc/mingw-w64-common/copyright \
            "$tmp/licenses/mingw-w64-runtime/mingw-w64-copyright"
    fi
}

source_of() {
    dpkg-query -W -f='${source:Package} ${source:Version}' "$1"
}

# Where the shipped third-party code comes from, for the GPL's source requirement.
write_sources() {
    cat >"$tmp/licenses/SOURCES.txt" <<SOURCES
The third-party code in this package was built by Kirimo's scripts/windows-toolchain.sh from
these Debian source packages (apt-get source NAME=VERSION gives each):

  qt6-base $qt_version: Qt6Core.dll, Qt6Gui.dll, Qt6Widgets.dll and the Qt plugins
  ffmpeg $ffmpeg_version: ffmpeg.exe
  x264 $x264_version: built into ffmpeg.exe
  zimg $zimg_version: built into ffmpeg.exe
  nv-codec-headers $nvenc_version: headers used by ffmpeg.exe
  onevpl $onevpl_version (its original tarball): the Quick Sync dispatcher built into ffmpeg.exe
  intel-mediasdk $libmfx_version (binary package libmfx-dev): headers used by ffmpeg.exe
  $(source_of qt6-translations-l10n): qtbase_ja.qm
  $(source_of gcc-mingw-w64-x86-64-win32) (GCC $(installed_version gcc-mingw-w64-x86-64-win32)): libgcc_s_seh-1.dll, libstdc++-6.dll
SOURCES
}

write_toolchain_file() {
    cp "$windows_dir/mingw.cmake" "$tmp/mingw.cmake"
    cat >"$tmp/toolchain.cmake" <<'CMAKE'
# Cross-building for 64-bit Windows against the Qt in this folder:
#   cmake -S <source> -B <build> -G Ninja -DCMAKE_TOOLCHAIN_FILE=<this file>
include("${CMAKE_CURRENT_LIST_DIR}/mingw.cmake")

set(KIRIMO_WIN_QT_DIR "${CMAKE_CURRENT_LIST_DIR}/qt")
list(APPEND CMAKE_FIND_ROOT_PATH "${KIRIMO_WIN_QT_DIR}")
if(NOT KIRIMO_WIN_QT_DIR IN_LIST CMAKE_PREFIX_PATH)
    list(APPEND CMAKE_PREFIX_PATH "${KIRIMO_WIN_QT_DIR}")
endif()

# Qt's build tools (moc, rcc, uic) run on the host: those of the installed Linux Qt.
set(QT_HOST_PATH "/usr")
set(QT_HOST_PATH_CMAKE_DIR "/usr/lib/x86_64-linux-gnu/cmake")

# What the Windows package ships beside Kirimo.exe.
set(KIRIMO_WIN_FFMPEG "${CMAKE_CURRENT_LIST_DIR}/ffmpeg/bin/ffmpeg.exe")
set(KIRIMO_WIN_FFPROBE "${CMAKE_CURRENT_LIST_DIR}/ffmpeg/bin/ffprobe.exe")
set(KIRIMO_WIN_RUNTIME_DIR "${CMAKE_CURRENT_LIST_DIR}/runtime")
set(KIRIMO_WIN_LICENSES_DIR "${CMAKE_CURRENT_LIST_DIR}/licenses")
set(KIRIMO_WIN_QT_TRANSLATION "${CMAKE_CURRENT_LIST_DIR}/qtbase_ja.qm")
CMAKE
}

# A small Widgets and Test program must configure and link with the toolchain file.
check_toolchain() {
    local check=$cache_root/work/check-$key
    rm -rf "$check"
    mkdir -p "$check/src"
    cat >"$check/src/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(toolchaincheck LANGUAGES CXX RC)
find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets Test)
add_executable(check WIN32 check.cpp)
target_link_libraries(check PRIVATE Qt6::Widgets Qt6::Test)
CMAKE
    cat >"$check/src/check.cpp" <<'CPP'
#include <QApplication>
#include <QTest>
#include <QWidget>
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    QTest::qWait(1);
    return 0;
}
CPP
    cmake -S "$check/src" -B "$check/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$tmp/toolchain.cmake"
    cmake --build "$check/build"
    # Read whole: grep -q stops at the first match, and under pipefail the writer's SIGPIPE
    # would fail the check on a slow machine.
    local imports
    imports=$(x86_64-w64-mingw32-objdump -p "$check/build/check.exe")
    grep -q 'Qt6Widgets.dll' <<<"$imports"
    rm -rf "$check"
}

assemble() {
    local name
    cp -al "$qtbase_part/prefix" "$tmp/qt" 2>/dev/null || cp -a "$qtbase_part/prefix" "$tmp/qt"
    mkdir -p "$tmp/ffmpeg" "$tmp/licenses" "$tmp/logs"
    cp -a "$ffmpeg_part/prefix/bin" "$tmp/ffmpeg/bin"
    for name in qtbase ffmpeg x264 zimg nvenc mfx; do
        local var=${name}_part
        cp -a "${!var}/licenses/." "$tmp/licenses/"
        cp -a "${!var}/logs" "$tmp/logs/$name"
    done
    cp /usr/share/qt6/translations/qtbase_ja.qm "$tmp/qtbase_ja.qm"
    copy_runtime
    write_sources
    write_toolchain_file
    printf '%s\n' "$all_inputs" >"$tmp/inputs.txt"
}

# Everything runs from functions, so that editing this file during a build cannot derail it.
main() {
    . "$scripts_dir/packages.sh"
    "$scripts_dir/install-packages.sh" "${windows_toolchain_packages[@]}" >&2
    ensure_deb_src

    qt_version=$(source_version qt6-base)
    x264_version=$(source_version x264)
    ffmpeg_version=$(source_version ffmpeg)
    zimg_version=$(source_version zimg)
    nvenc_version=$(candidate_version libffmpeg-nvenc-dev)
    [ -n "$nvenc_version" ] || die "the apt lists have no libffmpeg-nvenc-dev"
    onevpl_version=$(source_version onevpl)
    libmfx_version=$(candidate_version libmfx-dev)
    [ -n "$libmfx_version" ] || die "the apt lists have no libmfx-dev"
    host_qt_version=$(installed_version qt6-base-dev)
    [ "${host_qt_version%%+*}" = "${qt_version%%+*}" ] ||
        die "the host Qt ($host_qt_version) and the qt6-base source ($qt_version) differ"
    compiler="mingw-w64 g++ $(x86_64-w64-mingw32-g++-win32 -dumpfullversion)"
    compiler+=" $(installed_version g++-mingw-w64-x86-64-win32)"
    compiler+=" binutils $(installed_version binutils-mingw-w64-x86-64)"
    compiler+=" runtime $(installed_version mingw-w64-x86-64-dev)"

    qtbase_inputs=$(lines "qt6-base $qt_version" "host qt6-base-dev $host_qt_version" "$compiler" \
        "scripts $(scripts_hash mingw.cmake qtbase.sh)")
    x264_inputs=$(lines "x264 $x264_version" "$compiler" "scripts $(scripts_hash x264.sh)")
    zimg_inputs=$(lines "zimg $zimg_version" "$compiler" "scripts $(scripts_hash zimg.sh)")
    nvenc_inputs=$(lines "nv-codec-headers $nvenc_version" "scripts $(scripts_hash nvenc.sh)")
    mfx_inputs=$(lines "onevpl $onevpl_version" "libmfx-dev $libmfx_version" "$compiler" \
        "scripts $(scripts_hash mingw.cmake mfx.sh mfx-plugins.c)")
    translations_version=$(installed_version qt6-translations-l10n)
    zlib_version=$(installed_version libz-mingw-w64-dev)
    # ffmpeg's inputs name its dependencies' inputs, so a new x264 makes a new ffmpeg.
    ffmpeg_inputs=$(lines "ffmpeg $ffmpeg_version" "libz-mingw-w64-dev $zlib_version" "$compiler" \
        "scripts $(scripts_hash ffmpeg.sh)" "$x264_inputs" "$zimg_inputs" "$nvenc_inputs" \
        "$mfx_inputs")
    all_inputs=$(lines "$qtbase_inputs" "$ffmpeg_inputs" \
        "qt6-translations-l10n $translations_version" \
        "scripts $(cat "$scripts_dir/windows-toolchain.sh" "$windows_dir"/* | short_hash)")

    key=$(short_hash <<<"$all_inputs")
    dir=$cache_root/win-$key
    if [ -f "$dir/.complete" ]; then
        note "cached: $dir"
        echo "$dir"
        exit 0
    fi

    # One build at a time: other worktrees may ask for the same parts.
    mkdir -p "$cache_root"
    exec 9>"$cache_root/build.lock"
    if ! flock -n 9; then
        note "waiting for another toolchain build to finish"
        flock 9
    fi
    if [ -f "$dir/.complete" ]; then
        note "cached: $dir"
        echo "$dir"
        exit 0
    fi
    note "building $dir ($jobs jobs)"
    started=$SECONDS

    build_part qtbase "$qtbase_inputs" qt6-base "$qt_version"
    qtbase_part=$part
    build_part nvenc "$nvenc_inputs" "" "$nvenc_version"
    nvenc_prefix=$part/prefix
    nvenc_part=$part
    build_part x264 "$x264_inputs" x264 "$x264_version"
    x264_prefix=$part/prefix
    x264_part=$part
    build_part zimg "$zimg_inputs" zimg "$zimg_version"
    zimg_prefix=$part/prefix
    zimg_part=$part
    build_part mfx "$mfx_inputs" "" "$onevpl_version $libmfx_version"
    mfx_prefix=$part/prefix
    mfx_part=$part
    build_part ffmpeg "$ffmpeg_inputs" ffmpeg "$ffmpeg_version"
    ffmpeg_part=$part

    tmp=$dir.tmp
    rm -rf "$tmp"
    mkdir -p "$tmp"
    logs=$tmp/logs
    mkdir -p "$logs"
    step toolchain-assemble "toolchain: assemble" assemble
    step toolchain-check "toolchain: check with a small Qt program" check_toolchain
    touch "$tmp/.complete"
    rm -rf "$dir"
    mv "$tmp" "$dir"
    rmdir "$cache_root/work" 2>/dev/null || true
    note "ready after $((SECONDS - started)) s: $dir"
    echo "$dir"
}

main "$@"
exit
