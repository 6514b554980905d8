# The platform layer without Qt: the ports' headers in platform/, their
# implementations for this system in platform/posix/, and the parts that are
# the same everywhere in platform/common/.
add_library(vorn_platform STATIC
  platform/common/bzip2.cpp
  platform/common/dialogs.cpp
  platform/common/files.cpp
  platform/common/md5_text.cpp
  platform/common/process.cpp
  platform/common/resources.cpp
  platform/common/string_table.cpp
  platform/common/system_error.cpp
  platform/common/terminal_text.cpp
  platform/common/window_thread.cpp
  platform/common/atomic_file.cpp
  platform/posix/atomic_file.cpp
  platform/posix/codepage.cpp
  platform/posix/files.cpp
  platform/posix/glob.cpp
  platform/posix/loadable_module.cpp
  platform/posix/md5.cpp
  platform/posix/process.cpp
  platform/posix/terminal.cpp
)
vorn_include_folders(vorn_platform platform)
target_link_libraries(vorn_platform PUBLIC Threads::Threads ICU::uc OpenSSL::Crypto BZip2::BZip2 ${CMAKE_DL_LIBS})

# What every layer above the platform shares: the entry record, failures as
# values, text conversion.
add_library(vorn_core STATIC core/entry.cpp)
vorn_include_folders(vorn_core core)
target_link_libraries(vorn_core PUBLIC vorn_platform)

# The launcher's settings resource, its update stamp and its texts; the
# string table is built in as the texts of last resort.
vorn_embed_text(resources/strings.txt vorn_string_table.h kStringTableSource vornstrings)
add_library(vorn_settings STATIC
  settings/rate.cpp
  settings/settings.cpp
  settings/texts.cpp
)
vorn_include_folders(vorn_settings settings)
target_include_directories(vorn_settings PRIVATE ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(vorn_settings PUBLIC vorn_core vorn_platform)

# files.xml read and written, the path rules and the one identity of paths,
# the list's signature (its refusal texts from settings/). The launcher's engine and vorn-publish both link it,
# so that they agree.
add_library(vorn_manifest STATIC
  manifest/manifest.cpp
  manifest/path_identity.cpp
  manifest/signature.cpp
)
vorn_include_folders(vorn_manifest manifest)
target_link_libraries(vorn_manifest PUBLIC vorn_settings vorn_core vorn_platform OpenSSL::Crypto ICU::uc pugixml::pugixml)

# The update pass: the list, the check, the fetch, unpacking, self-update.
add_library(vorn_engine STATIC
  engine/display/pass_display.cpp
  engine/display/player_words.cpp
  engine/display/progress_text.cpp
  engine/unpack/object_pipeline.cpp
  engine/unpack/unpack_pool.cpp
  engine/unpack/worker_count.cpp
  engine/fetch/bandwidth_cap.cpp
  engine/fetch/batch_protocol.cpp
  engine/fetch/fetch_sequence.cpp
  engine/fetch/resume.cpp
  engine/fetch/transfer.cpp
  engine/pass/entry_set.cpp
  engine/pass/list_phase.cpp
  engine/pass/pass_settings.cpp
  engine/pass/trust.cpp
  engine/pass/update_pass.cpp
  engine/check/check_phase.cpp
  engine/download/download_phase.cpp
  engine/selfupdate/self_update.cpp
  engine/selfupdate/update_script.cpp
)
vorn_include_folders(vorn_engine engine)
target_link_libraries(vorn_engine PUBLIC vorn_manifest vorn_settings vorn_core vorn_platform CURL::libcurl
  OpenSSL::Crypto BZip2::BZip2 pugixml::pugixml)

# The launcher without windows: one pass in the terminal.
add_library(vorn_headless STATIC frontends/headless/headless.cpp)
vorn_include_folders(vorn_headless frontends/headless)
target_link_libraries(vorn_headless PUBLIC vorn_engine)

if(VORN_BUILD_TESTS)
  # Shared test support: fake controls, a scriptable HTTP server, temp folders.
  file(GLOB VORN_TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
  add_library(vorn_test_support STATIC ${VORN_TEST_SUPPORT_SOURCES})
  target_include_directories(vorn_test_support PUBLIC ${CMAKE_SOURCE_DIR})  # tests see the whole tree
  target_link_libraries(vorn_test_support PUBLIC vorn_headless vorn_engine GTest::gtest)
  # The static host fixture runs the example config from the source tree.
  target_compile_definitions(vorn_test_support PRIVATE VORN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

  file(GLOB VORN_ENGINE_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/engine/*_test.cpp)
  add_executable(engine_tests ${VORN_ENGINE_TEST_SOURCES})
  target_link_libraries(engine_tests PRIVATE vorn_test_support GTest::gtest_main GTest::gmock)
  target_compile_definitions(engine_tests PRIVATE
    VORN_BINARY_DIR="${CMAKE_BINARY_DIR}" VORN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(engine_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS engine)
  # Only platform/posix/ includes the system's headers; the rest goes through the ports.
  add_test(NAME os_boundary COMMAND sh ${CMAKE_SOURCE_DIR}/scripts/check-os-boundary.sh ${CMAKE_SOURCE_DIR})
  set_tests_properties(os_boundary PROPERTIES LABELS engine)
endif()
