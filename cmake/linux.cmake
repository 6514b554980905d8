# The Linux build: what the launcher's engine and terminal pass link comes in
# statically (libcurl with nghttp2, OpenSSL and zlib; pugixml, bzip2, zstd,
# libdeflate), so that the program needs nothing of the system beyond the C
# and C++ runtime. The C and C++ runtime stay shared: the window's module and
# the Qt it loads must share one libstdc++ with the program (exceptions and
# objects cross between them), and every system the launcher runs on has it.
# libcurl and nghttp2 are built from Debian's source packages into a cache
# (scripts/linux-deps-cache.sh prints its folder; scripts/build.sh passes it).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

# One static library of the system as an imported target.
function(vorn_static_library target file)
  find_library(VORN_STATIC_${file} NAMES ${file} REQUIRED)
  add_library(${target} STATIC IMPORTED)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${VORN_STATIC_${file}} ${ARGN})
endfunction()

vorn_static_library(BZip2::BZip2 libbz2.a)
vorn_static_library(pugixml::pugixml libpugixml.a)
vorn_static_library(vorn::libdeflate libdeflate.a)
vorn_static_library(vorn::zlib libz.a)

# OpenSSL statically too: not every system the launcher starts on has
# libssl.so.3 (a minimal Debian 12 has none), and the security fixes of
# OpenSSL reach players as the launcher's own updates do (a rebuild links the
# fixed libssl-dev, the operator publishes it). Its configuration is still
# read where Debian keeps it (OPENSSLDIR), and ignored where there is none.
set(OPENSSL_USE_STATIC_LIBS TRUE)
find_package(OpenSSL 3 REQUIRED)

set(VORN_LINUX_DEPS "" CACHE PATH "Folder of the static libcurl, nghttp2 and libzstd (scripts/linux-deps-cache.sh)")
if(VORN_LINUX_DEPS)
  add_library(vorn::nghttp2 STATIC IMPORTED)
  set_target_properties(vorn::nghttp2 PROPERTIES IMPORTED_LOCATION ${VORN_LINUX_DEPS}/lib/libnghttp2.a)
  add_library(CURL::libcurl STATIC IMPORTED)
  set_target_properties(CURL::libcurl PROPERTIES
    IMPORTED_LOCATION ${VORN_LINUX_DEPS}/lib/libcurl.a
    INTERFACE_INCLUDE_DIRECTORIES ${VORN_LINUX_DEPS}/include
    INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
    INTERFACE_LINK_LIBRARIES "vorn::nghttp2;OpenSSL::SSL;OpenSSL::Crypto;vorn::zlib;Threads::Threads;${CMAKE_DL_LIBS}")
  # Named as the Windows build names it (cmake/windows.cmake); with its worker
  # threads, which the publisher's patches of large files need.
  add_library(PkgConfig::ZSTD STATIC IMPORTED)
  set_target_properties(PkgConfig::ZSTD PROPERTIES
    IMPORTED_LOCATION ${VORN_LINUX_DEPS}/lib/libzstd.a
    INTERFACE_INCLUDE_DIRECTORIES ${VORN_LINUX_DEPS}/include
    INTERFACE_LINK_LIBRARIES Threads::Threads)
else()
  message(WARNING "VORN_LINUX_DEPS is not set: the launcher links the system's libcurl and does not start "
    "where libcurl4 is missing. scripts/build.sh sets it.")
  find_package(CURL REQUIRED)
  # The system's shared libzstd: its static one has no worker threads.
  pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET GLOBAL libzstd)
endif()
