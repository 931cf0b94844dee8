# x264 as a static library for FFmpeg's libx264 encoder. Sourced by windows-toolchain.sh
# (see qtbase.sh for what it provides).

x264_build() {
    # x264's configure builds in its source folder.
    step x264-configure "x264: configure" x264_configure
    step x264-build "x264: build ($jobs jobs)" make -C "$src" -j "$jobs"
    step x264-install "x264: install" make -C "$src" install-lib-static
    mkdir -p "$licenses/x264"
    cp "$src/COPYING" "$licenses/x264/COPYING"
}

# Kirimo asks x264 for 8-bit yuv420p only; one bit depth halves the build.
x264_configure() {
    cd "$src"
    CC=x86_64-w64-mingw32-gcc-win32 ./configure \
        --host=x86_64-w64-mingw32 --cross-prefix=x86_64-w64-mingw32- \
        --prefix="$prefix" --enable-static --disable-cli \
        --enable-strip --bit-depth=8
}
