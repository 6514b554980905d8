/*
 * Turns text made of lines "ID, tab, text" into entries in source order, keeping repeated IDs.
 * Empty lines and lines starting with # are skipped but still counted, so the line number in an
 * error matches the source.
 */
#include "platform/string_table.h"

#include <stdexcept>

namespace platform {

namespace {

std::string Unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Each escape uses up both characters, so two backslashes followed by n give one backslash
        // and an n, not a line feed. A lone backslash at the very end stays.
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[++i];
            out += next == 'n' ? '\n' : next;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

std::vector<StringTableEntry> ParseStringTable(std::string_view source, const std::string& sourceName) {
    std::vector<StringTableEntry> entries;
    int lineNo = 0;
    while (!source.empty()) {
        const std::size_t end = source.find('\n');
        std::string_view line = source.substr(0, end);
        source.remove_prefix(end == std::string_view::npos ? source.size() : end + 1);
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] == '#') continue;
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos)
            throw std::runtime_error(sourceName + ":" + std::to_string(lineNo) + ": expected ID<TAB>TEXT");
        const int id = std::stoi(std::string(line.substr(0, tab)));
        entries.push_back({id, Unescape(line.substr(tab + 1))});
    }
    return entries;
}

}  // namespace platform
