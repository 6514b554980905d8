// The operator's patterns (vorn-publish --critical/--once) read alike on
// every system: fnmatch on POSIX, our own matcher on Windows.
#include <gtest/gtest.h>

#include "platform/glob.h"

namespace vorn::test {
namespace {

TEST(Glob, MatchesAsTheShellWithoutFlags) {
    const struct {
        const char* pattern;
        const char* text;
        bool matches;
    } cases[] = {
        {"*.txt", "a.txt", true},       {"*.txt", "dir/a.txt", true},  // "*" crosses "/"
        {"bin/*", "bin/x/y", true},     {"*", "", true},
        {"?", "", false},               {"a?c", "a/c", true},
        {"*", ".hidden", true},         {".*", "x", false},
        {"a*b*c", "aXbYbZc", true},     {"a*b", "aXbYc", false},
        {"**/x", "a/b/x", true},        {"DATA/*", "data/x", false},   // case counts
        {"[abc]x", "bx", true},         {"[!abc]x", "bx", false},
        {"[^a]", "b", true},            {"[a-c]", "b", true},
        {"[a-c]", "d", false},          {"[]a]", "]", true},
        {"[!]a]", "b", true},           {"*.[ch]", "m.h", true},
        {"[", "[", true},               {"a[", "a[", true},             // unclosed: a plain "["
        {"\\*", "*", true},             {"\\*", "a", false},
        {"[\\]]", "]", true},           {"a*", "b", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::MatchesGlob(c.pattern, c.text), c.matches) << c.pattern << " / " << c.text;
}

}  // namespace
}  // namespace vorn::test
