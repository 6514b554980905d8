# The news core: a news page fetched within its bounds, its document laid
# out by litehtml (which parses with gumbo, as the core also does on its own
# to measure what a page makes), and drawn through a painter interface that
# each front end implements. It links no toolkit.
if(WIN32)
  # Built by scripts/windows-deps.sh as static libraries, under the names
  # they have on Linux; litehtml with UTF-8 text, as on Linux.
  find_library(VORN_GUMBO_LIBRARY NAMES libgumbo.a REQUIRED)
  find_library(VORN_LITEHTML_LIBRARY NAMES liblitehtml.a REQUIRED)
  find_path(VORN_LITEHTML_INCLUDE_DIR litehtml/litehtml.h REQUIRED)
  add_library(vorn::gumbo STATIC IMPORTED)
  set_target_properties(vorn::gumbo PROPERTIES IMPORTED_LOCATION ${VORN_GUMBO_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${VORN_LITEHTML_INCLUDE_DIR})
  add_library(litehtml-static STATIC IMPORTED)
  set_target_properties(litehtml-static PROPERTIES IMPORTED_LOCATION ${VORN_LITEHTML_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${VORN_LITEHTML_INCLUDE_DIR} INTERFACE_COMPILE_DEFINITIONS LITEHTML_UTF8
    INTERFACE_LINK_LIBRARIES vorn::gumbo)
else()
  find_package(litehtml REQUIRED)
  # litehtml and gumbo come in statically: a desktop with Qt need not have them.
  vorn_static_library(vorn::gumbo libgumbo.a)
endif()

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
target_link_libraries(vorn_news PUBLIC litehtml-static vorn::gumbo Threads::Threads)

if(VORN_BUILD_TESTS)
  file(GLOB VORN_NEWS_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/news/*_test.cpp)
  add_executable(news_tests ${VORN_NEWS_TEST_SOURCES} ${CMAKE_SOURCE_DIR}/tests/news/test_painter.cpp)
  target_link_libraries(news_tests PRIVATE vorn_news vorn_test_support GTest::gtest_main)
  if(WIN32)
    # The same pages and bounds under Wine, which finds the tree on its drive Z:.
    vorn_windows_executable(news_tests)
    target_compile_definitions(news_tests PRIVATE VORN_SOURCE_DIR="Z:${CMAKE_SOURCE_DIR}")
    # One label only (a list value shifts the properties after it, see engine.cmake).
    gtest_discover_tests(news_tests DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS news TIMEOUT 120 ENVIRONMENT WINEDEBUG=-all FIXTURES_REQUIRED wine)
  else()
    target_compile_definitions(news_tests PRIVATE VORN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    gtest_discover_tests(news_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS news TIMEOUT 120)
  endif()
endif()

if(WIN32)
  # The core's painter and decoders on Windows (GDI and WIC), and the view
  # and its child window for the news panel: part of the Win32 window.
  target_sources(vorn_win32_window PRIVATE
    frontends/win32/news_gdi_painter.cpp
    frontends/win32/news_view.cpp)
  target_link_libraries(vorn_win32_window PUBLIC vorn_news gdi32 user32 ole32 windowscodecs uuid)
  if(VORN_BUILD_TESTS)
    add_executable(news_win32_tests tests/win32/news_gdi_painter_test.cpp tests/win32/news_view_test.cpp)
    vorn_windows_executable(news_win32_tests)
    target_include_directories(news_win32_tests PRIVATE ${CMAKE_SOURCE_DIR})
    target_compile_definitions(news_win32_tests PRIVATE VORN_SOURCE_DIR="Z:${CMAKE_SOURCE_DIR}")
    target_link_libraries(news_win32_tests PRIVATE vorn_win32_window vorn_test_support GTest::gtest GTest::gtest_main
      psapi)
    add_test(NAME news_win32_tests COMMAND news_win32_tests)
    set_tests_properties(news_win32_tests PROPERTIES FIXTURES_REQUIRED wine LABELS windows TIMEOUT 120
      ENVIRONMENT "WINEDEBUG=-all")
    # The launcher's news panel on an X server (tests/windows/news_panel_test.sh).
    if(VORN_HOST_TOOLS)
      add_test(NAME windows_news_panel
        COMMAND sh ${CMAKE_SOURCE_DIR}/tests/windows/news_panel_test.sh ${CMAKE_BINARY_DIR}/vorn-launcher.exe
          ${VORN_HOST_TOOLS} ${CMAKE_SOURCE_DIR})
      set_tests_properties(windows_news_panel PROPERTIES LABELS windows TIMEOUT 300 RESOURCE_LOCK vorn_window_prefix)
    endif()
  endif()
endif()
