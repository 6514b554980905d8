# The operator's side: vorn-publish writes an update server folder, and
# server/download.php (embedded into the tool) answers the batch requests.

# Embed the server script so that the tool works wherever it is installed.
vorn_embed_text(server/download.php vorn_download_php.h kDownloadPhp vornphp)

add_library(vorn_publish STATIC
  tools/publish/options.cpp
  tools/publish/manifest.cpp
  tools/publish/objects.cpp
  tools/publish/patches.cpp
  tools/publish/game_scan.cpp
  tools/publish/publisher.cpp
  tools/publish/launcher_settings.cpp
)
vorn_include_folders(vorn_publish tools/publish)
# The launcher's own settings reader checks the launcher published as --self.
target_link_libraries(vorn_publish PUBLIC vorn_manifest vorn_settings vorn_platform vorn_keys BZip2::BZip2
  PkgConfig::ZSTD OpenSSL::Crypto pugixml::pugixml
  Threads::Threads)

add_executable(vorn-publish tools/vorn-publish.cpp)
target_include_directories(vorn-publish PRIVATE ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(vorn-publish PRIVATE vorn_publish)

if(VORN_BUILD_TESTS)
  file(GLOB VORN_PUBLISH_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/publish/*_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/publish/support/*.cpp)
  add_executable(publish_tests ${VORN_PUBLISH_TEST_SOURCES})
  target_include_directories(publish_tests PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(publish_tests PRIVATE vorn_publish CURL::libcurl GTest::gtest_main)
  target_compile_definitions(publish_tests PRIVATE
    VORN_PUBLISH_EXE="$<TARGET_FILE:vorn-publish>"
    VORN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_dependencies(publish_tests vorn-publish)
  gtest_discover_tests(publish_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS publish)
endif()
