#pragma once
// The string table's source format (resources/strings.txt): one string per
// line as "ID<TAB>TEXT"; in TEXT "\n" stands for a line feed and "\\" for a
// backslash. Empty lines and lines starting with "#" are skipped. The build
// step that writes the table into the launcher and the launcher's built-in
// texts both read it through this one parser.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct StringTableEntry {
    std::int32_t id = 0;
    std::string text;  // UTF-8, escapes resolved
};

// Throws std::runtime_error naming `sourceName` and the line of a bad entry.
std::vector<StringTableEntry> ParseStringTable(std::string_view source, const std::string& sourceName);

}  // namespace platform
