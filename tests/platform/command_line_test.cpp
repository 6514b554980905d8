// The command line that restarts the launcher after a self-update: Windows'
// own splitter gives back exactly the arguments it was built from. Runs under Wine.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "platform/win32/command_line.h"

namespace {

std::vector<std::wstring> Split(const std::wstring& line) {
    int count = 0;
    wchar_t** parts = ::CommandLineToArgvW(line.c_str(), &count);
    std::vector<std::wstring> out(parts, parts + (parts ? count : 0));
    ::LocalFree(parts);
    return out;
}

TEST(CommandLine, WindowsSplitsItBackIntoTheSameArguments) {
    const std::wstring program = L"C:\\Games\\VORN ü\\vorn-launcher.exe";
    const std::vector<std::vector<std::wstring>> cases = {
        {},
        {L"--headless"},
        {L"--headless", L"--full-check"},
        {L"two words", L""},
        {L"say \"hi\"", L"\"", L"\"\""},
        {L"C:\\path\\", L"C:\\path with space\\", L"a\\\\b", L"\\\"", L"end\\\\"},
        {L"tab\there", L"%PATH%", L"a&b|c<d>e^f"},
    };
    for (const auto& arguments : cases) {
        std::vector<std::wstring> expected{program};
        expected.insert(expected.end(), arguments.begin(), arguments.end());
        EXPECT_EQ(Split(platform::win32::CommandLine(program, arguments)), expected)
            << "arguments: " << arguments.size();
    }
}

}  // namespace
