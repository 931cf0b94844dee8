# qtbase for x86_64-w64-mingw32: shared, Release, only what Kirimo and its tests load.
# Sourced by windows-toolchain.sh, which provides step, $src, $build, $prefix, $licenses, $jobs
# and $windows_dir; the host tools (moc, rcc, uic) come from the installed Linux Qt.

qtbase_build() {
    local options=(
        -G Ninja
        -DCMAKE_TOOLCHAIN_FILE="$windows_dir/mingw.cmake"
        -DQT_HOST_PATH=/usr
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
        -DCMAKE_BUILD_TYPE=Release
        -DCMAKE_INSTALL_PREFIX="$prefix"
        -DBUILD_SHARED_LIBS=ON
        -DQT_BUILD_TESTS=OFF
        -DQT_BUILD_EXAMPLES=OFF
        -DQT_BUILD_BENCHMARKS=OFF
        -DFEATURE_testlib=ON
        # Modules Kirimo does not use.
        -DFEATURE_sql=OFF
        -DFEATURE_network=OFF
        -DFEATURE_dbus=OFF
        -DFEATURE_concurrent=OFF
        -DFEATURE_xml=OFF
        -DFEATURE_printsupport=OFF
        # Parts of Gui and Widgets that neither Kirimo nor its tests use; each is a good share
        # of the build's time on a two-core machine.
        # The Direct2D platform plugin; Direct2D itself stays for the DirectWrite font engine.
        -DFEATURE_direct2d1_1=OFF
        -DFEATURE_graphicsview=OFF
        -DFEATURE_mdiarea=OFF
        -DFEATURE_calendarwidget=OFF
        -DFEATURE_datetimeedit=OFF
        -DFEATURE_dockwidget=OFF
        -DFEATURE_fontdialog=OFF
        -DFEATURE_colordialog=OFF
        -DFEATURE_wizard=OFF
        -DFEATURE_undoview=OFF
        -DFEATURE_undogroup=OFF
        -DFEATURE_undostack=OFF
        -DFEATURE_undocommand=OFF
        -DFEATURE_columnview=OFF
        -DFEATURE_lcdnumber=OFF
        -DFEATURE_dial=OFF
        -DFEATURE_splashscreen=OFF
        -DFEATURE_keysequenceedit=OFF
        -DFEATURE_fontcombobox=OFF
        -DFEATURE_commandlinkbutton=OFF
        -DFEATURE_syntaxhighlighter=OFF
        -DFEATURE_datawidgetmapper=OFF
        -DFEATURE_toolbox=OFF
        -DFEATURE_textodfwriter=OFF
        -DFEATURE_textmarkdownreader=OFF
        -DFEATURE_textmarkdownwriter=OFF
        -DFEATURE_pdf=OFF
        -DFEATURE_movie=OFF
        # FEATURE_opengl=OFF alone keeps dynamic OpenGL on Windows, and the platform plugin
        # then does not compile.
        -DFEATURE_opengl=OFF
        -DINPUT_opengl=no
        -DFEATURE_vulkan=OFF
        # Debian's source drops the wintab headers that tablet support includes.
        -DFEATURE_tabletevent=OFF
        -DFEATURE_icu=OFF
        -DFEATURE_zstd=OFF
        -DFEATURE_jpeg=OFF
        -DFEATURE_gif=OFF
        -DFEATURE_png=ON
        -DFEATURE_ico=ON
        -DFEATURE_freetype=ON
        -DFEATURE_harfbuzz=ON
        # The bundled copies, not the build host's libraries.
        -DFEATURE_system_zlib=OFF
        -DFEATURE_system_png=OFF
        -DFEATURE_system_jpeg=OFF
        -DFEATURE_system_harfbuzz=OFF
        -DFEATURE_system_pcre2=OFF
        -DFEATURE_system_freetype=OFF
        -DFEATURE_system_doubleconversion=OFF
    )
    step qtbase-configure "qtbase: configure" cmake -S "$src" -B "$build" "${options[@]}"
    step qtbase-build "qtbase: build ($jobs jobs)" cmake --build "$build" --parallel "$jobs"
    step qtbase-install "qtbase: install" cmake --install "$build"
    step qtbase-check "qtbase: check" qtbase_check
    step qtbase-licenses "qtbase: licence texts" qtbase_licenses "$licenses/Qt"
}

# The pieces the Windows build and its tests load must all be there.
qtbase_check() {
    local file
    for file in bin/Qt6Core.dll bin/Qt6Gui.dll bin/Qt6Widgets.dll bin/Qt6Test.dll \
        plugins/platforms/qwindows.dll plugins/platforms/qoffscreen.dll \
        plugins/imageformats/qico.dll plugins/styles/qwindowsvistastyle.dll \
        lib/cmake/Qt6/Qt6Config.cmake; do
        [ -f "$prefix/$file" ] || { echo "missing: $file"; return 1; }
    done
}

# Licence texts of Qt and of the third-party code built into its libraries.
qtbase_licenses() {
    local dest=$1 dir file
    mkdir -p "$dest"
    for file in "$src"/LICENSES/*.txt; do
        case "$file" in *Commercial*) continue ;; esac
        cp "$file" "$dest/"
    done
    for dir in double-conversion easing freetype harfbuzz-ng libpng pcre2 zlib \
        blake2 sha3 rfc6234 md4 md5 sha1 tinycbor icc; do
        [ -d "$src/src/3rdparty/$dir" ] || continue
        python3 - "$src/src/3rdparty/$dir" "$dest/3rdparty/$dir" <<'PY'
import json, pathlib, shutil, sys
source, dest = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
for attribution in source.rglob("qt_attribution.json"):
    data = json.loads(attribution.read_text(encoding="utf-8"), strict=False)
    for entry in data if isinstance(data, list) else [data]:
        name = entry.get("LicenseFile")
        if name and (attribution.parent / name).is_file():
            dest.mkdir(parents=True, exist_ok=True)
            shutil.copy(attribution.parent / name, dest / pathlib.Path(name).name)
PY
    done
}
