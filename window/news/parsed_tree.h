#pragma once
// What the HTML parser builds of a page, measured before the renderer builds
// its own elements from the same parse. The parser's tree can be far larger
// than the page's tags: misnested formatting tags are copied into every block
// that follows them, so a few kilobytes of source can make a hundred thousand
// elements. The parse runs on a memory budget and stops once past it.
#include <cstddef>
#include <string_view>

namespace vorn {

struct ParsedTree {
    bool complete = false;  // false: the parser needed more than its budget
    long long elements = 0;
};

ParsedTree MeasureParsedTree(std::string_view html, std::size_t memoryBudget);

}  // namespace vorn
