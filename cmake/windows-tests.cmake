# Tests of the Windows build, run under Wine (the toolchain's emulator).

# Wine's server, its services and the desktop, started first and on their
# own, with no output of a test to hold: a server, a service (made with the
# prefix on a fresh machine, or started on first use) or the desktop's process
# that a test's Wine starts keeps that test's output pipe open, and ctest then
# waits for it until the time-out. The desktop lives only while a program
# uses it, so desktop_holder keeps it until the run's end.
add_executable(desktop_holder tests/windows/desktop_holder.cpp)
add_test(NAME wine_server COMMAND sh -c
  "wineserver -p </dev/null >/dev/null 2>&1; wineboot -u </dev/null >/dev/null 2>&1
   (wine '$<TARGET_FILE:desktop_holder>' </dev/null >/dev/null 2>&1 &)
   wine '$<TARGET_FILE:desktop_holder>' --ready </dev/null >/dev/null 2>&1; true")
set_tests_properties(wine_server PROPERTIES FIXTURES_SETUP wine LABELS windows)
add_test(NAME wine_desktop_release COMMAND sh -c
  "wine '$<TARGET_FILE:desktop_holder>' --stop </dev/null >/dev/null 2>&1; true")
set_tests_properties(wine_desktop_release PROPERTIES FIXTURES_CLEANUP wine LABELS windows)
file(GLOB VORN_PLATFORM_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/platform/*_test.cpp)
add_executable(platform_tests ${VORN_PLATFORM_TEST_SOURCES} tests/support/http_server.cpp)
vorn_windows_executable(platform_tests)
target_include_directories(platform_tests PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(platform_tests PRIVATE vorn_platform CURL::libcurl pugixml::pugixml GTest::gtest
  GTest::gtest_main ws2_32)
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
set_tests_properties(platform_tests PROPERTIES FIXTURES_REQUIRED "platform_links;platform_tls;wine" LABELS windows
  TIMEOUT 120 ENVIRONMENT
  "VORN_LINKS_FIXTURE=Z:${CMAKE_BINARY_DIR}/links-fixture;VORN_TLS_FIXTURE=Z:${VORN_TLS_FIXTURE};WINEDEBUG=-all")

# The Windows launcher end to end under Wine, with the Linux setwright and
# vorn-publish (scripts/build-windows.sh passes their build folder).
if(VORN_HOST_TOOLS)
  add_test(NAME windows_end_to_end
    COMMAND sh ${CMAKE_SOURCE_DIR}/tests/windows/e2e.sh ${CMAKE_BINARY_DIR}/vorn-launcher.exe ${VORN_HOST_TOOLS}
      ${CMAKE_SOURCE_DIR})
  set_tests_properties(windows_end_to_end PROPERTIES LABELS windows TIMEOUT 900)
  add_test(NAME windows_game_folders
    COMMAND sh ${CMAKE_SOURCE_DIR}/tests/windows/game_folder.sh ${CMAKE_BINARY_DIR}/vorn-launcher.exe ${VORN_HOST_TOOLS})
  set_tests_properties(windows_game_folders PROPERTIES LABELS windows TIMEOUT 600)
endif()

# The Win32 skin windows with a made-up skin, clicked and dragged on an X
# server with a compositor (tests/windows/skin_windows_test.sh).
add_executable(skin_windows_probe tests/windows/skin_windows_probe.cpp)
vorn_windows_executable(skin_windows_probe)
target_include_directories(skin_windows_probe PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(skin_windows_probe PRIVATE vorn_win32_window)
target_link_options(skin_windows_probe PRIVATE -Wl,--subsystem,windows)
if(VORN_HOST_TOOLS)
  add_test(NAME windows_skin_windows
    COMMAND sh ${CMAKE_SOURCE_DIR}/tests/windows/skin_windows_test.sh $<TARGET_FILE:skin_windows_probe>
      ${VORN_HOST_TOOLS}/font/Cambria.ttf ${CMAKE_SOURCE_DIR})
  set_tests_properties(windows_skin_windows PROPERTIES LABELS windows TIMEOUT 300 RESOURCE_LOCK vorn_window_prefix)
endif()

# The Win32 window's pieces that need no display.
add_executable(win32_window_tests tests/win32/win32_window_test.cpp tests/win32/png_wic_test.cpp)
vorn_windows_executable(win32_window_tests)
target_include_directories(win32_window_tests PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(win32_window_tests PRIVATE vorn_win32_window GTest::gtest GTest::gtest_main)
add_test(NAME win32_window_tests COMMAND win32_window_tests)
set_tests_properties(win32_window_tests PROPERTIES FIXTURES_REQUIRED wine LABELS windows TIMEOUT 120
  ENVIRONMENT "WINEDEBUG=-all")

# The game program that the launcher's window test starts.
add_executable(fake_game tests/windows/fake_game.cpp)
target_link_libraries(fake_game PRIVATE shell32)
# The launcher's window end to end: install, shortcut, drag, Full check,
# Start, a second start beside the Linux launcher's pixels, a server that is
# down (tests/windows/launcher_window_test.sh).
if(VORN_HOST_TOOLS)
  add_test(NAME windows_launcher_window
    COMMAND sh ${CMAKE_SOURCE_DIR}/tests/windows/launcher_window_test.sh ${CMAKE_BINARY_DIR}/vorn-launcher.exe
      $<TARGET_FILE:fake_game> ${VORN_HOST_TOOLS} ${CMAKE_SOURCE_DIR})
  set_tests_properties(windows_launcher_window PROPERTIES LABELS windows TIMEOUT 600 RESOURCE_LOCK vorn_window_prefix)
endif()
