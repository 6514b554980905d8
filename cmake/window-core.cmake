# The window core, toolkit-free, for both front ends: the form's layout read
# from TMAINFORM (nlohmann-json, header-only), the form's controls as core
# objects, and the controller of the launcher's form with the view interface
# a front end implements; with them the toolkit-free helpers of the window
# (links, the game program, how failures end the launcher).
add_library(vorn_window STATIC
  window/form_layout.cpp
  window/form_controls.cpp
  window/launcher_controller.cpp
  window/links.cpp
  window/game_start.cpp
  window/window_failures.cpp
)
vorn_include_folders(vorn_window window)
target_link_libraries(vorn_window PUBLIC vorn_skin vorn_engine)
if(WIN32)
  # The header-only library from the host's Debian package, in an include
  # root of its own (the cross compiler must not see the host's other headers).
  set(json_root ${CMAKE_BINARY_DIR}/include-roots/nlohmann-json)
  file(MAKE_DIRECTORY ${json_root})
  if(NOT IS_SYMLINK ${json_root}/nlohmann)
    file(CREATE_LINK /usr/include/nlohmann ${json_root}/nlohmann SYMBOLIC)
  endif()
  target_include_directories(vorn_window PRIVATE ${json_root})
else()
  find_package(nlohmann_json REQUIRED)
  target_link_libraries(vorn_window PRIVATE nlohmann_json::nlohmann_json)
endif()

# Addresses the link buttons open; fixed in each build.
set(VORN_INSTAGRAM_LINK "https://instagram.example.com/vorn" CACHE STRING "Address of the Instagram button")
set(VORN_FACEBOOK_LINK "https://facebook.example.com/vorn" CACHE STRING "Address of the Facebook button")
set(VORN_WEBSITE_LINK "https://vorn.example.com/" CACHE STRING "Address of the web site button")
set(VORN_ACCOUNT_LINK "" CACHE STRING "Address of the player account button (empty: opens nothing)")
set(VORN_DISCORD_LINK "https://discord.example.com/invite/vorn" CACHE STRING "Address of the Discord button")
target_compile_definitions(vorn_window PRIVATE
  VORN_INSTAGRAM_LINK="${VORN_INSTAGRAM_LINK}"
  VORN_FACEBOOK_LINK="${VORN_FACEBOOK_LINK}"
  VORN_WEBSITE_LINK="${VORN_WEBSITE_LINK}"
  VORN_ACCOUNT_LINK="${VORN_ACCOUNT_LINK}"
  VORN_DISCORD_LINK="${VORN_DISCORD_LINK}")
