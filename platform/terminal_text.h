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

}  // namespace platform
