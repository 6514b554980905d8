/*
 * Matches text against a shell wildcard pattern; with no flags, `*` matches slashes too.
 */
#include "platform/glob.h"

#include <fnmatch.h>

namespace platform {

bool MatchesGlob(const std::string& pattern, const std::string& text) {
    return ::fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
}

}  // namespace platform
