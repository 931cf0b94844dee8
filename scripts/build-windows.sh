#!/usr/bin/env bash
# Makes the Windows release, dist/Kirimo-<version>-windows-x64.zip: Kirimo.exe cross-built with
# mingw-w64 against the cached cross Qt, the Qt DLLs and plugins it loads, the mingw-w64 runtime
# DLLs, Qt's Japanese translation, a static ffmpeg.exe, the licence texts and the Japanese guide.
# The zip holds one folder, Kirimo-<version>, with Kirimo.exe and the guide at its top. Beside it,
# dist/Kirimo-<version>-setup.exe installs the same files for the user (resources/Kirimo.nsi).
#   build-windows.sh [--toolchain DIR] [--build-dir DIR] [--output ZIP] [--installer EXE]
#                    [--warnings-as-errors]
# Without --toolchain it runs scripts/windows-toolchain.sh (which builds the toolchain the first
# time). The console gets one line per step; the logs go into the build folder. The last two
# lines on stdout are the zip's path and the installer's.
set -euo pipefail

scripts_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
guide_name=はじめにお読みください.txt
repo=$(dirname "$scripts_dir")
step_tag=build-windows
# shellcheck source=windows/steps.sh
. "$scripts_dir/windows/steps.sh"

toolchain=""
build=$repo/build-windows
output=""
installer=""
werror=OFF
while [ $# -gt 0 ]; do
    case "$1" in
    --toolchain) toolchain=$2; shift 2 ;;
    --build-dir) build=$2; shift 2 ;;
    --output) output=$2; shift 2 ;;
    --installer) installer=$2; shift 2 ;;
    --warnings-as-errors) werror=ON; shift ;;
    *) die "unknown argument: $1" ;;
    esac
done

imports() {
    x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\tDLL Name: //p'
}

# Copies, stripped, the DLLs that <file> imports from the cross Qt or the mingw-w64 runtime, and
# theirs in turn; what is found in neither is part of Windows.
add_dependencies() {
    local dll dir
    for dll in $(imports "$1"); do
        [ -f "$stage/$dll" ] && continue
        for dir in "$toolchain/qt/bin" "$toolchain/runtime"; do
            if [ -f "$dir/$dll" ]; then
                x86_64-w64-mingw32-strip -o "$stage/$dll" "$dir/$dll"
                add_dependencies "$stage/$dll"
                break
            fi
        done
    done
}

configure() {
    # CMake keeps the toolchain of a folder's first configuration: a new toolchain needs a new
    # build folder.
    local system
    # A folder that was never configured has no CMakeFiles yet.
    system=$(find "$build/CMakeFiles" -maxdepth 2 -name CMakeSystem.cmake 2>/dev/null | head -n 1 ||
        true)
    if [ -n "$system" ] && ! grep -qF "include(\"$toolchain/toolchain.cmake\")" "$system"; then
        echo "the toolchain has changed: configuring $build afresh"
        find "$build" -mindepth 1 -maxdepth 1 ! -name logs -exec rm -rf {} +
    fi
    cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain/toolchain.cmake" \
        -DKIRIMO_BUILD_TESTS=OFF -DKIRIMO_WARNINGS_AS_ERRORS="$werror"
}

gather() {
    local plugin
    rm -rf "$stage"
    mkdir -p "$stage"
    x86_64-w64-mingw32-strip -o "$stage/Kirimo.exe" "$build/app/Kirimo.exe"
    add_dependencies "$stage/Kirimo.exe"
    # Qt loads these from folders beside the executable: the platform, the .ico reader for the
    # window icon, and the native style.
    for plugin in platforms/qwindows imageformats/qico styles/qwindowsvistastyle; do
        mkdir -p "$stage/$(dirname "$plugin")"
        x86_64-w64-mingw32-strip -o "$stage/$plugin.dll" "$toolchain/qt/plugins/$plugin.dll"
        add_dependencies "$stage/$plugin.dll"
    done
    cp "$toolchain/qtbase_ja.qm" "$stage/qtbase_ja.qm"
    cp "$toolchain/ffmpeg/bin/ffmpeg.exe" "$stage/ffmpeg.exe"
    # The build put the licence texts beside Kirimo.exe (see app/CMakeLists.txt).
    cp -r "$build/app/licenses" "$stage/licenses"
    # The Japanese guide as Notepad reads it on every Windows 10 and 11: UTF-8 with a byte order
    # mark, CRLF line ends. The repository keeps it with LF and without the mark.
    {
        printf '\xef\xbb\xbf'
        sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' "$repo/resources/guide-ja.txt"
    } >"$stage/$guide_name"
}

make_zip() {
    mkdir -p "$(dirname "$output")"
    rm -f "$output"
    # In a UTF-8 locale the zip marks its names as UTF-8, so that Explorer shows the guide's
    # Japanese name on every Windows; in the C locale CMake cannot even read such a name.
    (cd "$(dirname "$stage")" &&
        LC_ALL=C.UTF-8 cmake -E tar cf "$output" --format=zip "$(basename "$stage")")
}

# The installer's lists of what it puts into the install folder and what its uninstaller takes
# out again: exactly the files of the release folder, and its folders once empty.
write_installer_lists() {
    local lists=$1 file dir relative
    mkdir -p "$lists"
    # NSIS reads a file with a byte order mark as UTF-8; "$" would start one of its variables.
    {
        printf '\xef\xbb\xbf'
        while IFS= read -r -d '' dir; do
            relative=${dir#"$stage"}
            relative=${relative//\//\\}
            printf 'SetOutPath "$INSTDIR%s"\n' "${relative//\$/\$\$}"
            while IFS= read -r -d '' file; do
                printf 'File "%s"\n' "${file//\$/\$\$}"
            done < <(find "$dir" -maxdepth 1 -type f -print0 | sort -z)
        done < <(find "$stage" -type d -print0 | sort -z)
    } >"$lists/files.nsh"
    {
        printf '\xef\xbb\xbf'
        while IFS= read -r -d '' file; do
            relative=${file#"$stage"/}
            relative=${relative//\//\\}
            printf 'Delete "$INSTDIR\\%s"\n' "${relative//\$/\$\$}"
        done < <(find "$stage" -type f -print0 | sort -z)
        # The deepest folders first.
        while IFS= read -r -d '' dir; do
            relative=${dir#"$stage"/}
            relative=${relative//\//\\}
            printf 'RMDir "$INSTDIR\\%s"\n' "${relative//\$/\$\$}"
        done < <(find "$stage" -mindepth 1 -type d -print0 | sort -rz)
    } >"$lists/unfiles.nsh"
}

make_installer() {
    local lists=$build/package/installer
    write_installer_lists "$lists"
    mkdir -p "$(dirname "$installer")"
    rm -f "$installer"
    makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSTAGE="$stage" -DLISTS="$lists" \
        -DICON="$repo/resources/app_icon.ico" -DOUTFILE="$installer" "$repo/resources/Kirimo.nsi"
}

main() {
    if [ -z "$toolchain" ]; then
        toolchain=$("$scripts_dir/windows-toolchain.sh" | tail -n 1)
    fi
    [ -f "$toolchain/toolchain.cmake" ] || die "no toolchain.cmake in $toolchain"
    if ! command -v makensis >/dev/null; then
        # shellcheck source=packages.sh
        . "$scripts_dir/packages.sh"
        "$scripts_dir/install-packages.sh" "${windows_package_packages[@]}" >&2
    fi
    build=$(realpath -m "$build")
    logs=$build/logs
    mkdir -p "$logs"
    step configure "Kirimo: configure" configure
    step build "Kirimo: build" cmake --build "$build" --parallel
    local version
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
    [ -n "$version" ] || die "no project version in $build/CMakeCache.txt"
    output=$(realpath -m "${output:-$repo/dist/Kirimo-$version-windows-x64.zip}")
    installer=$(realpath -m "${installer:-$(dirname "$output")/Kirimo-$version-setup.exe}")
    stage=$build/package/Kirimo-$version
    step gather "package: gather files" gather
    step zip "package: zip" make_zip
    step installer "package: installer" make_installer
    note "$(du -h "$output" | cut -f1) $output"
    note "$(du -h "$installer" | cut -f1) $installer"
    echo "$output"
    echo "$installer"
}

main "$@"
exit
