# The Windows build, cross-compiled with mingw-w64 (cmake/toolchain-mingw64.cmake)
# against the dependencies scripts/build-windows.sh builds. For now: the
# platform layer and its tests, run under Wine; the engine joins once it
# reaches the system only through platform/.
find_package(Threads REQUIRED)
find_package(BZip2 REQUIRED)
find_package(pugixml REQUIRED)
find_package(CURL REQUIRED CONFIG)

# Every executable carries the manifest (UTF-8 code page and the like).
function(vorn_windows_executable target)
  target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/resources/windows/vorn.rc)
endfunction()

add_library(vorn_platform STATIC
  platform/win32/atomic_file.cpp
  platform/common/atomic_file.cpp
  platform/win32/codepage.cpp
  platform/win32/error.cpp
  platform/win32/files.cpp
  platform/win32/loadable_module.cpp
  platform/win32/md5.cpp
  platform/win32/native.cpp
  platform/win32/process.cpp
  platform/win32/terminal.cpp
  platform/common/bzip2.cpp
  platform/common/files.cpp
  platform/common/md5_text.cpp
  platform/common/process.cpp
  platform/common/resources.cpp
  platform/common/string_table.cpp
  platform/common/system_error.cpp
  platform/common/window_thread.cpp
)
target_include_directories(vorn_platform PUBLIC ${CMAKE_SOURCE_DIR})
# Wide-character Win32 calls, Windows 10 as the oldest system.
target_compile_definitions(vorn_platform PUBLIC UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
target_link_libraries(vorn_platform PUBLIC Threads::Threads BZip2::BZip2 ntdll bcrypt)

if(VORN_BUILD_TESTS)
  enable_testing()
  # googletest from Debian's source package, built with the cross compiler.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

  file(GLOB VORN_PLATFORM_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/platform/*_test.cpp)
  add_executable(platform_tests ${VORN_PLATFORM_TEST_SOURCES} tests/support/http_server.cpp)
  vorn_windows_executable(platform_tests)
  target_link_libraries(platform_tests PRIVATE vorn_platform CURL::libcurl pugixml::pugixml gtest gtest_main ws2_32)
  # Wine cannot make symbolic links; the host makes them for the test (the
  # test runs through the emulator, the setup on the host).
  add_test(NAME platform_links_setup
    COMMAND sh ${CMAKE_SOURCE_DIR}/tests/platform/make_links.sh ${CMAKE_BINARY_DIR}/links-fixture)
  set_tests_properties(platform_links_setup PROPERTIES FIXTURES_SETUP platform_links)
  # A TLS server with a private authority (openssl on the host) for Schannel.
  set(VORN_TLS_FIXTURE ${CMAKE_BINARY_DIR}/tls-fixture)
  add_test(NAME platform_tls_start COMMAND sh ${CMAKE_SOURCE_DIR}/tests/platform/tls_server.sh start ${VORN_TLS_FIXTURE})
  add_test(NAME platform_tls_stop COMMAND sh ${CMAKE_SOURCE_DIR}/tests/platform/tls_server.sh stop ${VORN_TLS_FIXTURE})
  set_tests_properties(platform_tls_start PROPERTIES FIXTURES_SETUP platform_tls)
  set_tests_properties(platform_tls_stop PROPERTIES FIXTURES_CLEANUP platform_tls)
  add_test(NAME platform_tests COMMAND platform_tests)
  set_tests_properties(platform_tests PROPERTIES FIXTURES_REQUIRED "platform_links;platform_tls" LABELS windows
    TIMEOUT 300 ENVIRONMENT
    "VORN_LINKS_FIXTURE=Z:${CMAKE_BINARY_DIR}/links-fixture;VORN_TLS_FIXTURE=Z:${VORN_TLS_FIXTURE};WINEDEBUG=-all")
endif()
