// files.xml: the self entry, the entry set, and what is refused.
#include <gtest/gtest.h>

#include <cstring>

#include "Units/DownloaderThread.h"
#include "tests/support/fake_controls.h"

namespace vorn::test {
namespace {

const std::string kHash = "0123456789abcdef0123456789ABCDEF";

class Manifest : public ::testing::Test {
protected:
    platform::RecordingDialogs boxes;
    platform::ScopedDialogs guard{boxes};
    EntrySet entries;
    File self;

    bool Parse(const std::string& xml) { return ParseManifest(xml, entries, self); }
    std::vector<File> List() const { return {entries.begin(), entries.end()}; }
};

TEST_F(Manifest, ReadsSelfEntryAndEntriesWithTheirAttributes) {
    ASSERT_TRUE(Parse("<files>\n"
                      "  <self path=\"vorn-launcher\" hash=\"" + kHash + "\" size=\"1234\"/>\n"
                      "  <normal path=\"data\\b &amp; c.dat\" hash=\"" + kHash + "\" size=\"0x10\" timestamp=\"41d9920540000000\"/>\n"
                      "  <critical path=\"bin\\game\" hash=\"" + kHash + "abcdef01\" size=\"99\" once=\"\"/>\n"
                      "</files>"));
    EXPECT_EQ(self.path, u"vorn-launcher");
    EXPECT_EQ(self.size, 1234);
    EXPECT_EQ(ToHex(self.hash), "0123456789abcdef0123456789abcdef");
    auto list = List();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].path, u"bin\\game");
    EXPECT_TRUE(list[0].critical);
    EXPECT_TRUE(list[0].once);  // presence counts, even with an empty value
    EXPECT_EQ(ToHex(list[0].hash), "0123456789abcdef0123456789abcdef");  // first 32 digits of 40
    EXPECT_EQ(list[1].path, u"data\\b & c.dat");
    EXPECT_EQ(list[1].size, 16);
    EXPECT_DOUBLE_EQ(list[1].timestamp, 1716000000.0);
    EXPECT_FALSE(list[1].critical);
    EXPECT_FALSE(list[1].once);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(Manifest, EmptyRootGivesDefaultSelfAndNoEntries) {
    self.path = u"stale";
    ASSERT_TRUE(Parse("<files/>"));
    EXPECT_TRUE(self.path.empty());
    EXPECT_EQ(self.size, 0);
    EXPECT_TRUE(entries.empty());
}

TEST_F(Manifest, OnlyAFirstChildNamedExactlySelfIsTheSelfEntry) {
    ASSERT_TRUE(Parse("<f><Self path=\"x\" hash=\"" + kHash + "\"/><self path=\"y\" hash=\"" + kHash + "\"/></f>"));
    EXPECT_TRUE(self.path.empty());
    EXPECT_EQ(entries.size(), 2u);
}

TEST_F(Manifest, SelfWithoutSizeHasSizeMinusOneAndEntriesDefaultToZero) {
    ASSERT_TRUE(Parse("<f><self path=\"l\" hash=\"" + kHash + "\"/><normal path=\"a\" hash=\"" + kHash + "\"/></f>"));
    EXPECT_EQ(self.size, -1);
    EXPECT_EQ(List()[0].size, 0);
    EXPECT_EQ(List()[0].timestamp, 0.0);
}

TEST_F(Manifest, PathsDifferingOnlyInCaseAreOneEntryAndTheFirstWins) {
    ASSERT_TRUE(Parse("<f><normal path=\"Data\\A.dat\" hash=\"" + kHash + "\" size=\"1\"/>"
                      "<normal path=\"data\\a.dat\" hash=\"" + kHash + "\" size=\"2\"/></f>"));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(List()[0].path, u"Data\\A.dat");
    EXPECT_EQ(List()[0].size, 1);
}

TEST_F(Manifest, RejectedDocumentsShowTheirBoxAndReturnFalse) {
    struct Case {
        std::string xml, text;
    } cases[] = {
        {"", ""},  // pugixml's own description
        {"this is not xml", ""},
        {"<f><normal path=\"a\" hash=\"" + kHash + "\"><timestamp/></normal></f>",
         "Invalid XML (contains <timestamp />)!"},
    };
    for (const auto& c : cases) {
        boxes.Clear();
        EXPECT_FALSE(Parse(c.xml)) << c.xml;
        ASSERT_EQ(boxes.Boxes().size(), 1u) << c.xml;
        EXPECT_EQ(boxes.Boxes()[0].caption, "Error in XML file!");
        if (!c.text.empty()) EXPECT_EQ(boxes.Boxes()[0].text, c.text);
        else EXPECT_FALSE(boxes.Boxes()[0].text.empty());
    }
}

TEST_F(Manifest, BadHashesAndTimestampsRaiseErrors) {
    struct Case {
        std::string child, message;
    } cases[] = {
        {"<normal path=\"a\" hash=\"0123\"/>", "Invalid hash: 0123"},
        {"<normal path=\"a\"/>", "Invalid hash: "},
        {"<normal path=\"a\" hash=\"0123456789abcdef0123456789abcdeg\"/>",
         "Invalid hash: 0123456789abcdef0123456789abcdeg"},
        {"<self path=\"l\" hash=\"" + kHash + "00\"/>", "Invalid hash: " + kHash + "00"},
        {"<normal path=\"a\" hash=\"" + kHash + "\" timestamp=\"\"/>", "'0x' is not a valid integer value"},
        {"<normal path=\"a\" hash=\"" + kHash + "\" timestamp=\"12345678901234567\"/>",
         "'0x12345678901234567' is not a valid integer value"},
        {"<normal path=\"a\" hash=\"" + kHash + "\" timestamp=\"xyz\"/>", "'0xxyz' is not a valid integer value"},
        {"stray text", "Invalid hash: "},
    };
    for (const auto& c : cases) {
        try {
            Parse("<f>" + c.child + "</f>");
            ADD_FAILURE() << "no error for " << c.child;
        } catch (const EngineError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST_F(Manifest, ByteOrderMarksChooseTheEncoding) {
    const std::string xml = "<f><normal path=\"café\" hash=\"" + kHash + "\" size=\"1\"/></f>";
    std::string utf16le = "\xFF\xFE";
    std::u16string wide = FromUtf8(xml);
    for (char16_t ch : wide) {
        utf16le += static_cast<char>(ch & 0xff);
        utf16le += static_cast<char>(ch >> 8);
    }
    for (const std::string& doc : {"\xEF\xBB\xBF" + xml, utf16le, xml}) {
        ASSERT_TRUE(Parse(doc));
        EXPECT_EQ(List()[0].path, u"café");
    }
}

TEST_F(Manifest, OverlongLineIsCutWithAWarning) {
    const std::string longName(5000, 'n');
    Parse("<f>\n<normal path=\"x\" hash=\"" + kHash + "\" size=\"1\"/>\n<!-- " + longName + " -->\n</f>");
    ASSERT_FALSE(boxes.Boxes().empty());
    EXPECT_EQ(boxes.Boxes()[0].caption, "Warning");
    EXPECT_EQ(boxes.Boxes()[0].text.rfind("Too long: \"", 0), 0u);
}

TEST(Conversions, LimitsCountUnitsAndNeverSplitACharacter) {
    platform::RecordingDialogs boxes;
    platform::ScopedDialogs guard(boxes);
    EXPECT_EQ(WideToUtf8(u"short"), "short");
    EXPECT_EQ(WideToUtf8(std::u16string(4094, u'a')).size(), 4094u);
    EXPECT_TRUE(boxes.Boxes().empty());
    // 2-byte characters: the cut lands on a character boundary below 4095 bytes.
    const std::string cut = WideToUtf8(std::u16string(3000, u'é'));
    EXPECT_EQ(cut.size(), 4094u);
    EXPECT_EQ(boxes.Boxes().size(), 1u);
    // Surrogate pairs are kept whole.
    std::u16string pairs;
    for (int i = 0; i < 5000; ++i) pairs += u"\U0001F600";
    const std::u16string wide = Utf8ToWide(ToUtf8(pairs));
    EXPECT_EQ(wide.size(), 8190u);
    EXPECT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(Utf8ToWide(std::string(8190, 'a')).size(), 8190u);
    EXPECT_EQ(boxes.Boxes().size(), 2u);
}

TEST(Orderings, PathOrderIsCaseBlindAndTimestampsCompareAsDoubles) {
    File a, b;
    a.path = u"alpha";
    b.path = u"Beta";
    EXPECT_TRUE(CompareFilePath(a, b));
    EXPECT_FALSE(CompareFilePath(b, a));
    File empty;
    EXPECT_TRUE(CompareFilePath(empty, a));
    a.timestamp = 1.5;
    b.timestamp = 2.0;
    EXPECT_TRUE(CompareTimestamp(a, b));
    EXPECT_FALSE(CompareTimestamp(b, a));
}

}  // namespace
}  // namespace vorn::test
