#!/bin/sh
# The recipe of the Windows dependencies: builds libcurl (Schannel, HTTP(S)
# only, HTTP/2 through nghttp2), nghttp2, bzip2, zstd, pugixml, gumbo and
# litehtml from Debian's source packages as static mingw libraries into PREFIX. Sourced by build-windows.sh, whose dependency cache is
# keyed by this file, so a change here builds them anew.
#   vorn_build_windows_deps PREFIX WORKDIR TOOLCHAIN_FILE
vorn_build_windows_deps() {
    prefix=$1 work=$2 toolchain=$3
    triplet=x86_64-w64-mingw32
    mkdir -p "$prefix/include" "$prefix/lib" "$work"
    (cd "$work" && apt-get source -q --download-only bzip2 libzstd pugixml nghttp2 curl gumbo-parser >/dev/null &&
        for dsc in bzip2_*.dsc libzstd_*.dsc pugixml_*.dsc nghttp2_*.dsc curl_*.dsc gumbo-parser_*.dsc; do
            dpkg-source -x --no-check "$dsc" >/dev/null
        done)
    vorn_litehtml_source "$work"

    # bzip2: only the library, compiled directly (its Makefile builds tools too).
    src=$(find "$work" -maxdepth 1 -type d -name 'bzip2-*' | head -1)
    (cd "$src" && for f in blocksort huffman crctable randtable compress decompress bzlib; do
        "$triplet-gcc-posix" -O2 -D_FILE_OFFSET_BITS=64 -c "$f.c" -o "$f.o"
    done && "$triplet-ar" rcs "$prefix/lib/libbz2.a" ./*.o && cp bzlib.h "$prefix/include/")

    # zstd: the library alone (the launcher unpacks with it, the tests make
    # their objects with it), compiled directly: without threads, and without
    # its assembly, which is written for ELF objects.
    src=$(find "$work" -maxdepth 1 -type d -name 'libzstd-*' | head -1)
    (cd "$src/lib" && for f in common/*.c compress/*.c decompress/*.c; do echo "$f"; done |
        xargs -P4 -I{} "$triplet-gcc-posix" -O2 -DZSTD_DISABLE_ASM -c {} -o {}.o &&
        "$triplet-ar" rcs "$prefix/lib/libzstd.a" common/*.o compress/*.o decompress/*.o &&
        cp zstd.h zstd_errors.h "$prefix/include/")

    cmake_static="-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=$toolchain -DCMAKE_INSTALL_PREFIX=$prefix
        -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF -DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER="

    src=$(find "$work" -maxdepth 1 -type d -name 'pugixml-*' | head -1)
    # shellcheck disable=SC2086 # cmake_static holds several words
    cmake -S "$src" -B "$work/pugixml-build" $cmake_static -DPUGIXML_BUILD_TESTS=OFF >/dev/null
    cmake --build "$work/pugixml-build" -j2 >/dev/null
    cmake --install "$work/pugixml-build" >/dev/null

    # nghttp2: the library alone, for libcurl's HTTP/2 (the GETs of a pass
    # share one connection where the server offers it). Its clock is
    # Windows' own: with winpthreads' clock_gettime found as well, 1.52's
    # fallback for it is compiled out though still called.
    src=$(find "$work" -maxdepth 1 -type d -name 'nghttp2-*' | head -1)
    # shellcheck disable=SC2086
    cmake -S "$src" -B "$work/nghttp2-build" $cmake_static -DENABLE_LIB_ONLY=ON -DENABLE_STATIC_LIB=ON \
        -DENABLE_SHARED_LIB=OFF -DENABLE_DOC=OFF -DWITH_LIBXML2=OFF -DWITH_JEMALLOC=OFF \
        -DHAVE_CLOCK_GETTIME=OFF >/dev/null
    cmake --build "$work/nghttp2-build" -j2 >/dev/null
    cmake --install "$work/nghttp2-build" >/dev/null

    # curl: HTTP and HTTPS through Windows' own TLS (Schannel), HTTP/2
    # negotiated by ALPN, nothing else. nghttp2 is linked statically, which
    # its header must be told.
    src=$(find "$work" -maxdepth 1 -type d -name 'curl-*' | head -1)
    # shellcheck disable=SC2086
    cmake -S "$src" -B "$work/curl-build" $cmake_static -DBUILD_CURL_EXE=OFF -DHTTP_ONLY=ON \
        -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF \
        -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_LIBIDN2=OFF \
        -DUSE_NGHTTP2=ON -DNGHTTP2_INCLUDE_DIR="$prefix/include" -DNGHTTP2_LIBRARY="$prefix/lib/libnghttp2.a" \
        -DCMAKE_C_FLAGS=-DNGHTTP2_STATICLIB \
        -DCURL_DISABLE_LDAP=ON -DENABLE_MANUAL=OFF -DCURL_CA_PATH=none -DCURL_CA_BUNDLE=none \
        -DENABLE_UNIX_SOCKETS=OFF -DCURL_DISABLE_COOKIES=ON >/dev/null
    cmake --build "$work/curl-build" -j2 >/dev/null
    cmake --install "$work/curl-build" >/dev/null

    # gumbo, the HTML parser: the library alone, compiled directly.
    src=$(find "$work" -maxdepth 1 -type d -name 'gumbo-parser-*' | head -1)
    (cd "$src/src" && for f in *.c; do echo "$f"; done |
        xargs -P4 -I{} "$triplet-gcc-posix" -O2 -std=c99 -c {} -o {}.o &&
        "$triplet-ar" rcs "$prefix/lib/libgumbo.a" ./*.o && cp gumbo.h tag_enum.h "$prefix/include/")

    # litehtml, the news page's renderer: its sources compiled directly
    # against that gumbo, with UTF-8 text as on Linux (on Windows its
    # characters would otherwise be wide).
    src=$work/litehtml
    mkdir -p "$prefix/include/litehtml"
    (cd "$src/src" && for f in *.cpp; do echo "$f"; done |
        xargs -P4 -I{} "$triplet-g++-posix" -O2 -std=c++17 -DLITEHTML_UTF8 -I../include -I../include/litehtml \
            -I"$prefix/include" -c {} -o {}.o &&
        "$triplet-ar" rcs "$prefix/lib/liblitehtml.a" ./*.o &&
        cp ../include/litehtml.h ../include/litehtml/*.h "$prefix/include/litehtml/")
}

# litehtml's source: Debian's upstream tarball, checked against the package's
# .dsc. Only that tarball is needed (Debian's packaging adds nothing the
# library needs but the system's gumbo), so a mirror that lacks the
# packaging part does not stop the build.
vorn_litehtml_source() {
    work=$1
    (cd "$work" && apt-get source -q --download-only litehtml >/dev/null 2>&1 || true)
    orig=$(find "$work" -maxdepth 1 -name 'litehtml_*.orig.tar.*' | head -1)
    dsc=$(find "$work" -maxdepth 1 -name 'litehtml_*.dsc' | head -1)
    [ -n "$orig" ] && [ -n "$dsc" ] || { echo "litehtml's source package could not be fetched" >&2; return 1; }
    want=$(sed -n '/^Checksums-Sha256:/,/^[^ ]/p' "$dsc" | awk -v f="$(basename "$orig")" '$3 == f { print $1 }')
    got=$(sha256sum "$orig" | cut -d' ' -f1)
    [ -n "$want" ] && [ "$want" = "$got" ] || { echo "litehtml's tarball does not match its .dsc" >&2; return 1; }
    mkdir -p "$work/litehtml"
    tar -xf "$orig" -C "$work/litehtml" --strip-components=1
}
