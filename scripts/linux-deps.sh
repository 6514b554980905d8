#!/bin/sh
# The recipe of the Linux build's own static libraries, built from Debian's
# source packages into PREFIX: libcurl (HTTP and HTTPS only, TLS through
# OpenSSL, HTTP/2 through nghttp2, gzip through zlib), nghttp2, and libzstd
# with multithreading. The launcher links them, OpenSSL and zlib statically,
# so that it needs no libcurl on the player's system. Sourced by linux-deps-cache.sh, whose cache
# is keyed by this file, so a change here builds them anew.
#   vorn_build_linux_deps PREFIX WORKDIR
vorn_build_linux_deps() {
    prefix=$1 work=$2
    mkdir -p "$prefix/include" "$prefix/lib" "$work"
    (cd "$work" && apt-get source -q --download-only nghttp2 curl libzstd >/dev/null &&
        for dsc in nghttp2_*.dsc curl_*.dsc libzstd_*.dsc; do dpkg-source -x --no-check "$dsc" >/dev/null; done)

    # Position-independent, as the launcher is.
    cmake_static="-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$prefix -DCMAKE_INSTALL_LIBDIR=lib
        -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=ON
        -DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER="
    jobs=${VORN_DEPS_JOBS:-4}

    # nghttp2: the library alone (the GETs of a pass share one HTTP/2
    # connection where the server offers it).
    src=$(find "$work" -maxdepth 1 -type d -name 'nghttp2-*' | head -1)
    # shellcheck disable=SC2086 # cmake_static holds several words
    cmake -S "$src" -B "$work/nghttp2-build" $cmake_static -DENABLE_LIB_ONLY=ON -DENABLE_STATIC_LIB=ON \
        -DENABLE_SHARED_LIB=OFF -DENABLE_DOC=OFF -DWITH_LIBXML2=OFF -DWITH_JEMALLOC=OFF >/dev/null
    cmake --build "$work/nghttp2-build" -j"$jobs" >/dev/null
    cmake --install "$work/nghttp2-build" >/dev/null

    # curl: HTTP and HTTPS, HTTP/2 negotiated by ALPN, nothing else; OpenSSL
    # and zlib from the system's -dev packages (linked statically by the
    # launcher). No certificate authority is built in: the launcher names the
    # system's bundle where the distribution keeps it, else OpenSSL's own
    # default places are tried (CURL_CA_FALLBACK).
    src=$(find "$work" -maxdepth 1 -type d -name 'curl-*' | head -1)
    # shellcheck disable=SC2086
    cmake -S "$src" -B "$work/curl-build" $cmake_static -DBUILD_CURL_EXE=OFF -DHTTP_ONLY=ON \
        -DCURL_USE_OPENSSL=ON -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF \
        -DCURL_ZLIB=ON -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_LIBIDN2=OFF -DCURL_USE_LIBPSL=OFF \
        -DUSE_NGHTTP2=ON -DNGHTTP2_INCLUDE_DIR="$prefix/include" -DNGHTTP2_LIBRARY="$prefix/lib/libnghttp2.a" \
        -DCMAKE_C_FLAGS=-DNGHTTP2_STATICLIB \
        -DCURL_DISABLE_LDAP=ON -DENABLE_MANUAL=OFF -DCURL_CA_PATH=none -DCURL_CA_BUNDLE=none \
        -DCURL_CA_FALLBACK=ON -DCURL_DISABLE_COOKIES=ON >/dev/null
    cmake --build "$work/curl-build" -j"$jobs" >/dev/null
    cmake --install "$work/curl-build" >/dev/null

    # libzstd with its worker threads: Debian's static libzstd.a has none, and
    # on one thread level 19 finds next to none of a large file's matches in
    # the release before it (the publisher's patches of large files came out
    # as large as the whole object). The launcher only unpacks with it.
    src=$(find "$work" -maxdepth 1 -type d -name 'libzstd-*' | head -1)
    make -C "$src/lib" -j"$jobs" libzstd.a-mt CFLAGS="-O2 -fPIC" >/dev/null
    cp "$src/lib/libzstd.a" "$prefix/lib/"
    cp "$src/lib/zstd.h" "$src/lib/zstd_errors.h" "$prefix/include/"
}
