# The platform layer without Qt, and the update engine.
add_library(vorn_platform STATIC
  platform/resources.cpp
  platform/dialogs.cpp
  platform/window_thread.cpp
  platform/process.cpp
  platform/files.cpp
  platform/codepage.cpp
  platform/terminal_text.cpp
  platform/terminal.cpp
  platform/loadable_module.cpp
  platform/md5.cpp
  platform/bzip2.cpp
  platform/atomic_file.cpp
  platform/string_table.cpp
)
vorn_include_folders(vorn_platform platform)
target_link_libraries(vorn_platform PUBLIC Threads::Threads ICU::uc OpenSSL::Crypto BZip2::BZip2 ${CMAKE_DL_LIBS})

# The manifest: the entry record, files.xml read and written, the path rules.
# The launcher's engine and vorn-publish both link it, so that they agree.
add_library(vorn_manifest STATIC
  Units/file_utils.cpp
  Units/Manifest.cpp
)
vorn_include_folders(vorn_manifest Units)
target_link_libraries(vorn_manifest PUBLIC vorn_platform OpenSSL::Crypto ICU::uc ICU::i18n pugixml::pugixml)

# The string table, built into the engine as its texts of last resort.
vorn_embed_text(resources/strings.txt vorn_string_table.h kStringTableSource vornstrings)
add_library(vorn_engine STATIC
  Units/Settings.cpp
  Units/DownloaderThread.cpp
  Units/DownloaderThread_manifest.cpp
  Units/DownloaderThread_transfer.cpp
  Units/DownloaderThread_check.cpp
  Units/DownloaderThread_download.cpp
  Units/DownloaderThread_selfupdate.cpp
  Units/DownloaderThread_trust.cpp
  Units/ManifestSignature.cpp
  Units/ObjectPipeline.cpp
  Units/UnpackPool.cpp
  Units/Headless.cpp
  Units/Texts.cpp
  engine/pass/player_words.cpp
)
vorn_include_folders(vorn_engine Units engine)
target_include_directories(vorn_engine PRIVATE ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(vorn_engine PUBLIC vorn_manifest vorn_platform CURL::libcurl OpenSSL::Crypto BZip2::BZip2
  ICU::uc ICU::i18n pugixml::pugixml)

if(VORN_BUILD_TESTS)
  # Shared test support: fake controls, a scriptable HTTP server, temp folders.
  file(GLOB VORN_TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
  add_library(vorn_test_support STATIC ${VORN_TEST_SUPPORT_SOURCES})
  target_include_directories(vorn_test_support PUBLIC ${CMAKE_SOURCE_DIR})  # tests see the whole tree
  target_link_libraries(vorn_test_support PUBLIC vorn_engine GTest::gtest)

  file(GLOB VORN_ENGINE_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/engine/*_test.cpp)
  add_executable(engine_tests ${VORN_ENGINE_TEST_SOURCES})
  target_link_libraries(engine_tests PRIVATE vorn_test_support GTest::gtest_main GTest::gmock)
  target_compile_definitions(engine_tests PRIVATE
    VORN_BINARY_DIR="${CMAKE_BINARY_DIR}" VORN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(engine_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS engine)
endif()
