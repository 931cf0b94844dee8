# The NVIDIA codec headers (ffnvcodec) for FFmpeg's h264_nvenc, which loads the driver at run
# time. Debian's archive serves the binary package, which holds only the headers and the .pc
# file. Sourced by windows-toolchain.sh (see qtbase.sh for what it provides).

nvenc_build() {
    step nvenc-download "nv-codec-headers $version: download" nvenc_unpack
}

nvenc_unpack() {
    mkdir -p "$build"
    cd "$build"
    apt-get download -q "libffmpeg-nvenc-dev=$version"
    dpkg-deb -x ./libffmpeg-nvenc-dev_*.deb root
    mkdir -p "$prefix/lib/pkgconfig" "$licenses/nv-codec-headers"
    cp -r root/usr/include "$prefix/include"
    sed "s|^prefix=.*|prefix=$prefix|" root/usr/share/pkgconfig/ffnvcodec.pc \
        >"$prefix/lib/pkgconfig/ffnvcodec.pc"
    cp root/usr/share/doc/libffmpeg-nvenc-dev/copyright "$licenses/nv-codec-headers/copyright"
}
