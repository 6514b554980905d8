/*
 * Supplies texts from two places: a string table source compiled into the program and the string
 * resources of the running executable. The built-in lookups parse that source on first use and
 * keep their results for the life of the process, while the language loader reads its block afresh
 * on each call. A compile-time count ties the source's first block to the text ids.
 */
#include "settings/texts.h"

#include <map>
#include <string_view>

#include "core/entry.h"
#include "platform/resources.h"
#include "platform/string_table.h"
#include "vorn_string_table.h"  // generated: kStringTableSource, resources/strings.txt

namespace vorn {
namespace {

// How many texts the first block of a string table source holds: ids 0, 1,
// … in a row, each with a text.
constexpr int FirstBlockLength(std::string_view source) {
    int next = 0;
    while (!source.empty()) {
        const std::size_t end = source.find('\n');
        const std::string_view line = source.substr(0, end);
        // A last line without a newline takes the whole rest; npos + 1 would wrap to 0 and the
        // loop would never end.
        source.remove_prefix(end == std::string_view::npos ? source.size() : end + 1);
        if (line.empty() || line[0] == '#') continue;
        int id = 0;
        std::size_t i = 0;
        while (i < line.size() && line[i] >= '0' && line[i] <= '9') id = id * 10 + (line[i++] - '0');
        const bool hasText = i + 1 < line.size() && line[i] == '\t' && line[i + 1] != '\r';
        // Only the next expected id counts, so ids 0, 1, 3 give 2, and ids of later blocks change
        // nothing.
        if (id == next && hasText) ++next;
    }
    return next;
}

static_assert(FirstBlockLength(kStringTableSource) == text::Count,
              "resources/strings.txt and the text ids in settings/texts.h disagree");

}  // namespace

const TextList& BuiltInTexts() {
    static const TextList texts = [] {
        std::vector<std::u16string> byId(text::Count);
        // Ids outside the first block are dropped here; BuiltInText finds them.
        for (const auto& entry : platform::ParseStringTable(kStringTableSource, "resources/strings.txt"))
            if (entry.id >= 0 && entry.id < text::Count) byId[static_cast<std::size_t>(entry.id)] = FromUtf8(entry.text);
        return byId;
    }();
    return texts;
}

std::string BuiltInText(int id) {
    static const std::map<int, std::string> texts = [] {
        std::map<int, std::string> byId;
        for (auto& entry : platform::ParseStringTable(kStringTableSource, "resources/strings.txt"))
            byId.emplace(entry.id, std::move(entry.text));
        return byId;
    }();
    const auto found = texts.find(id);
    return found == texts.end() ? std::string() : found->second;
}

TextList LoadLanguageTexts(int base) {
    TextList texts;
    for (int id = base;; ++id) {
        const std::string text = platform::LoadStringResource(id);
        // A gap ends the block, so the list can be shorter than text::Count.
        if (text.empty()) break;
        texts.push_back(FromUtf8(text));
    }
    return texts;
}

}  // namespace vorn
