# Intel's Quick Sync dispatcher for FFmpeg's h264_qsv: the Windows dispatcher of oneVPL, built as
# a static library, with the Media SDK 1.x API headers that FFmpeg 5.1 is written against. The
# dispatcher finds Intel's runtime (installed with the graphics driver) at run time, so a PC
# without one gets a clean "unsupported" from MFXInit. Sourced by windows-toolchain.sh (see
# qtbase.sh for what it provides); $version is "<onevpl source version> <libmfx-dev version>".

mfx_build() {
    step mfx-source "onevpl ${version% *}: source" mfx_fetch
    step mfx-headers "libmfx-dev ${version#* }: headers" mfx_headers
    step mfx-configure "onevpl: configure" mfx_configure
    step mfx-build "onevpl: build ($jobs jobs)" cmake --build "$build" --parallel "$jobs"
    step mfx-install "onevpl: install" mfx_install
}

# Debian's archive serves the original tarball of onevpl but not its packaging tarball, so
# apt-get source stops short; the tarball is checked against the .dsc's checksum instead.
mfx_fetch() {
    local tarball sum
    mkdir -p "$work/fetch"
    cd "$work/fetch"
    apt-get source --download-only -q "onevpl=${version% *}" || true
    tarball=$(ls ./onevpl_*.orig.tar.*)
    sum=$(sed -n '/^Checksums-Sha256:/,/^[^ ]/p' ./onevpl_*.dsc |
        awk -v name="${tarball#./}" '$3 == name { print $1 }')
    [ -n "$sum" ] || { echo "no checksum for $tarball in the .dsc"; return 1; }
    echo "$sum  $tarball" | sha256sum -c -
    mkdir -p "$src"
    tar -xf "$tarball" -C "$src" --strip-components=1
}

# The 1.x API headers and their licence; the package's .pc file names Linux paths and is not used.
mfx_headers() {
    mkdir -p "$work/headers"
    cd "$work/headers"
    apt-get download -q "libmfx-dev=${version#* }"
    dpkg-deb -x ./libmfx-dev_*.deb root
    mkdir -p "$prefix/include" "$licenses/libmfx"
    cp -r root/usr/include/mfx "$prefix/include/mfx"
    cp root/usr/share/doc/libmfx-dev/copyright "$licenses/libmfx/copyright"
}

mfx_configure() {
    cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$windows_dir/mingw.cmake" \
        -DBUILD_DISPATCHER_ONLY=ON -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTS=OFF
}

# The library, the stand-in for the one 1.x call that the dispatcher dropped, and a .pc file in
# the form FFmpeg's configure looks for (libmfx >= 1.28).
mfx_install() {
    local lib=$prefix/lib
    mkdir -p "$lib/pkgconfig" "$licenses/onevpl"
    cp "$build/libvpl.a" "$lib/libmfx.a"
    x86_64-w64-mingw32-gcc-win32 -O2 -Wall -Werror -I"$prefix/include" \
        -c "$windows_dir/mfx-plugins.c" -o "$build/mfx-plugins.o"
    x86_64-w64-mingw32-ar rcs "$lib/libmfx.a" "$build/mfx-plugins.o"
    cat >"$lib/pkgconfig/libmfx.pc" <<PC
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: libmfx
Description: oneVPL dispatcher with the Media SDK 1.x API
Version: $(sed -n 's/^#define MFX_VERSION_MAJOR \([0-9]*\)$/\1/p' "$prefix/include/mfx/mfxdefs.h").$(sed -n 's/^#define MFX_VERSION_MINOR \([0-9]*\)$/\1/p' "$prefix/include/mfx/mfxdefs.h")
Libs: -L\${libdir} -lmfx -lstdc++ -luuid -lole32 -ladvapi32
Cflags: -I\${includedir}
PC
    cp "$src/LICENSE" "$licenses/onevpl/LICENSE"
    [ ! -f "$src/third-party-programs.txt" ] ||
        cp "$src/third-party-programs.txt" "$licenses/onevpl/third-party-programs.txt"
}
