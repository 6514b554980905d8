#include "platform/win32/command_line.h"

namespace platform::win32 {
namespace {

// Quoted when it holds blanks or quotes (or is empty); a quote escaped, and
// the backslashes before a quote or before the closing quote doubled.
std::wstring Quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

}  // namespace

std::wstring CommandLine(const std::wstring& program, const std::vector<std::wstring>& arguments) {
    std::wstring line = Quoted(program);
    for (const auto& argument : arguments) line += L" " + Quoted(argument);
    return line;
}

}  // namespace platform::win32
