# Skin graphics: the image pack reader, the two skinned controls, the pack
# writer, and the skin's art rendered at build time from resources/skin/.
if(VORN_BUILD_GUI)
  find_package(Qt6 REQUIRED COMPONENTS Widgets Gui Svg)

  add_library(vorn_skin STATIC
    Units/Pngpack.cpp
    controls/Imgbtn.cpp
    controls/Alprogressbar.cpp
  )
  set_target_properties(vorn_skin PROPERTIES AUTOMOC ON)
  target_include_directories(vorn_skin PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(vorn_skin PUBLIC Qt6::Widgets Qt6::Gui OpenSSL::Crypto vorn_platform)

  add_executable(packwright tools/packwright.cpp)
  target_link_libraries(packwright PRIVATE vorn_skin)

  if(VORN_BUILD_TESTS)
    file(GLOB VORN_SKIN_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/skin/*_test.cpp)
    add_executable(skin_tests ${VORN_SKIN_TEST_SOURCES})
    target_link_libraries(skin_tests PRIVATE vorn_skin GTest::gtest GTest::gmock)
    gtest_discover_tests(skin_tests
      DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT 120)
  endif()
endif()
