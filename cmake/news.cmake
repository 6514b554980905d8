# The news core: a news page fetched within its bounds, its document laid
# out by litehtml (which parses with gumbo, as the core also does on its own
# to measure what a page makes), and drawn through a painter interface that
# each front end implements. It links no toolkit.
if(WIN32)
  # litehtml and gumbo are not built for Windows yet: so far its painter and
  # decoders (GDI and WIC), tested on their own under Wine.
  add_library(vorn_win32_news STATIC
    window/news/news_painter.cpp
    frontends/win32/news_gdi_painter.cpp
  )
  vorn_include_folders(vorn_win32_news window/news frontends/win32)
  target_link_libraries(vorn_win32_news PUBLIC vorn_win32_window gdi32 ole32 windowscodecs uuid)
  if(VORN_BUILD_TESTS)
    add_executable(news_win32_tests tests/win32/news_gdi_painter_test.cpp)
    vorn_windows_executable(news_win32_tests)
    target_include_directories(news_win32_tests PRIVATE ${CMAKE_SOURCE_DIR})
    target_link_libraries(news_win32_tests PRIVATE vorn_win32_news GTest::gtest GTest::gtest_main psapi)
    add_test(NAME news_win32_tests COMMAND news_win32_tests)
    set_tests_properties(news_win32_tests PROPERTIES FIXTURES_REQUIRED wine LABELS windows TIMEOUT 120
      ENVIRONMENT "WINEDEBUG=-all")
  endif()
  return()
endif()
find_package(litehtml REQUIRED)

add_library(vorn_news STATIC
  window/news/news_address.cpp
  window/news/news_painter.cpp
  window/news/news_container.cpp
  window/news/news_document.cpp
  window/news/page_fetch.cpp
  window/news/page_loader.cpp
  window/news/parsed_tree.cpp
  window/news/selector_cost.cpp
)
# It travels in the news view's module too.
set_target_properties(vorn_news PROPERTIES POSITION_INDEPENDENT_CODE ON)
# The bounded GET's types only (its code is the launcher's).
vorn_include_folders(vorn_news window/news engine settings)
# litehtml and gumbo come in statically: a desktop with Qt need not have them.
vorn_static_library(vorn::gumbo libgumbo.a)
target_link_libraries(vorn_news PUBLIC litehtml-static vorn::gumbo Threads::Threads)

if(VORN_BUILD_TESTS)
  file(GLOB VORN_NEWS_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/news/*_test.cpp)
  add_executable(news_tests ${VORN_NEWS_TEST_SOURCES} ${CMAKE_SOURCE_DIR}/tests/news/test_painter.cpp)
  target_link_libraries(news_tests PRIVATE vorn_news vorn_test_support GTest::gtest_main)
  target_compile_definitions(news_tests PRIVATE VORN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(news_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS news TIMEOUT 120)
endif()
