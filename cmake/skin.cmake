# Skin graphics on Linux: the skinned Qt controls, the pack writer, and the
# skin's art rendered at build time from resources/skin/. The toolkit-free
# pictures, pack and shape are cmake/skin-core.cmake's.
if(VORN_BUILD_GUI)
  find_package(Qt6 REQUIRED COMPONENTS Widgets Gui Svg)

  # The skin's pictures as Qt draws them (frontends/windowed/qt_image.h).
  add_library(vorn_qt_image STATIC frontends/windowed/qt_image.cpp)
  vorn_include_folders(vorn_qt_image frontends/windowed)
  target_link_libraries(vorn_qt_image PUBLIC vorn_skin Qt6::Gui)

  # The core's button and bar presented as Qt widgets.
  add_library(vorn_skin_widgets STATIC frontends/windowed/skin_widgets.cpp)
  set_target_properties(vorn_skin_widgets PROPERTIES AUTOMOC ON)
  target_link_libraries(vorn_skin_widgets PUBLIC vorn_skin vorn_qt_image Qt6::Widgets Qt6::Gui)

  # The pack writer's rewriting of PNG files.
  find_package(PNG REQUIRED)
  add_library(vorn_png_reencode STATIC skin/png_reencode.cpp)
  target_link_libraries(vorn_png_reencode PUBLIC vorn_skin PNG::PNG)

  # The table of languages alone (settings/languages.h), for the skin's tools,
  # which number their pictures by it and link nothing of the launcher.
  add_library(vorn_languages INTERFACE)
  set(languages_root ${CMAKE_BINARY_DIR}/include-roots/vorn_languages)
  file(MAKE_DIRECTORY ${languages_root}/settings)
  if(NOT IS_SYMLINK ${languages_root}/settings/languages.h)
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/settings/languages.h ${languages_root}/settings/languages.h SYMBOLIC)
  endif()
  target_include_directories(vorn_languages INTERFACE ${languages_root})

  add_executable(packwright tools/packwright.cpp)
  target_link_libraries(packwright PRIVATE vorn_png_reencode)

  # The skin's art: drawn by skinrender from the sources in resources/skin,
  # with fonts from Debian (fonts-crosextra-caladea, fonts-dejavu-core).
  add_library(vorn_skinrender STATIC
    tools/skinrender/noise.cpp
    tools/skinrender/drawing.cpp
    tools/skinrender/surfaces.cpp
    tools/skinrender/fonts.cpp
    tools/skinrender/scene.cpp
    tools/skinrender/background.cpp
    tools/skinrender/large_buttons.cpp
    tools/skinrender/small_buttons.cpp
    tools/skinrender/bars.cpp
  )
  vorn_include_folders(vorn_skinrender tools/skinrender)
  target_link_libraries(vorn_skinrender PUBLIC Qt6::Gui Qt6::Svg vorn_languages)
  add_executable(skinrender tools/skinrender.cpp)
  target_link_libraries(skinrender PRIVATE vorn_skinrender)

  add_executable(skin-preview tools/skin-preview.cpp)
  target_link_libraries(skin-preview PRIVATE vorn_skin_widgets vorn_languages)

  find_file(VORN_SKIN_LATIN_FONT Caladea-Regular.ttf PATHS /usr/share/fonts/truetype/crosextra REQUIRED)
  find_file(VORN_SKIN_LATIN_BOLD_FONT Caladea-Bold.ttf PATHS /usr/share/fonts/truetype/crosextra REQUIRED)
  find_file(VORN_SKIN_ARABIC_FONT DejaVuSans-Bold.ttf PATHS /usr/share/fonts/truetype/dejavu REQUIRED)

  set(VORN_SKIN_DIR ${CMAKE_BINARY_DIR}/skin CACHE INTERNAL "Rendered skin pictures (pack.bin, form/)")
  set(skin ${VORN_SKIN_DIR})
  file(GLOB skin_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/skin/icons/*.svg)

  # Pack images in pack order (the first lands at offset 0).
  set(skin_pack_images -1=${skin}/pack/background.png)
  # Each language's large-button pictures, numbered as settings/languages.h says.
  set(languages_header ${CMAKE_SOURCE_DIR}/settings/languages.h)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${languages_header})
  file(STRINGS ${languages_header} language_rows REGEX "^ *\\{[0-9]+, \"[a-z]+\"")
  file(STRINGS ${languages_header} picture_rows REGEX "int (FullCheck|Start)Button = [0-9]+;")
  string(REGEX MATCH "FullCheckButton = ([0-9]+).*StartButton = ([0-9]+)" pictures "${picture_rows}")
  if(NOT language_rows OR NOT pictures)
    message(FATAL_ERROR "settings/languages.h: no table of languages or pictures in the form this file reads")
  endif()
  set(FullCheckBtn_first ${CMAKE_MATCH_1})
  set(StartBtn_first ${CMAKE_MATCH_2})
  foreach(row IN LISTS language_rows)
    string(REGEX MATCH "([0-9]+), \"([a-z]+)\"" found "${row}")
    set(base ${CMAKE_MATCH_1})
    set(language ${CMAKE_MATCH_2})
    foreach(button FullCheckBtn StartBtn)
      set(n ${${button}_first})
      foreach(pose dis up over)
        math(EXPR number "${n} + ${base}")
        list(APPEND skin_pack_images ${number}=${skin}/pack/${button}_${pose}_${language}.png)
        list(APPEND skin_pack_files ${skin}/pack/${button}_${pose}_${language}.png)
        math(EXPR n "${n} + 1")
      endforeach()
    endforeach()
  endforeach()
  set(skin_form_files)
  foreach(control CloseBtn MinBtn ForumBtn FbBtn WebsiteBtn AccountBtn DiscordBtn engBtn secondlangBtn)
    foreach(pose up over down dis)
      list(APPEND skin_form_files ${skin}/form/${control}_${pose}.png)
    endforeach()
  endforeach()
  foreach(bar file_progress total_progress)
    foreach(part background bar peak)
      list(APPEND skin_form_files ${skin}/form/${bar}_${part}.png)
    endforeach()
  endforeach()

  add_custom_command(
    OUTPUT ${skin}/pack/background.png ${skin_pack_files} ${skin_form_files}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:skinrender>
            --icons ${CMAKE_SOURCE_DIR}/resources/skin/icons
            --latin-font ${VORN_SKIN_LATIN_FONT} --latin-bold-font ${VORN_SKIN_LATIN_BOLD_FONT}
            --arabic-font ${VORN_SKIN_ARABIC_FONT} --out ${skin}
    DEPENDS skinrender ${skin_sources}
    COMMENT "Rendering the skin"
    VERBATIM)
  add_custom_command(
    OUTPUT ${skin}/pack.bin
    COMMAND packwright ${skin}/pack.bin ${skin_pack_images}
    DEPENDS packwright ${skin}/pack/background.png ${skin_pack_files}
    COMMENT "Writing the image pack"
    VERBATIM)
  add_custom_target(vorn_skin_art ALL DEPENDS ${skin}/pack.bin ${skin_form_files})

  set_property(GLOBAL APPEND PROPERTY VORN_RESOURCE_ARGS --rcdata 1=${skin}/pack.bin)
  set_property(GLOBAL APPEND PROPERTY VORN_RESOURCE_DEPENDS ${skin}/pack.bin)

  if(VORN_BUILD_TESTS)
    file(GLOB VORN_SKIN_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/skin/*_test.cpp)
    add_executable(skin_tests ${VORN_SKIN_TEST_SOURCES})
    find_package(Qt6 REQUIRED COMPONENTS Test)
    target_include_directories(skin_tests PRIVATE ${CMAKE_SOURCE_DIR})
    target_link_libraries(skin_tests PRIVATE vorn_skin_widgets vorn_png_reencode vorn_qt_image Qt6::Test GTest::gtest GTest::gmock)
    target_compile_definitions(skin_tests PRIVATE VORN_SKIN_DIR="${VORN_SKIN_DIR}")
    add_dependencies(skin_tests vorn_skin_art)
    gtest_discover_tests(skin_tests
      DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT 120)
  endif()
endif()
