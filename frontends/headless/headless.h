#pragma once
// The launcher without windows: one update pass in the terminal.
#include <string>
#include <vector>

namespace vorn {

// `args` are the command-line arguments after the program name
// ("--headless" and optionally "--full-check"). Returns the exit status:
// 0 only when the pass ended with the files current.
int RunHeadless(const std::vector<std::string>& args);

}  // namespace vorn
