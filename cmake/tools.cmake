# Build-time and maker's tools.
add_executable(vorn-rc tools/vorn-rc.cpp)
target_link_libraries(vorn-rc PRIVATE vorn_platform)

add_executable(setwright tools/setwright.cpp)
target_link_libraries(setwright PRIVATE vorn_engine)
