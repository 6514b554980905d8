# The launcher executable: the program (vorn-launcher-bare) with its resources
# appended. Other modules add resources with
#   set_property(GLOBAL APPEND PROPERTY VORN_RESOURCE_ARGS --rcdata 1=<file> ...)
#   set_property(GLOBAL APPEND PROPERTY VORN_RESOURCE_DEPENDS <file or target>)
add_executable(vorn-launcher-bare app/main.cpp)
vorn_include_folders(vorn-launcher-bare app)
target_link_libraries(vorn-launcher-bare PRIVATE vorn_headless)
if(NOT WIN32)
  target_link_options(vorn-launcher-bare PRIVATE -Wl,--as-needed)
endif()

# The libraries of our own that `target` links, directly or through others,
# into `own`; what those link of the system (imported targets, flags) into `foreign`.
function(vorn_link_closure target own foreign)
  set(seen "")
  set(outside "")
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue current)
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(type ${current} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${current} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(links ${current} LINK_LIBRARIES)
    endif()
    foreach(link IN LISTS links)
      if(NOT link OR link MATCHES "-NOTFOUND$")
        continue()
      endif()
      if(TARGET ${link})
        get_target_property(imported ${link} IMPORTED)
        if(NOT imported)
          list(APPEND queue ${link})
          continue()
        endif()
      endif()
      list(APPEND outside ${link})
    endforeach()
  endwhile()
  list(REMOVE_DUPLICATES outside)
  set(${own} ${seen} PARENT_SCOPE)
  set(${foreign} ${outside} PARENT_SCOPE)
endfunction()

if(TARGET vorn_gui)
  # The window is a module of its own (resource WINDOW, app/window_module.h),
  # loaded only when the window is asked for: the program links no Qt, and
  # the terminal pass starts where Qt is missing. The module holds the front
  # end and the skin; the engine and the platform layer stay in the program,
  # which exports to the module what it uses of them, so that both share one
  # engine and its state.
  vorn_link_closure(vorn_headless program_own program_foreign)
  vorn_link_closure(vorn_gui window_own window_foreign)
  set(window_archives "")
  set(window_depends "")
  foreach(library IN LISTS window_own)
    if(NOT library IN_LIST program_own)
      set_target_properties(${library} PROPERTIES POSITION_INDEPENDENT_CODE ON)
      get_target_property(type ${library} TYPE)
      if(type STREQUAL "STATIC_LIBRARY")
        list(APPEND window_archives $<TARGET_FILE:${library}>)
        list(APPEND window_depends ${library})
      endif()
    endif()
  endforeach()
  set(window_system "")
  foreach(link IN LISTS window_foreign)
    if(NOT link IN_LIST program_foreign)
      list(APPEND window_system ${link})
    endif()
  endforeach()
  add_library(vorn-window MODULE app/window_entry.cpp)
  vorn_include_folders(vorn-window app)
  target_include_directories(vorn-window PRIVATE ${CMAKE_BINARY_DIR}/include-roots/vorn_gui)
  add_dependencies(vorn-window ${window_depends})
  # Symbols of the program stay undefined here and bind to the program's
  # when it loads the module; the static libraries it carries keep their
  # symbols to themselves. It travels inside the launcher: no debug sections.
  target_link_options(vorn-window PRIVATE -s -Wl,--exclude-libs,ALL -Wl,--as-needed)
  target_link_libraries(vorn-window PRIVATE -Wl,--start-group ${window_archives} -Wl,--end-group ${window_system})

  # The program exports what the module takes from it (its undefined
  # symbols), nothing else (not the static OpenSSL or libcurl, which no other
  # library may bind to). The module keeps its own copies of inline code to
  # itself: headers of the engine hold no state that two copies would split.
  set(window_exports ${CMAKE_BINARY_DIR}/window-exports.list)
  add_custom_command(
    OUTPUT ${window_exports}
    COMMAND ${CMAKE_COMMAND} -DMODULE=$<TARGET_FILE:vorn-window> -DNM=${CMAKE_NM} -DOUT=${window_exports}
      -P ${CMAKE_SOURCE_DIR}/cmake/window-exports.cmake
    DEPENDS vorn-window ${CMAKE_SOURCE_DIR}/cmake/window-exports.cmake
    COMMENT "Listing what the program exports to the window module"
    VERBATIM)
  add_custom_target(vorn_window_exports DEPENDS ${window_exports})
  add_dependencies(vorn-launcher-bare vorn_window_exports)
  target_link_options(vorn-launcher-bare PRIVATE -Wl,--dynamic-list=${window_exports})
  set_property(TARGET vorn-launcher-bare APPEND PROPERTY LINK_DEPENDS ${window_exports})
  # Every part of the engine the module may use is in the program, whether
  # the terminal pass needs it or not (the terminal's front end, linked
  # first, is the program's own).
  set(program_archives "")
  foreach(library IN LISTS program_own)
    get_target_property(type ${library} TYPE)
    if(type STREQUAL "STATIC_LIBRARY" AND NOT library STREQUAL "vorn_headless")
      list(APPEND program_archives $<TARGET_FILE:${library}>)
    endif()
  endforeach()
  target_link_libraries(vorn-launcher-bare PRIVATE -Wl,--whole-archive ${program_archives} -Wl,--no-whole-archive)
  target_sources(vorn-launcher-bare PRIVATE app/window_start.cpp)
  target_compile_definitions(vorn-launcher-bare PRIVATE VORN_WINDOW_MODULE=1)
  set_property(GLOBAL APPEND PROPERTY VORN_RESOURCE_ARGS --rcdata-named WINDOW=$<TARGET_FILE:vorn-window>)
  set_property(GLOBAL APPEND PROPERTY VORN_RESOURCE_DEPENDS vorn-window)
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
  # The Win32 window, in the program itself (one static file).
  target_link_libraries(vorn-launcher-bare PRIVATE vorn_win32_window)
  target_compile_definitions(vorn-launcher-bare PRIVATE VORN_WIN32_WINDOW=1)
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
  # As on Windows, what players download goes without its debugging
  # information (10 MB instead of 28); vorn-launcher-bare keeps it.
  add_custom_command(
    OUTPUT ${vorn_launcher}
    COMMAND ${CMAKE_STRIP} --strip-debug -o ${vorn_launcher}.part $<TARGET_FILE:vorn-launcher-bare>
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
