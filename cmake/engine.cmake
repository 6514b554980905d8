# The platform layer without Qt: the ports' headers in platform/, their
# implementations for this system in platform/posix/ or platform/win32/, and
# the parts that are the same everywhere in platform/common/.
if(WIN32)
  set(vorn_platform_system_sources
    platform/win32/atomic_file.cpp
    platform/win32/certificates.cpp
    platform/win32/codepage.cpp
    platform/win32/command_line.cpp
    platform/win32/ed25519.cpp
    platform/win32/error.cpp
    platform/win32/files.cpp
    platform/win32/folder_claim.cpp
    platform/win32/glob.cpp
    platform/win32/handover.cpp
    platform/win32/interface_language.cpp
    platform/win32/loadable_module.cpp
    platform/win32/mapped_file.cpp
    platform/win32/md5.cpp
    platform/win32/native.cpp
    platform/win32/process.cpp
    platform/win32/sha1.cpp
    platform/win32/terminal.cpp
  )
  set(vorn_platform_system_libraries gcrypt gpg-error ntdll bcrypt psapi ws2_32)
else()
  set(vorn_platform_system_sources
    platform/posix/atomic_file.cpp
    platform/posix/certificates.cpp
    platform/posix/codepage.cpp
    platform/posix/desktop_notice.cpp
    platform/posix/ed25519.cpp
    platform/posix/files.cpp
    platform/posix/folder_claim.cpp
    platform/posix/glob.cpp
    platform/posix/handover.cpp
    platform/posix/interface_language.cpp
    platform/posix/loadable_module.cpp
    platform/posix/mapped_file.cpp
    platform/posix/md5.cpp
    platform/posix/process.cpp
    platform/posix/sha1.cpp
    platform/posix/terminal.cpp
    platform/posix/zero_fill_guard.cpp
  )
  set(vorn_platform_system_libraries OpenSSL::Crypto ${CMAKE_DL_LIBS})
endif()
add_library(vorn_platform STATIC
  platform/common/bzip2.cpp
  platform/common/zstd.cpp
  platform/common/dialogs.cpp
  platform/common/files.cpp
  platform/common/interface_language.cpp
  platform/common/md5_text.cpp
  platform/common/process.cpp
  platform/common/resources.cpp
  platform/common/string_table.cpp
  platform/common/system_error.cpp
  platform/common/terminal_text.cpp
  platform/common/update_script.cpp
  platform/common/window_thread.cpp
  platform/common/atomic_file.cpp
  ${vorn_platform_system_sources}
)
vorn_include_folders(vorn_platform platform)
target_link_libraries(vorn_platform PUBLIC Threads::Threads BZip2::BZip2 PkgConfig::ZSTD ${vorn_platform_system_libraries})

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
target_link_libraries(vorn_manifest PUBLIC vorn_settings vorn_core vorn_platform pugixml::pugixml)

# The update pass: the list, the check, the fetch, unpacking, self-update.
add_library(vorn_engine STATIC
  engine/display/pass_display.cpp
  engine/display/file_words.cpp
  engine/display/player_words.cpp
  engine/display/progress_text.cpp
  engine/unpack/digest_thread.cpp
  engine/unpack/object_pipeline.cpp
  engine/unpack/unpack_pool.cpp
  engine/unpack/worker_count.cpp
  engine/fetch/bandwidth_cap.cpp
  engine/fetch/batch_protocol.cpp
  engine/fetch/bounded_get.cpp
  engine/fetch/fetch_sequence.cpp
  engine/fetch/resume.cpp
  engine/fetch/transfer.cpp
  engine/pass/entry_set.cpp
  engine/pass/list_phase.cpp
  engine/pass/pass_settings.cpp
  engine/pass/trust.cpp
  engine/pass/update_pass.cpp
  engine/check/check_phase.cpp
  engine/download/batch_requests.cpp
  engine/download/download_phase.cpp
  engine/download/fetch_routes.cpp
  engine/download/object_fetch.cpp
  engine/download/object_gets.cpp
  engine/download/patch_choice.cpp
  engine/selfupdate/self_update.cpp
  engine/selfupdate/update_script.cpp
)
vorn_include_folders(vorn_engine engine)
target_link_libraries(vorn_engine PUBLIC vorn_manifest vorn_settings vorn_core vorn_platform CURL::libcurl
  BZip2::BZip2 pugixml::pugixml)

# The launcher without windows: one pass in the terminal.
add_library(vorn_headless STATIC frontends/headless/headless.cpp)
vorn_include_folders(vorn_headless frontends/headless)
target_link_libraries(vorn_headless PUBLIC vorn_engine)

if(VORN_BUILD_TESTS)
  # Shared test support: fake controls, a scriptable HTTP server, temp folders.
  file(GLOB VORN_TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
  if(WIN32)
    # nginx runs on the Linux side: tests/windows/e2e.sh puts it in front of the Windows launcher.
    list(FILTER VORN_TEST_SUPPORT_SOURCES EXCLUDE REGEX "/static_nginx\\.cpp$")
  endif()
  add_library(vorn_test_support STATIC ${VORN_TEST_SUPPORT_SOURCES})
  target_include_directories(vorn_test_support PUBLIC ${CMAKE_SOURCE_DIR})  # tests see the whole tree
  target_link_libraries(vorn_test_support PUBLIC vorn_headless vorn_engine GTest::gtest)
  # The static host fixture runs the example config from the source tree.
  target_compile_definitions(vorn_test_support PRIVATE VORN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

  file(GLOB VORN_ENGINE_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/engine/*_test.cpp)
  if(WIN32)
    # Not under Wine, each for its reason (the Linux build runs them):
    # - headless: drives the launcher through a POSIX pseudo-terminal and
    #   signals; tests/windows/e2e.sh runs the Windows launcher instead;
    # - disk_full: mounts a small Linux tmpfs;
    # - unicode_reference: ICU is the reference, and there is no ICU for Windows;
    # - static_host, resume_pass, patch_releases: they start a Linux nginx (the
    #   resume tests with the in-process server, resume_test, do run), and the
    #   last publishes with vorn-publish's library, a Linux tool.
    list(FILTER VORN_ENGINE_TEST_SOURCES EXCLUDE REGEX
      "/(headless|disk_full|unicode_reference|static_host|resume_pass|patch_releases)_test\\.cpp$")
  endif()
  add_executable(engine_tests ${VORN_ENGINE_TEST_SOURCES})
  target_link_libraries(engine_tests PRIVATE vorn_test_support GTest::gtest_main GTest::gmock)
  if(NOT WIN32)
    target_link_libraries(engine_tests PRIVATE vorn_publish)  # releases published for the patch tests
  endif()
  target_compile_definitions(engine_tests PRIVATE
    VORN_BINARY_DIR="${CMAKE_BINARY_DIR}" VORN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  if(WIN32)
    vorn_windows_executable(engine_tests)
    # Left out under Wine, each for its reason:
    # - links: Wine's CreateSymbolicLinkW reports success and makes nothing
    #   (tests/platform checks the Windows folder walk with links the host makes);
    # - self-updates of a stand-in launcher: it is a shell script there, and
    #   the Windows handover starts the new launcher itself (tests/windows/e2e.sh
    #   updates the real one);
    # - execute bits: POSIX file modes, which Windows has not.
    set(vorn_not_under_wine
      WritePath.LinksAreReplacedOrRefusedNeverFollowed
      AtomicFileTest.LinkAtTheTargetIsReplacedNotFollowed
      ExistenceProbe.AgreesWithAStatOfTheWholePathInAnyOrder
      Pass.ALinkInTheGameFolderNeverLeadsAWriteOutside
      OwnFiles.AGameFolderThatIsALinkGetsNoStampOutside
      OwnFiles.ASelfUpdateReplacesLinksAtItsNamesAndLeavesTheirTargets
      DownloadTest.PathsLeavingTheGameFolderAreRefusedBeforeAnythingIsMade
      WritePath.FetchedProgramsGetTheirExecuteBits
      DownloadTest.ProgramsGetExecuteBits
      SignedList.TheTrustStateIsOnlyEverAFileOfItsOwnBesideTheStamp
      SignedList.AGameFolderThatIsALinkGetsNoStateAndNothingIsFetched
      SignedList.AnOldListReplayedAfterALauncherOnlyReleaseIsRefused)
    list(JOIN vorn_not_under_wine ":" vorn_not_under_wine)
    # One label only: the found tests' properties are written out as a flat
    # list of names and values, in which a list value (two labels) shifts
    # every pair after it, and the test then loses them (CMake 3.25).
    gtest_discover_tests(engine_tests DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST TEST_FILTER "-${vorn_not_under_wine}"
      PROPERTIES TIMEOUT 60 LABELS engine ENVIRONMENT WINEDEBUG=-all FIXTURES_REQUIRED wine)
  else()
    target_link_libraries(engine_tests PRIVATE ICU::uc)
    gtest_discover_tests(engine_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS engine)
    # Only platform/posix/ includes the system's headers; the rest goes through the ports.
    add_test(NAME os_boundary COMMAND sh ${CMAKE_SOURCE_DIR}/scripts/check-os-boundary.sh ${CMAKE_SOURCE_DIR})
    set_tests_properties(os_boundary PROPERTIES LABELS engine)
  endif()
endif()
