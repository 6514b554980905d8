#pragma once
// The fonts the texts name: each language's text 0 says which font resource
// to register and which face its labels use.
#include <string>

#include "window/language_fonts.h"

namespace vorn {

// Registers the TrueType font in RCDATA resource `name` for this process;
// a failure shows "Failure" with the failed step and ends the process (1).
void LoadFontResource(const std::string& name);

}  // namespace vorn
