#pragma once
// A program and its arguments as one Windows command line, which the started
// program splits again (the C runtime's rules, CommandLineToArgvW's too).
#include <string>
#include <vector>

namespace platform::win32 {

// Each argument quoted where it needs to be, so that it comes back whole:
// blanks, quotes and the backslashes before a quote survive.
std::wstring CommandLine(const std::wstring& program, const std::vector<std::wstring>& arguments);

}  // namespace platform::win32
