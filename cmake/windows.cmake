# The Windows build, cross-compiled with mingw-w64 (cmake/toolchain-mingw64.cmake)
# against the dependencies scripts/build-windows.sh builds; its programs and
# tests run under Wine. The shared modules choose the Windows sources where
# they differ; cmake/windows-tests.cmake adds the tests that run under Wine.
find_package(Threads REQUIRED)
find_package(BZip2 REQUIRED)
# libzstd, built by scripts/windows-deps.sh as a static library, under the
# name that pkg-config gives it on Linux.
find_path(ZSTD_INCLUDE_DIR zstd.h REQUIRED)
find_library(ZSTD_LIBRARY NAMES libzstd.a zstd REQUIRED)
add_library(PkgConfig::ZSTD STATIC IMPORTED)
set_target_properties(PkgConfig::ZSTD PROPERTIES IMPORTED_LOCATION ${ZSTD_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${ZSTD_INCLUDE_DIR})
find_package(pugixml REQUIRED)
find_package(CURL REQUIRED CONFIG)

# Wide-character Win32 calls, Windows 10 as the oldest system.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
# <windows.h> once, first, without the macros that clash with our names.
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${CMAKE_SOURCE_DIR}/platform/win32/windows_first.h>")

# Every executable carries the manifest (UTF-8 code page and the like).
function(vorn_windows_executable target)
  target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/resources/windows/vorn.rc)
endfunction()

if(VORN_BUILD_TESTS)
  enable_testing()
  include(GoogleTest)
  # googletest from Debian's source package, built with the cross compiler;
  # it names its targets GTest::gtest and so on, as Debian's package does.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()
