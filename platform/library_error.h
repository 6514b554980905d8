#pragma once
// A library call that must not fail did fail (an allocation inside OpenSSL
// or libbzip2, say). The message names the call, the source unit and the line.
#include <stdexcept>
#include <string>

namespace platform {

class LibraryError : public std::runtime_error {
public:
    LibraryError(const std::string& call, const char* unit, int line)
        : std::runtime_error("Internal error: " + call + " failed (" + unit + ", line " + std::to_string(line) +
                             ")") {}
};

}  // namespace platform

#define PLATFORM_LIBRARY_ERROR(call) ::platform::LibraryError((call), __FILE__, __LINE__)
