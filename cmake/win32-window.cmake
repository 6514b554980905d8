# The Win32 window of the Windows launcher: the two skin windows, GDI text,
# the shell's services, the form presented over the window core, and the
# ports of the platform layer that need the window thread (message boxes,
# calls into the window thread, taskbar).
add_library(vorn_platform_win32_gui STATIC
  platform/win32/gui/dialogs.cpp
  platform/win32/gui/taskbar.cpp
  platform/win32/gui/window_thread.cpp
)
target_link_libraries(vorn_platform_win32_gui PUBLIC vorn_platform user32 ole32 uuid)

# PNG files through the system's codec (WIC) in the window core's pictures.
target_sources(vorn_skin PRIVATE frontends/win32/png_wic.cpp)
target_link_libraries(vorn_skin PUBLIC ole32 windowscodecs uuid)

add_library(vorn_win32_window STATIC
  frontends/win32/dib.cpp
  frontends/win32/foreground_frame.cpp
  frontends/win32/gdi_text.cpp
  frontends/win32/region.cpp
  frontends/win32/run_win32.cpp
  frontends/win32/shell.cpp
  frontends/win32/skin_windows.cpp
  frontends/win32/win32_form.cpp
)
vorn_include_folders(vorn_win32_window frontends/win32)
target_link_libraries(vorn_win32_window PUBLIC vorn_window vorn_skin vorn_platform_win32_gui vorn_platform user32
  gdi32 shell32 ole32 uuid)
