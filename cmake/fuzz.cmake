# libFuzzer targets, with -DVORN_FUZZ=ON (see scripts/fuzz.sh).
if(NOT VORN_FUZZ)
  return()
endif()

# The list readers held to each other's results.
add_executable(fuzz_manifest_readers tests/fuzz/manifest_readers_fuzz.cpp)
target_link_libraries(fuzz_manifest_readers PRIVATE vorn_manifest)
target_link_options(fuzz_manifest_readers PRIVATE -fsanitize=fuzzer)

# A reply cut into objects, unpacked and put in place.
add_executable(fuzz_reply tests/fuzz/reply_fuzz.cpp)
target_link_libraries(fuzz_reply PRIVATE vorn_test_support)
target_link_options(fuzz_reply PRIVATE -fsanitize=fuzzer)
