# The windowed launcher: the two skin windows, their controller, texts,
# languages, the desktop shortcut and the Qt side of the platform layer; and
# the window's resources (form with its pictures, string table, font).
if(VORN_BUILD_GUI)
  find_package(Qt6 REQUIRED COMPONENTS Widgets Gui Svg DBus)

  # The Qt side of the platform layer: it sees platform/ only.
  add_library(vorn_platform_qt STATIC
    platform/qt/dialogs.cpp
    platform/qt/window_thread.cpp
    platform/qt/fonts.cpp
    platform/qt/taskbar_dbus.cpp
    platform/qt/desktop_folder.cpp
  )
  set_target_properties(vorn_platform_qt PROPERTIES AUTOMOC ON)
  target_link_libraries(vorn_platform_qt PUBLIC vorn_platform Qt6::Widgets Qt6::Gui Qt6::DBus)

  add_library(vorn_gui STATIC
    frontends/windowed/main_window.cpp
    frontends/windowed/come_forward.cpp
    frontends/windowed/form_loader.cpp
    frontends/windowed/qt_controls.cpp
    frontends/windowed/font_resources.cpp
    frontends/windowed/run_windowed.cpp
    frontends/windowed/desktop_shortcut.cpp
    frontends/windowed/news_loader.cpp
  )
  set_target_properties(vorn_gui PROPERTIES AUTOMOC ON)
  vorn_include_folders(vorn_gui frontends/windowed)
  # No HTML renderer here: the news view is a module of its own (below).
  target_link_libraries(vorn_gui PUBLIC vorn_engine vorn_window vorn_skin vorn_skin_widgets vorn_qt_image vorn_platform_qt
    Qt6::Widgets Qt6::Gui Qt6::Svg Qt6::DBus)

  # The news view: the news core (cmake/news.cmake) with its Qt painter and
  # widget, the only code that links the renderer. The launcher carries the
  # module as its resource NEWSVIEW and loads it after its first paint; the
  # tests link the same objects into their program. It fetches through the
  # launcher's transfers (the hooks carry them), so it needs no libcurl of
  # its own.
  add_library(vorn_news_lite OBJECT
    frontends/windowed/qt_news_painter.cpp
    frontends/windowed/lite_news_view.cpp)
  set_target_properties(vorn_news_lite PROPERTIES AUTOMOC ON POSITION_INDEPENDENT_CODE ON)
  vorn_include_folders(vorn_news_lite frontends/windowed)
  target_link_libraries(vorn_news_lite PUBLIC vorn_news Qt6::Widgets Qt6::Gui)
  add_library(vorn-news-view MODULE)
  target_link_libraries(vorn-news-view PRIVATE vorn_news_lite)
  # It travels inside the launcher: no debug sections; the libraries it
  # carries keep their symbols to themselves.
  target_link_options(vorn-news-view PRIVATE -s -Wl,--exclude-libs,ALL)

  # --- Resources of the window ---------------------------------------------
  if(NOT DEFINED VORN_SKIN_DIR)
    set(VORN_SKIN_DIR ${CMAKE_BINARY_DIR}/skin)
  endif()
  set(vorn_skin_pack ${VORN_SKIN_DIR}/pack.bin)

  # The status labels' font: Caladea under the face name the texts ask for.
  find_file(VORN_CALADEA_TTF Caladea-Regular.ttf
    PATHS /usr/share/fonts/truetype/crosextra REQUIRED NO_DEFAULT_PATH)
  find_program(VORN_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
  if(NOT VORN_SYSTEM_PYTHON)
    find_program(VORN_SYSTEM_PYTHON python3 REQUIRED)
  endif()
  set(vorn_font ${CMAKE_BINARY_DIR}/font/Cambria.ttf)
  add_custom_command(
    OUTPUT ${vorn_font}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/font
    COMMAND ${VORN_SYSTEM_PYTHON} ${CMAKE_SOURCE_DIR}/resources/font/make-cambria.py ${VORN_CALADEA_TTF} ${vorn_font}
    DEPENDS ${CMAKE_SOURCE_DIR}/resources/font/make-cambria.py ${VORN_CALADEA_TTF}
    COMMENT "Deriving the Cambria face from Caladea"
    VERBATIM)

  # The form with its pictures inside (the skin renders them).
  set(vorn_form ${CMAKE_BINARY_DIR}/form/TMainForm.json)
  set(vorn_form_depends ${CMAKE_SOURCE_DIR}/resources/form/TMainForm.json
    ${CMAKE_SOURCE_DIR}/resources/form/embed-pictures.cmake)
  if(TARGET vorn_skin_art)
    # Every picture the form names, so that a re-rendered picture reaches the form.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/form/TMainForm.json)
    file(READ ${CMAKE_SOURCE_DIR}/resources/form/TMainForm.json vorn_form_text)
    string(JSON vorn_control_count LENGTH "${vorn_form_text}" controls)
    math(EXPR vorn_last_control "${vorn_control_count} - 1")
    foreach(i RANGE ${vorn_last_control})
      string(JSON vorn_pictures ERROR_VARIABLE vorn_no_pictures GET "${vorn_form_text}" controls ${i} pictures)
      if(vorn_no_pictures)
        continue()
      endif()
      string(JSON vorn_kind_count LENGTH "${vorn_pictures}")
      math(EXPR vorn_last_kind "${vorn_kind_count} - 1")
      foreach(k RANGE ${vorn_last_kind})
        string(JSON vorn_kind MEMBER "${vorn_pictures}" ${k})
        string(JSON vorn_picture GET "${vorn_pictures}" ${vorn_kind})
        list(APPEND vorn_form_depends ${VORN_SKIN_DIR}/form/${vorn_picture}.png)
      endforeach()
    endforeach()
    list(APPEND vorn_form_depends vorn_skin_art)
  endif()
  add_custom_command(
    OUTPUT ${vorn_form}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/form
    COMMAND ${CMAKE_COMMAND} -DFORM=${CMAKE_SOURCE_DIR}/resources/form/TMainForm.json
      -DPICTURES=${VORN_SKIN_DIR}/form -DOUT=${vorn_form}
      -P ${CMAKE_SOURCE_DIR}/resources/form/embed-pictures.cmake
    DEPENDS ${vorn_form_depends}
    COMMENT "Putting the form's pictures into the form"
    VERBATIM)

  set(vorn_strings ${CMAKE_SOURCE_DIR}/resources/strings.txt)
  set(vorn_gui_resource_args
    --rcdata-named CAMBRIA=${vorn_font}
    --strings ${vorn_strings}
    --rcdata-named TMAINFORM=${vorn_form})
  add_custom_target(vorn_gui_resources DEPENDS ${vorn_font} ${vorn_form})
  set_property(GLOBAL APPEND PROPERTY VORN_RESOURCE_ARGS ${vorn_gui_resource_args}
    --rcdata-named NEWSVIEW=$<TARGET_FILE:vorn-news-view>)
  set_property(GLOBAL APPEND PROPERTY VORN_RESOURCE_DEPENDS ${vorn_font} ${vorn_strings} ${vorn_form} vorn-news-view)

  # --- Tests -----------------------------------------------------------------
  file(GLOB VORN_GUI_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/gui/*_test.cpp)
  if(VORN_BUILD_TESTS AND VORN_GUI_TEST_SOURCES)
    # The window's resources and the skin pack, appended to an empty file: the
    # tests load them as the launcher loads its own.
    set(vorn_gui_test_resources ${CMAKE_BINARY_DIR}/gui-test-resources.bin)
    set(vorn_test_pack_args)
    set(vorn_test_pack_depends)
    if(TARGET vorn_skin_art)
      set(vorn_test_pack_args --rcdata 1=${vorn_skin_pack})
      set(vorn_test_pack_depends vorn_skin_art ${vorn_skin_pack})
    endif()
    add_custom_command(
      OUTPUT ${vorn_gui_test_resources}
      # Any bytes do as the "program" in front of the archive.
      COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/resources/form/TMainForm.json ${vorn_gui_test_resources}
      COMMAND vorn-rc ${vorn_gui_test_resources} ${vorn_gui_resource_args} ${vorn_test_pack_args}
      DEPENDS vorn-rc ${vorn_font} ${vorn_strings} ${vorn_form} ${vorn_test_pack_depends}
      COMMENT "Bundling the window's resources for the tests"
      VERBATIM)
    add_custom_target(vorn_gui_test_resources DEPENDS ${vorn_gui_test_resources})

    add_executable(gui_tests ${VORN_GUI_TEST_SOURCES} ${CMAKE_SOURCE_DIR}/tests/gui/gui_rig.cpp)
    set_target_properties(gui_tests PROPERTIES AUTOMOC ON)
    add_dependencies(gui_tests vorn_gui_test_resources)
    find_package(Qt6 REQUIRED COMPONENTS Test)
    target_link_libraries(gui_tests PRIVATE vorn_gui vorn_news_lite vorn_test_support Qt6::Test GTest::gtest GTest::gmock)
    target_compile_definitions(gui_tests PRIVATE
      VORN_GUI_TEST_RESOURCES="${vorn_gui_test_resources}"
      VORN_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VORN_BINARY_DIR="${CMAKE_BINARY_DIR}")
    add_dependencies(gui_tests launcher)
    # The windowed launcher as a player starts it, on a virtual X display.
    add_test(NAME windowed_launcher_in_its_folder
      COMMAND sh ${CMAKE_SOURCE_DIR}/tests/gui/launcher_folder_test.sh ${CMAKE_BINARY_DIR})
    set_tests_properties(windowed_launcher_in_its_folder PROPERTIES LABELS gui TIMEOUT 300)
    gtest_discover_tests(gui_tests
      DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120)
  endif()
endif()
