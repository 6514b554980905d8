#pragma once
// Text from outside (manifest paths, server replies) made safe for a
// terminal: nothing in it can start an escape sequence, move the cursor or
// reorder what the line shows.
#include <string>
#include <string_view>

namespace platform {

enum class LineFeeds { Replace, Keep };

// `utf8` with every control character (C0, DEL, C1), line or paragraph
// separator, bidirectional control and byte that is not well-formed UTF-8
// replaced by U+FFFD. With LineFeeds::Keep a "\n" stays, for texts that are
// laid out in lines.
std::string PrintableText(std::string_view utf8, LineFeeds lineFeeds = LineFeeds::Replace);

// How many terminal columns printable UTF-8 text takes: wide (East Asian)
// letters take two, combining marks none.
int DisplayColumns(std::string_view utf8);

// `utf8` cut to at most `columns` columns, ending in "…" where it was cut;
// never a character split.
std::string FitColumns(std::string_view utf8, int columns);

}  // namespace platform
