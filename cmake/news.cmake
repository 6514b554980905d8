# The news core: a news page fetched within its bounds, its document laid
# out by litehtml (which parses with gumbo, as the core also does on its own
# to measure what a page makes), and drawn through a painter interface that
# each front end implements. It links no toolkit.
if(WIN32)
  return()  # litehtml is not built for Windows yet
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
