#pragma once
// Included before anything else in every C++ unit of the Windows build
// (cmake/windows.cmake): <windows.h> first, so that no later include of it
// defines its macros again, and then without the macro that would rename
// platform::ReplaceFile wherever a library header (curl's, say) brought
// <windows.h> in.
#include <winsock2.h>
#include <windows.h>

#undef ReplaceFile
