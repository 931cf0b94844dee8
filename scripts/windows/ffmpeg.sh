# A static ffmpeg.exe and ffprobe.exe: every built-in decoder, demuxer, parser and filter (users
# bring files from phones, cameras and old PCs), the encoders and muxers of the containers
# Kirimo writes, libx264, the hardware H.264 encoders that need no vendor library at build time
# (h264_nvenc loads the NVIDIA driver at run time, h264_mf Windows' Media Foundation, which
# reaches Intel's, AMD's and NVIDIA's encoders through the drivers' transforms), h264_qsv through
# Intel's dispatcher, and zscale through zimg. Sourced by windows-toolchain.sh (see qtbase.sh for
# what it provides); $x264_prefix, $zimg_prefix, $nvenc_prefix and $mfx_prefix point at the
# installed dependencies.

ffmpeg_build() {
    step ffmpeg-configure "ffmpeg: configure" ffmpeg_configure
    step ffmpeg-build "ffmpeg: build ($jobs jobs)" make -C "$build" -j "$jobs"
    step ffmpeg-install "ffmpeg: install" ffmpeg_install
    step ffmpeg-check "ffmpeg: check" ffmpeg_check
}

ffmpeg_configure() {
    mkdir -p "$build"
    cd "$build"
    export PKG_CONFIG_LIBDIR="$x264_prefix/lib/pkgconfig:$zimg_prefix/lib/pkgconfig:$nvenc_prefix/lib/pkgconfig:$mfx_prefix/lib/pkgconfig:/usr/x86_64-w64-mingw32/lib/pkgconfig"
    "$src/configure" \
        --prefix="$prefix" \
        --arch=x86_64 --target-os=mingw32 --cross-prefix=x86_64-w64-mingw32- \
        --cc=x86_64-w64-mingw32-gcc-win32 --cxx=x86_64-w64-mingw32-g++-win32 \
        --pkg-config=pkg-config --pkg-config-flags=--static \
        --extra-ldflags=-static \
        --enable-static --disable-shared \
        --disable-debug --disable-doc --disable-ffplay \
        --enable-gpl \
        --disable-autodetect --enable-w32threads --enable-zlib \
        --enable-libx264 --enable-libzimg --enable-ffnvcodec --enable-nvenc \
        --enable-mediafoundation --enable-libmfx \
        --disable-network \
        --disable-protocols --enable-protocol=file,pipe \
        --disable-devices --enable-indev=lavfi
}

ffmpeg_install() {
    mkdir -p "$prefix/bin"
    cp "$build/ffmpeg.exe" "$build/ffprobe.exe" "$prefix/bin/"
    mkdir -p "$licenses/FFmpeg"
    cp "$src"/COPYING.* "$src/LICENSE.md" "$licenses/FFmpeg/"
}

# The encoders, filters and input device Kirimo relies on must be in; the programs must not need
# DLLs beyond Windows' own. Media Foundation's mfplat.dll (on N editions with the Media Feature
# Pack), NVIDIA's nvcuda.dll and Intel's runtime are loaded at run time, so that a PC without
# them still starts ffmpeg.exe and the encoder alone fails; they must not become imports.
ffmpeg_check() {
    local name imports
    for name in LIBX264_ENCODER H264_NVENC_ENCODER H264_MF_ENCODER H264_QSV_ENCODER \
        AAC_ENCODER MOVTEXT_ENCODER \
        ZSCALE_FILTER TONEMAP_FILTER LAVFI_INDEV MP4_MUXER MATROSKA_MUXER \
        IMAGE2PIPE_MUXER NULL_MUXER; do
        grep -qx "#define CONFIG_$name 1" "$build/config_components.h" ||
            { echo "not enabled: $name"; return 1; }
    done
    for name in ffmpeg ffprobe; do
        imports=$(x86_64-w64-mingw32-objdump -p "$prefix/bin/$name.exe" | sed -n 's/^\tDLL Name: //p')
        echo "$name.exe imports:" $imports
        if echo "$imports" | grep -qviE '^(kernel32|user32|advapi32|bcrypt|ole32|oleaut32|shell32|shlwapi|psapi|gdi32|ws2_32|secur32|msvcrt|api-ms-win-[a-z0-9-]*)\.dll$'; then
            echo "$name.exe needs a DLL that Windows does not have"
            return 1
        fi
    done
}
