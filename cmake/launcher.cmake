# The launcher executable: the program (vorn-launcher-bare) with its resources
# appended. Other modules add resources with
#   set_property(GLOBAL APPEND PROPERTY VORN_RESOURCE_ARGS --rcdata 1=<file> ...)
#   set_property(GLOBAL APPEND PROPERTY VORN_RESOURCE_DEPENDS <file or target>)
add_executable(vorn-launcher-bare app/main.cpp)
target_link_libraries(vorn-launcher-bare PRIVATE vorn_headless)
if(NOT WIN32)
  # libcurl and libcrypto load at their first use, not at start
  # (platform/posix/lazy_curl.cpp and lazy_crypto.cpp stand in for them);
  # --as-needed then leaves them out of the program's needs.
  target_sources(vorn-launcher-bare PRIVATE platform/posix/lazy_curl.cpp platform/posix/lazy_crypto.cpp)
  target_link_options(vorn-launcher-bare PRIVATE -Wl,--as-needed)
endif()
if(TARGET vorn_gui)
  target_link_libraries(vorn-launcher-bare PRIVATE vorn_gui)
  target_compile_definitions(vorn-launcher-bare PRIVATE VORN_WITH_GUI=1)
endif()

get_property(vorn_resource_args GLOBAL PROPERTY VORN_RESOURCE_ARGS)
get_property(vorn_resource_depends GLOBAL PROPERTY VORN_RESOURCE_DEPENDS)
set(vorn_launcher ${CMAKE_BINARY_DIR}/vorn-launcher${CMAKE_EXECUTABLE_SUFFIX})
if(WIN32)
  # What players download goes without its debugging information;
  # vorn-launcher-bare.exe keeps it. The window's resources (the skin's image
  # pack, the font, the form with its pictures) are made by the host's build
  # (VORN_HOST_TOOLS), whose Qt renders the skin, and appended with its
  # vorn-rc; so this target is built once that build is done
  # (scripts/build-windows.sh builds it unless told the host comes later).
  vorn_windows_executable(vorn-launcher-bare)
  target_compile_definitions(vorn-launcher-bare PRIVATE VORN_WINDOW_PENDING=1)
  # A window program: no console window opens with it; --headless prints to
  # the console it was started from (platform::UseParentConsole).
  target_link_options(vorn-launcher-bare PRIVATE -Wl,--subsystem,windows)
  set(host ${VORN_HOST_TOOLS})
  set(vorn_host_resources ${host}/skin/pack.bin ${host}/font/Cambria.ttf ${host}/form/TMainForm.json)
  add_custom_command(
    OUTPUT ${vorn_launcher}
    COMMAND ${CMAKE_STRIP} --strip-debug -o ${vorn_launcher}.part $<TARGET_FILE:vorn-launcher-bare>
    COMMAND ${host}/vorn-rc ${vorn_launcher}.part --rcdata 1=${host}/skin/pack.bin
      --rcdata-named CAMBRIA=${host}/font/Cambria.ttf --strings ${CMAKE_SOURCE_DIR}/resources/strings.txt
      --rcdata-named TMAINFORM=${host}/form/TMainForm.json
    COMMAND ${CMAKE_COMMAND} -E rename ${vorn_launcher}.part ${vorn_launcher}
    DEPENDS vorn-launcher-bare ${host}/vorn-rc ${vorn_host_resources} ${CMAKE_SOURCE_DIR}/resources/strings.txt
    COMMENT "Appending the window's resources to vorn-launcher.exe"
    VERBATIM)
  add_custom_target(launcher DEPENDS ${vorn_launcher})
else()
  add_custom_command(
    OUTPUT ${vorn_launcher}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:vorn-launcher-bare> ${vorn_launcher}.part
    COMMAND vorn-rc ${vorn_launcher}.part ${vorn_resource_args}
    COMMAND ${CMAKE_COMMAND} -E rename ${vorn_launcher}.part ${vorn_launcher}
    DEPENDS vorn-launcher-bare vorn-rc ${vorn_resource_depends}
    COMMENT "Appending resources to vorn-launcher"
    VERBATIM)
  add_custom_target(launcher ALL DEPENDS ${vorn_launcher})
endif()

# The end-to-end tests run the configured launcher and the settings tool.
if(TARGET engine_tests AND TARGET setwright)
  add_dependencies(engine_tests launcher setwright)
endif()

# Whole installations with the tools: through the reference server (php -S),
# and through nginx + php-fpm with the production example config.
if(VORN_BUILD_TESTS AND TARGET vorn-publish)
  add_executable(install_tests tests/install/php_install_test.cpp tests/install/nginx_install_test.cpp
    tests/publish/support/publish_test_support.cpp)
  target_include_directories(install_tests PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(install_tests PRIVATE vorn_publish CURL::libcurl GTest::gtest_main)
  target_compile_definitions(install_tests PRIVATE
    VORN_BINARY_DIR="${CMAKE_BINARY_DIR}" VORN_PUBLISH_EXE="$<TARGET_FILE:vorn-publish>"
    VORN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_dependencies(install_tests launcher setwright vorn-publish)
  if(TARGET vorn_gui)
    target_compile_definitions(install_tests PRIVATE VORN_WITH_GUI=1)  # the launcher has its window
    # The window as a player meets it, on a virtual X display (Xvfb, xdotool).
    target_sources(install_tests PRIVATE tests/install/windowed_launch_test.cpp)
  endif()
  gtest_discover_tests(install_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endif()
