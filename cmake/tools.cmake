# Build-time and maker's tools.
add_executable(vorn-rc tools/vorn-rc.cpp)
target_link_libraries(vorn-rc PRIVATE vorn_platform)

# Ed25519 key files for the publisher (signing) and setwright (public key).
add_library(vorn_keys STATIC tools/keys/ed25519_pem.cpp)
vorn_include_folders(vorn_keys tools/keys)
target_link_libraries(vorn_keys PUBLIC OpenSSL::Crypto)

add_executable(setwright tools/setwright.cpp)
target_link_libraries(setwright PRIVATE vorn_settings vorn_manifest vorn_keys)

# The large-game benchmark's reader of generated manifests (bench/large-game.sh).
add_executable(vorn-manifest-bench bench/tools/manifest_bench.cpp)
target_link_libraries(vorn-manifest-bench PRIVATE vorn_engine)
