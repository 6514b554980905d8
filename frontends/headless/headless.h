#pragma once
// The launcher without windows: one update pass in the terminal.
#include <string>
#include <vector>

namespace vorn {

// `args` are the command-line arguments after the program name
// ("--headless" and optionally "--full-check"). Returns the exit status:
// 0 only when the pass ended with the files current.
int RunHeadless(const std::vector<std::string>& args);

// The terminal's progress line: a bar `fraction` full, then the transfer and
// speed texts (printable already). With `columns` > 0 the line keeps out of
// the terminal's last column, so that it never wraps: the bar narrows first,
// then the texts are cut. 0: the width is not known; the full line.
std::string ProgressLine(double fraction, const std::string& transfer, const std::string& speed, int columns);

}  // namespace vorn
