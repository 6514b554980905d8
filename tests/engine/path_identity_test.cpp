// The one rule for when two manifest paths name one file, and their order.
#include <gtest/gtest.h>

#include "manifest/manifest.h"
#include "manifest/path_identity.h"

namespace vorn::test {
namespace {

TEST(PathIdentity, PathsNameOneFileWhenTheFileLayerWouldOpenOneFile) {
    struct Case {
        std::u16string a, b;
        bool same;
    };
    const Case cases[] = {
        // Separators and "." parts, as the folder walk takes them.
        {u"a\\b.txt", u"a/b.txt", true},
        {u"x.txt", u".\\x.txt", true},
        {u"a\\.\\b.txt", u"a//b.txt", true},
        {u"a\\b.txt\\", u"a\\b.txt", true},
        {u"a.\\b.txt", u"a\\b.txt", false},
        {u"a\\b.txt", u"ab.txt", false},
        // Letter case, beyond ASCII and beyond the first plane.
        {u"Data\\README.TXT", u"data\\readme.txt", true},
        {u"\u00c4rger.dat", u"\u00e4rger.dat", true},
        {u"STRA\u1e9eE", u"stra\u00dfe", true},    // capital sharp s
        {u"\u01c5", u"\u01c6", true},              // a titlecase letter
        {u"\u03a3\u03c2", u"\u03c3\u03c3", true},  // final sigma
        {u"\U00010400", u"\U00010428", true},
        // Accents, ligatures and the dotless i count; no locale merges them.
        {u"aa.txt", u"\u00e5.txt", false},
        {u"\u0131.txt", u"i.txt", false},
        {u"\u0130.txt", u"i.txt", false},
        {u"a.dat", u"\u00e1.dat", false},
        {u"stra\u00dfe", u"strasse", false},
        {u"\u00e9", u"e\u0301", false},  // composed and decomposed are two names on disk
        {u"\xd800", u"\xdc00", false},   // unpaired surrogates stay apart
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SamePath(c.a, c.b), c.same) << ToUtf8(c.a) << " | " << ToUtf8(c.b);
        EXPECT_EQ(PathIdentity(c.a) == PathIdentity(c.b), c.same) << ToUtf8(c.a) << " | " << ToUtf8(c.b);
    }
    EXPECT_EQ(PathIdentity(u".\\Data\\\\\u00c4.TXT"), "data/\u00e4.txt");
}

TEST(PathIdentity, OrderIsByTheCodePointsOfTheFoldedPath) {
    const std::vector<std::u16string> paths = {u"\u00e9.txt", u"F.txt", u"\U00010400.txt", u"a\\z.txt",
                                               u"\uffe0.txt", u"E.txt", u"a.txt",          u"a-b.txt"};
    const PathOrder sorted = OrderPaths(paths.size(), [&](std::size_t i) { return std::u16string_view(paths[i]); });
    std::vector<std::u16string> ordered;
    for (const auto i : sorted.order) ordered.push_back(paths[i]);
    // Not a locale's collation: "é" comes after every ASCII letter, a folder's
    // files ("a/...") after "a-b" and "a.txt", a supplementary letter last.
    const std::vector<std::u16string> expected = {u"a-b.txt", u"a.txt",      u"a\\z.txt",   u"E.txt",
                                                  u"F.txt",   u"\u00e9.txt", u"\uffe0.txt", u"\U00010400.txt"};
    EXPECT_EQ(ordered, expected);
    for (std::size_t k = 1; k < ordered.size(); ++k) {
        EXPECT_TRUE(PathLess(ordered[k - 1], ordered[k])) << k;
        EXPECT_FALSE(PathLess(ordered[k], ordered[k - 1])) << k;
    }
}

}  // namespace
}  // namespace vorn::test
