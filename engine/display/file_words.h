#pragma once
// A game file that could not be read or written, in a player's words: what
// failed and what to do, then the system's words and its error code for
// whoever helps them.
#include <string>

#include "core/failure.h"

namespace vorn {

enum class FileStep {
    Read,        // the check could not read it: a notice, the file is downloaded again
    Write,       // it could not be written or put in place
    MakeFolder,  // its folder could not be made
};

Message FileFailure(FileStep step, const std::string& path, int error);

}  // namespace vorn
