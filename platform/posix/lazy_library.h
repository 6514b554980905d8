#pragma once
// A shared library that the launcher loads at the first call into it rather
// than at start, for the stand-ins of its functions (lazy_curl.cpp,
// lazy_crypto.cpp). Each stand-in looks the real function up once and calls
// it; when the library cannot be loaded, the stand-in answers as the
// library's own failure would.
#include <dlfcn.h>

namespace platform::lazy {

// The handle of library `soname`, opened once (null when it cannot be).
// Each library has its own instance of this function through its own tag.
template <typename Tag>
void* Library(const char* soname) {
    static void* const handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    return handle;
}

// The library's own function `name`, or null when the library cannot be loaded.
template <typename Tag, typename Function>
Function Real(const char* soname, const char* name) {
    void* library = Library<Tag>(soname);
    return library ? reinterpret_cast<Function>(::dlsym(library, name)) : nullptr;
}

}  // namespace platform::lazy
