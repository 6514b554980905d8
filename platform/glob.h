#pragma once
// Shell-style patterns ("*", "?", "[...]", "\" quoting) as operators write
// them on the command line.
#include <string>

namespace platform {

// Whether `text` matches `pattern` as a whole. "*" and "?" match "/" too, and
// a leading "." needs no explicit match.
bool MatchesGlob(const std::string& pattern, const std::string& text);

}  // namespace platform
