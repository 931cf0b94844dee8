# zimg as a static library for FFmpeg's zscale filter (HDR input). Sourced by
# windows-toolchain.sh (see qtbase.sh for what it provides).

zimg_build() {
    step zimg-configure "zimg: configure" zimg_configure
    step zimg-build "zimg: build ($jobs jobs)" make -C "$build" -j "$jobs"
    step zimg-install "zimg: install" make -C "$build" install
    mkdir -p "$licenses/zimg"
    cp "$src/COPYING" "$licenses/zimg/COPYING"
}

zimg_configure() {
    (cd "$src" && ./autogen.sh)
    mkdir -p "$build"
    cd "$build"
    "$src/configure" --host=x86_64-w64-mingw32 --prefix="$prefix" \
        --enable-static --disable-shared \
        CC=x86_64-w64-mingw32-gcc-win32 CXX=x86_64-w64-mingw32-g++-win32 \
        CXXFLAGS="-O2"
}
