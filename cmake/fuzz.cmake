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

# The news view's page handling: a page, its style sheets and a picture,
# fetched within their bounds, laid out and painted.
if(TARGET vorn_news)
  add_executable(fuzz_news_page tests/fuzz/news_page_fuzz.cpp tests/news/test_painter.cpp)
  target_include_directories(fuzz_news_page PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(fuzz_news_page PRIVATE vorn_news vorn_engine)
  target_link_options(fuzz_news_page PRIVATE -fsanitize=fuzzer)
endif()
