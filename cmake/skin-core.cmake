# The window core's pictures, toolkit-free, for both front ends: the image
# type, PNG decoding, the image pack, the backdrop prepared on a thread of its
# own, the skin's shape (region and drag mask), the image button and the
# progress bar.
#
# The PNG decoder is a unit of its own (skin/png_codec.cpp, over libdeflate and
# libpng). The Windows build leaves it out: its front end adds a decoder of
# the system's to vorn_skin (target_sources) where it needs one.
add_library(vorn_skin STATIC
  skin/image.cpp
  skin/image_pack.cpp
  skin/prepared_skin.cpp
  skin/skin_shape.cpp
  skin/skin_button.cpp
  skin/skin_progress_bar.cpp
)
vorn_include_folders(vorn_skin skin)
target_link_libraries(vorn_skin PUBLIC vorn_core vorn_platform)
if(NOT WIN32)
  find_package(PNG REQUIRED)
  target_sources(vorn_skin PRIVATE skin/png_codec.cpp)
  target_link_libraries(vorn_skin PUBLIC PNG::PNG vorn::libdeflate)
endif()
