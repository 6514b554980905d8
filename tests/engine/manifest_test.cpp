// files.xml: the self entry, the entry set, and what is refused.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/pass/update_pass.h"
#include "manifest/manifest.h"
#include "tests/support/fake_controls.h"

namespace vorn::test {
namespace {

// 32 hex digits, the length of one digest, with letters in both cases. The tests that expect ToHex
// to give the lower-case form therefore also show that the case of the digits does not matter on
// reading.
const std::string kHash = "0123456789abcdef0123456789ABCDEF";

// Inside these tests the plain name Manifest means this fixture, so the list type has to be
// written vorn::Manifest. Each TEST_F gets a fresh fixture, but Parse calls within one test share
// entries, self and the recorded boxes.
class Manifest : public ::testing::Test {
protected:
    platform::RecordingDialogs boxes;
    // Declared after boxes because it holds on to them: members are destroyed in reverse order, so
    // the guard is gone before the recorder it was given.
    platform::ScopedDialogs guard{boxes};
    // Iterates in its own order, not the document's, so tests index it by the sorted position.
    EntrySet entries;
    File self;

    // False for a refused list, after its box; an invalid hash or timestamp
    // throws EngineError.
    bool Parse(const std::string& xml) {
        try {
            ParseManifest(xml, entries, self);
            return true;
        } catch (const Failure& failure) {
            // A plain throw passes on the exception object itself with its real type, which is
            // what lets BadHashesAndTimestampsRaiseErrors catch it as EngineError. Throwing the
            // reference by name would copy only the Failure part.
            if (failure.Reach() == FailureReach::Stop) throw;
            ShowMessages(failure);
            return false;
        }
    }
    // The set cannot be indexed, so its entries are copied into a vector in set order. Each call
    // copies anew; keep the result in a variable when more than one entry is examined.
    std::vector<File> List() const { return {entries.begin(), entries.end()}; }
};

TEST_F(Manifest, ReadsSelfEntryAndEntriesWithTheirAttributes) {
    // The sizes cover decimal and hex, 0x10 being 16. The timestamp is the bit pattern of a double
    // in hex: 41d gives the exponent 1053 - 1023 = 30, and 1.992054 (hex) times 2^30 is
    // 1716000000. The entries stand in the opposite order to the one the set returns.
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
    // A leftover value shows that a parse resets self even when the list has no self entry. The
    // size is then the default 0, not the -1 of a self entry that lacks the attribute.
    self.path = u"stale";
    ASSERT_TRUE(Parse("<files/>"));
    EXPECT_TRUE(self.path.empty());
    EXPECT_EQ(self.size, 0);
    EXPECT_TRUE(entries.empty());
}

TEST_F(Manifest, OnlyAFirstChildNamedExactlySelfIsTheSelfEntry) {
    // The first child fails on its capital S and the second on its position, so both become
    // ordinary entries. The root's name plays no part: <f> is read like <files>.
    ASSERT_TRUE(Parse("<f><Self path=\"x\" hash=\"" + kHash + "\"/><self path=\"y\" hash=\"" + kHash + "\"/></f>"));
    EXPECT_TRUE(self.path.empty());
    EXPECT_EQ(entries.size(), 2u);
}

// For self, -1 keeps a missing size apart from a stated 0. Ordinary entries make no such
// distinction.
TEST_F(Manifest, SelfWithoutSizeHasSizeMinusOneAndEntriesDefaultToZero) {
    ASSERT_TRUE(Parse("<f><self path=\"l\" hash=\"" + kHash + "\"/><normal path=\"a\" hash=\"" + kHash + "\"/></f>"));
    EXPECT_EQ(self.size, -1);
    EXPECT_EQ(List()[0].size, 0);
    EXPECT_EQ(List()[0].timestamp, 0.0);
}

TEST_F(Manifest, EntriesNamingOneFileRefuseTheListNamingBoth) {
    auto entry = [](const std::string& path) {
        return "<normal path=\"" + path + "\" hash=\"" + kHash + "\" size=\"1\"/>";
    };
    const std::string umlaut = entry("data\\\u00e4rger.dat"), other = entry("data\\other.dat");
    // The first and third paths differ in the case of D and of the umlaut, in the slash and in a
    // "." step, and still name one file. The unrelated entry between them shows that the two need
    // not be neighbours.
    EXPECT_FALSE(Parse("<f>" + umlaut + other + entry("Data/./\u00c4rger.dat") + "</f>"));
    // The refusal gives one box for the pair, quoting both paths as the document spells them
    // rather than in folded form.
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].caption, "Error in XML file!");
    EXPECT_EQ(boxes.Boxes()[0].text,
              "Refusing \"data\\\u00e4rger.dat\" and \"Data/./\u00c4rger.dat\" from the update list: they name the "
              "same file.");
    // Apart, they are taken in the order of their folded code points.
    ASSERT_TRUE(Parse("<f>" + umlaut + other + "</f>"));
    // Exactly two, so nothing of the refused list is left in the set. The o of other.dat is U+006F
    // and the umlaut is U+00E4, hence other.dat comes first although it stands second in the
    // document.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(List()[0].path, u"data\\other.dat");
}

TEST_F(Manifest, RejectedDocumentsShowTheirBoxAndReturnFalse) {
    // An empty text means the wording belongs to the XML library: the check is then only that the
    // box says something.
    struct Case {
        std::string xml, text;
    } cases[] = {
        {"", ""},  // pugixml's own description
        {"this is not xml", ""},
        {"<f><normal path=\"a\" hash=\"" + kHash + "\"><timestamp/></normal></f>",
         "Invalid XML (contains <timestamp />)!"},
    };
    for (const auto& c : cases) {
        // The recorder adds up over the whole test, so without this the count of one would hold
        // for the first case only.
        boxes.Clear();
        EXPECT_FALSE(Parse(c.xml)) << c.xml;
        ASSERT_EQ(boxes.Boxes().size(), 1u) << c.xml;
        EXPECT_EQ(boxes.Boxes()[0].caption, "Error in XML file!");
        if (!c.text.empty()) EXPECT_EQ(boxes.Boxes()[0].text, c.text);
        else EXPECT_FALSE(boxes.Boxes()[0].text.empty());
    }
}

// These errors leave Parse as exceptions instead of a box. A self hash must have exactly 32
// digits, so 34 are refused, while ordinary entries may carry more, as the 40-digit one above
// does. A timestamp is read with 0x put before it, which is why the messages show that prefix; 17
// hex digits no longer fit 64 bits. Stray text counts as an entry without a hash.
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
            // Also reached when Parse returns false, so a box in place of the exception fails the
            // case too.
            ADD_FAILURE() << "no error for " << c.child;
        } catch (const EngineError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST_F(Manifest, ByteOrderMarksChooseTheEncoding) {
    const std::string xml = "<f><normal path=\"café\" hash=\"" + kHash + "\" size=\"1\"/></f>";
    // FF FE marks little-endian UTF-16, so the loop must write the low byte of each unit first.
    std::string utf16le = "\xFF\xFE";
    std::u16string wide = FromUtf8(xml);
    for (char16_t ch : wide) {
        utf16le += static_cast<char>(ch & 0xff);
        utf16le += static_cast<char>(ch >> 8);
    }
    // One document in three forms: UTF-8 with its mark, UTF-16 with its mark, and no mark, which
    // is taken as UTF-8. The accented letter would come out wrong if the encoding were misjudged.
    for (const std::string& doc : {"\xEF\xBB\xBF" + xml, utf16le, xml}) {
        ASSERT_TRUE(Parse(doc));
        EXPECT_EQ(List()[0].path, u"café");
    }
}

TEST_F(Manifest, OverlongLineIsCutWithAWarning) {
    const std::string longName(5000, 'n');
    // The result is not asserted: the cut takes the closing --> of the comment with it, so what
    // the XML parser then says is a separate matter. Only the first box, the warning, is looked
    // at.
    Parse("<f>\n<normal path=\"x\" hash=\"" + kHash + "\" size=\"1\"/>\n<!-- " + longName + " -->\n</f>");
    ASSERT_FALSE(boxes.Boxes().empty());
    EXPECT_EQ(boxes.Boxes()[0].caption, "Warning");
    // rfind with start position 0 can match only at the very beginning, so this is a starts-with
    // test.
    EXPECT_EQ(boxes.Boxes()[0].text.rfind("Too long: \"", 0), 0u);
}

TEST(Conversions, LimitsCountUnitsAndNeverSplitACharacter) {
    platform::RecordingDialogs boxes;
    platform::ScopedDialogs guard(boxes);
    EXPECT_EQ(WideToUtf8(u"short"), "short");
    // The longest result that passes uncut and without a box.
    EXPECT_EQ(WideToUtf8(std::u16string(4094, u'a')).size(), 4094u);
    EXPECT_TRUE(boxes.Boxes().empty());
    // 2-byte characters: the cut lands on a character boundary below 4095 bytes.
    const std::string cut = WideToUtf8(std::u16string(3000, u'é'));
    // 3000 characters need 6000 bytes. Below 4095 there is room for 2047 whole ones, 4094 bytes;
    // filling the last byte would leave half a character.
    EXPECT_EQ(cut.size(), 4094u);
    EXPECT_EQ(boxes.Boxes().size(), 1u);
    // Surrogate pairs are kept whole.
    std::u16string pairs;
    // Each emoji is two UTF-16 units, 10000 in all.
    for (int i = 0; i < 5000; ++i) pairs += u"\U0001F600";
    const std::u16string wide = Utf8ToWide(ToUtf8(pairs));
    // 8190 units are 4095 whole pairs. The limit counts UTF-16 units here, not the 20000 bytes of
    // the input.
    EXPECT_EQ(wide.size(), 8190u);
    EXPECT_EQ(boxes.Boxes().size(), 2u);
    // Exactly 8190 units fit, so the number of boxes stays at two.
    EXPECT_EQ(Utf8ToWide(std::string(8190, 'a')).size(), 8190u);
    EXPECT_EQ(boxes.Boxes().size(), 2u);
}

TEST(Orderings, PathOrderIsCaseBlindAndTimestampsCompareAsDoubles) {
    File a, b;
    a.path = u"alpha";
    b.path = u"Beta";
    // By raw code units B (0x42) would come before a (0x61); only a comparison that ignores case
    // puts alpha first. Both directions are checked because a sort needs a strict order.
    EXPECT_TRUE(CompareFilePath(a, b));
    EXPECT_FALSE(CompareFilePath(b, a));
    File empty;
    EXPECT_TRUE(CompareFilePath(empty, a));
    a.timestamp = 1.5;
    b.timestamp = 2.0;
    EXPECT_TRUE(CompareTimestamp(a, b));
    EXPECT_FALSE(CompareTimestamp(b, a));
}


// The UTF-16 form of a document with its byte-order mark: it always goes
// through the full XML parser, so it shows what the direct reader must match.
std::string Utf16Le(const std::string& utf8) {
    // The mark promises little-endian units, so the low byte goes first: A becomes 41 00. A
    // character beyond U+FFFF is written as its two surrogate units, one after the other.
    std::string out = "\xFF\xFE";
    for (char16_t ch : FromUtf8(utf8)) {
        out += static_cast<char>(ch & 0xff);
        out += static_cast<char>(ch >> 8);
    }
    return out;
}

// What every launcher reads of an entry, older ones too.
void ExpectSameBaseEntry(const File& a, const File& b, const std::string& where) {
    EXPECT_EQ(a.path, b.path) << where;
    EXPECT_EQ(a.hash, b.hash) << where;
    EXPECT_EQ(a.size, b.size) << where;
    // Compared by bits, so that 0.0 and -0.0 count as different and a NaN would match itself,
    // which == on doubles does not give.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a.timestamp), std::bit_cast<std::uint64_t>(b.timestamp)) << where;
    EXPECT_EQ(a.critical, b.critical) << where;
    EXPECT_EQ(a.once, b.once) << where;
    EXPECT_EQ(a.unpacked, b.unpacked) << where;
}

// Adds the patch offers and the zstd object to the base fields. They are kept apart so that a list
// with these attributes can be compared with one that lacks them.
void ExpectSameEntry(const File& a, const File& b, const std::string& where) {
    ExpectSameBaseEntry(a, b, where);
    EXPECT_EQ(a.patches, b.patches) << where;
    EXPECT_EQ(a.zsize, b.zsize) << where;
    EXPECT_EQ(a.zhash, b.zhash) << where;
}

// Entries are compared by position, so the order of the list counts as well. It returns void
// because the ASSERT macros return from the function they stand in; a failed one ends this helper,
// not the test that called it.
void ExpectSameManifest(const vorn::Manifest& a, const vorn::Manifest& b, const std::string& where) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a.published), std::bit_cast<std::uint64_t>(b.published)) << where;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a.expires), std::bit_cast<std::uint64_t>(b.expires)) << where;
    // Must stop here on a mismatch: the next line dereferences both. The ASSERT on the entry
    // counts guards the index loop in the same way.
    ASSERT_EQ(a.self.has_value(), b.self.has_value()) << where;
    if (a.self) ExpectSameEntry(*a.self, *b.self, where + " (self)");
    ASSERT_EQ(a.entries.size(), b.entries.size()) << where;
    for (std::size_t i = 0; i < a.entries.size(); ++i) ExpectSameEntry(a.entries[i], b.entries[i], where);
}

TEST(ManifestFormat, WrittenThenReadGivesTheSameEntries) {
    vorn::Manifest written;
    File self;
    self.path = u"vorn-launcher";
    ParseHash(self, "00112233445566778899aabbccddeeff");
    self.size = 4321;
    self.zsize = 3210;
    self.zhash[0] = 0xee;
    written.self = self;
    // The timestamps must survive bit for bit: zero, a fraction, a negative value, the largest
    // double, and 5e-324, the smallest positive one, whose pattern is just 1.
    const double stamps[] = {0.0, 1716000000.25, -2.5, std::numeric_limits<double>::max(), 5e-324};
    // The paths cover the characters XML must escape, letters of two bytes in UTF-8, and an emoji
    // that is a surrogate pair in UTF-16.
    const std::u16string paths[] = {u"readme.txt", u"data\\b & c \"q\" <x>.dat", u"data\\\u00c4rger \u00e9t\u00e9.dat",
                                    u"bin\\game", u"emoji\\\U0001F600.png"};
    for (std::size_t i = 0; i < std::size(paths); ++i) {
        File entry;
        entry.path = paths[i];
        // Gives each entry its own digest, so swapped entries would show up in the comparison.
        entry.hash[0] = static_cast<std::uint8_t>(i);
        entry.hash[15] = 0xff;
        entry.size = static_cast<std::int64_t>(i) * 1000003 + 1;
        entry.timestamp = stamps[i];
        entry.critical = i % 2 == 1;
        entry.once = i == 2;
        // One entry with two offers, the second with a size that does not fit 32 bits.
        if (i == 3) entry.patches = {PatchOffer{entry.hash, 77}, PatchOffer{Digest{}, 1234567890123}};
        if (i % 2 == 0) {  // a zstd object beside the bzip2 one
            // The + 1 keeps the first entry's size above zero: a zsize of 0 means that there is no
            // zstd object, and the digest would then not be read back. The three sizes are 1, 15
            // and 29.
            entry.zsize = static_cast<std::int64_t>(i) * 7 + 1;
            entry.zhash[1] = static_cast<std::uint8_t>(0xa0 + i);
        }
        written.entries.push_back(entry);
    }
    const std::string text = WriteManifest(written);
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<files>\n  <self path=\"vorn-launcher\"", 0), 0u)
        << text;
    vorn::Manifest read;
    // ReadManifest returns the reason for a refusal, so an empty optional means the list was
    // taken.
    EXPECT_FALSE(ReadManifest(text, read).has_value());
    ExpectSameManifest(read, written, "round trip");

    vorn::Manifest withoutSelf;
    withoutSelf.entries = written.entries;
    // Reads into the object that still holds the self entry of the first round, so that entry has
    // to be cleared for the comparison to pass.
    EXPECT_FALSE(ReadManifest(WriteManifest(withoutSelf), read).has_value());
    ExpectSameManifest(read, withoutSelf, "round trip without self");
}

// The attribute is taken as a whole or not at all: one bad offer also discards the good ones
// beside it, but the entry itself stays. An offer is 32 hex digits, a colon and a positive decimal
// size; extra blanks between offers do no harm.
TEST(ManifestFormat, AMalformedPatchesAttributeOffersNoPatch) {
    const std::string h = kHash;
    const std::string good = h + ":12";
    // Seventeen sound offers are one too many, and the result is none rather than the first few.
    std::string seventeen;
    for (int i = 0; i < 17; ++i) seventeen += good + " ";
    const struct {
        std::string attribute;
        std::size_t offers;
    } cases[] = {
        {good + "  " + h + ":3 ", 2}, {"", 0}, {good + " " + h + ":0", 0}, {good + " " + h + ":-4", 0},
        {h + "x:12", 0}, {h.substr(1) + ":12", 0}, {h + ":12a", 0}, {h + ":99999999999999999", 0}, {seventeen, 0},
        {"zz" + h.substr(2) + ":12", 0},
    };
    for (const auto& c : cases) {
        const std::string doc = "<files>\n  <normal path=\"a\" hash=\"" + h + "\" size=\"5\" patches=\"" +
                                c.attribute + "\" />\n</files>\n";
        vorn::Manifest direct, parsed;
        ASSERT_FALSE(ReadManifest(doc, direct).has_value()) << doc;
        // The UTF-16 form sends the same list through the XML parser, so the rule is checked in
        // both readers.
        ASSERT_FALSE(ReadManifest(Utf16Le(doc), parsed).has_value()) << doc;
        ExpectSameManifest(direct, parsed, doc);
        ASSERT_EQ(direct.entries.size(), 1u);
        EXPECT_EQ(direct.entries[0].patches.size(), c.offers) << c.attribute;
    }
}

TEST(ManifestFormat, TheDirectReaderAgreesWithTheXmlParser) {
    // The documents hold what two readers could easily treat differently: single quotes, entities,
    // leading zeros, blanks around the equals sign, tabs and line ends inside values, a repeated
    // attribute, overlong hashes, unknown element names and a missing path. Only agreement is
    // asserted here, not the values.
    const std::string h = kHash;
    const std::string docs[] = {
        "<files/>",
        "<?xml version=\"1.0\"?>\n<!-- a comment with <tags> -->\n<files a=\"1\">\n</files>\n<!-- end -->",
        "<f>\n  <self path=\"l\" hash=\"" + h + "\"/>\n  <normal path='a&amp;b&lt;&gt;&quot;&apos;' hash=\"" + h +
            "\" size=\"007\" timestamp=\"41D9920540000000\" once=\"\"/>\n</f>",
        "<f><critical path=\"x\ty\nz\" hash=\"" + h + "abcd\" size = \"5\" path=\"second\"/>"
        "<self path=\"not first\" hash=\"" + h + "\"/><Self path=\"s\" hash=\"" + h + "\" size=\"1\"/></f>",
        "<f><other path=\"caf\u00e9\" hash=\"" + h + "\"/><!-- -- --><normal hash=\"" + h + "\" size=\"9\"/></f>",
        // Outside the direct reader's subset: the XML parser decides alone.
        "<f><normal path=\"a&#65;\" hash=\"" + h + "\" size=\"0x10\"/><critical path=\"b\" hash=\"" + h +
            "\" size=\" -3\"><x/></critical></f>",
    };
    for (const std::string& doc : docs) {
        vorn::Manifest direct, parsed;
        EXPECT_FALSE(ReadManifest(doc, direct).has_value()) << doc;
        EXPECT_FALSE(ReadManifest(Utf16Le(doc), parsed).has_value()) << doc;
        ExpectSameManifest(direct, parsed, doc);
    }
}

// zsize and zhash name an entry's zstd object only together and only when
// both are sound; anything else leaves the entry as a list without them has
// it, in both readers.
TEST(ManifestFormat, ZstdObjectsAreNamedOnlyBySoundSizeAndDigest) {
    const std::string zhash = "00112233445566778899AABBCCDDEEFF";
    // zsize is the expected result, 0 standing for no zstd object. The rules are stricter than for
    // the bzip2 object: 0x4d is 77 but hex is refused here though size takes it, and zhash must
    // have exactly 32 digits where an entry's hash may be longer. LargestRealSize + 1 is the first
    // size too large.
    struct Case {
        std::string attributes;
        std::int64_t zsize;
    } cases[] = {
        {"zsize=\"77\" zhash=\"" + zhash + "\"", 77},
        {"zhash=\"" + zhash + "\" zsize=\"77\" zsize=\"5\"", 77},  // the first of a repeated name counts
        {"zsize=\"77\"", 0},
        {"zhash=\"" + zhash + "\"", 0},
        {"zsize=\"0\" zhash=\"" + zhash + "\"", 0},
        {"zsize=\"-77\" zhash=\"" + zhash + "\"", 0},
        {"zsize=\"0x4d\" zhash=\"" + zhash + "\"", 0},
        {"zsize=\"99999999999999999999\" zhash=\"" + zhash + "\"", 0},
        {"zsize=\"" + std::to_string(LargestRealSize + 1) + "\" zhash=\"" + zhash + "\"", 0},
        {"zsize=\"77\" zhash=\"" + zhash + "00\"", 0},
        {"zsize=\"77\" zhash=\"" + zhash.substr(0, 31) + "g\"", 0},
    };
    for (const Case& c : cases) {
        const std::string entry = "hash=\"" + kHash + "\" size=\"9\" unpacked=\"12\" " + c.attributes;
        // The attributes go on the self entry and on an ordinary one, so both paths through each
        // reader are covered.
        const std::string doc = "<files>\n<self path=\"l\" " + entry + "/>\n<normal path=\"a\" " + entry +
                                " timestamp=\"41D9920540000000\"/>\n</files>\n";
        for (const std::string& text : {doc, Utf16Le(doc)}) {
            vorn::Manifest read;
            ASSERT_FALSE(ReadManifest(text, read).has_value()) << doc;
            ASSERT_EQ(read.entries.size(), 1u);
            for (const File* f : {&*read.self, &read.entries[0]}) {
                EXPECT_EQ(f->zsize, c.zsize) << c.attributes;
                // With one half unsound the other is dropped too, so no digest is left without its
                // size.
                EXPECT_EQ(f->zhash, c.zsize ? *DigestFromHex(zhash) : Digest{}) << c.attributes;
                // The bzip2 object must come through untouched, whatever becomes of the zstd
                // attributes.
                EXPECT_EQ(f->size, 9) << c.attributes;
                EXPECT_EQ(f->form, ObjectForm::Bzip2) << c.attributes;
            }
        }
    }
}

// An older launcher reads only the attributes it knows: a list with the
// zstd objects (and any other attribute it does not know) gives it the
// entries of the same list without them, and it fetches their bzip2 objects.
TEST(ManifestFormat, AListWithZstdObjectsReadsAsBeforeForWhatOlderLaunchersKnow) {
    const std::string h = kHash;
    // NEW marks where attributes are put in. The two lists made from this text differ nowhere
    // else.
    const std::string before =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<files published=\"41D9920540000000\">\n"
        "  <self path=\"vorn-launcher\" hash=\"" + h + "\" size=\"4321\" unpacked=\"9000\"NEW/>\n"
        "  <critical path=\"bin\\game\" hash=\"" + h + "\" size=\"10\" unpacked=\"20\" timestamp=\"41D9920540000000\"NEW/>\n"
        "  <normal path=\"data\\a &amp; b.dat\" hash=\"" + h + "\" size=\"30\" timestamp=\"41D9920540000001\" once=\"once\"NEW/>\n"
        "</files>\n";
    auto with = [&](const std::string& added) {
        std::string text = before;
        // Each search starts at the beginning again, so the added text must not contain NEW itself
        // or the loop would not end. Added attributes need their own leading blank, as the marker
        // follows a closing quote directly.
        for (std::size_t at; (at = text.find("NEW")) != std::string::npos;) text.replace(at, 3, added);
        return text;
    };
    const std::string old = with("");
    const std::string added = with(" zsize=\"7\" zhash=\"" + h + "\" patches=\"" + h + ":5 " + h + ":6\"");
    // Calls each reader by itself, as ReadManifest could hide a list the direct reader turned
    // down. Their results read in opposite senses: ReadDirectly returns true for a list it took,
    // ReadThroughTree a reason for one it refused.
    for (bool tree : {false, true}) {
        vorn::Manifest a, b;
        if (tree) {
            ASSERT_FALSE(manifest_readers::ReadThroughTree(old, a, true).has_value());
            ASSERT_FALSE(manifest_readers::ReadThroughTree(added, b, true).has_value());
        } else {
            ASSERT_TRUE(manifest_readers::ReadDirectly(old, a, true));
            ASSERT_TRUE(manifest_readers::ReadDirectly(added, b, true));
        }
        const std::string where = tree ? "tree reader" : "direct reader";
        EXPECT_EQ(a.published, b.published) << where;
        ASSERT_TRUE(a.self && b.self) << where;
        ExpectSameBaseEntry(*a.self, *b.self, where);
        ASSERT_EQ(a.entries.size(), b.entries.size()) << where;
        for (std::size_t i = 0; i < a.entries.size(); ++i) ExpectSameBaseEntry(a.entries[i], b.entries[i], where);
        // Shows that the added attributes were really read; otherwise the comparison would also
        // pass with a list where they had been lost.
        EXPECT_EQ(b.entries[0].zsize, 7) << where;
    }
}

TEST(ManifestFormat, BothReadersTakeTheListTimesOnlyWhenAsked) {
    vorn::Manifest written;
    written.published = 1700000000.5;
    written.expires = 1700604800.25;
    const std::string text = WriteManifest(written);
    EXPECT_NE(text.find("expires=\"" + EncodeTimestamp(written.expires) + "\""), std::string::npos) << text;
    for (const std::string& doc : {text, Utf16Le(text)}) {
        vorn::Manifest read;
        ASSERT_FALSE(ReadManifest(doc, read, true).has_value());
        EXPECT_EQ(read.published, written.published);
        EXPECT_EQ(read.expires, written.expires);
        // Without the third argument the times are not read, and the expiry left in read by the
        // call before must go back to 0.
        ASSERT_FALSE(ReadManifest(doc, read).has_value());
        EXPECT_EQ(read.expires, 0.0);
    }
    // Not a hex timestamp. It raises an error only when the times are asked for; otherwise the
    // attribute is not looked at and the list is taken.
    const std::string badExpiry = "<files expires=\"soon\"/>";
    for (const std::string& doc : {badExpiry, Utf16Le(badExpiry)}) {
        vorn::Manifest read;
        EXPECT_THROW(ReadManifest(doc, read, true), EngineError);
        EXPECT_FALSE(ReadManifest(doc, read).has_value());
    }
}

// What other tools write for a list like ours: the direct reader takes it, with
// the tree reader's results.
TEST(ManifestFormat, TheDirectReaderTakesWellFormedVariantsOfTheUsualShape) {
    const std::string h = kHash;
    auto crlf = [](std::string text) {
        // Inserting the CR moves the LF one place on, so the search must step over both. A step of
        // one would find the same LF again without end.
        for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2) text.insert(at, "\r");
        return text;
    };
    vorn::Manifest written;
    written.published = 1716000000.5;
    for (const char16_t* path : {u"bin\\game", u"data\\caf\u00e9 & \"bar\".txt"}) {
        File entry;
        entry.path = path;
        entry.size = 12;
        entry.unpacked = 40;
        entry.timestamp = 1716000000.25;
        written.entries.push_back(entry);
    }
    const std::string docs[] = {
        crlf(WriteManifest(written)),
        "\xEF\xBB\xBF<?xml version='1.0' encoding='utf-8'?>\r\n<files published='41D9920540000000'>\r\n"
        "\t<normal\tpath='a b'\thash='" +
            h + "' size='5' unpacked='9' timestamp='41D9920540000000' />\r\n</files>\r\n",
        "<?xml version=\"1.0\" encoding=\"UTF8\" standalone=\"yes\"?>\r<files>\r<critical path=\"x\" hash=\"" + h +
            "\" size=\"3\"></critical>\r<normal path=\"y\" hash=\"" + h +
            "\" size=\"4\">\r\n  <!-- c -->\r\n</normal >\r</files >",
        // Line ends inside a value: each one blank, whichever form it takes.
        "<files><normal path=\"a\r\nb\rc\nd\r\r\ne\" hash=\"" + h + "\" size=\"1\"/></files>",
    };
    for (const std::string& doc : docs) {
        vorn::Manifest direct, tree;
        // Calls the direct reader itself: through ReadManifest, a variant it turned down would
        // still pass by way of the XML parser.
        EXPECT_TRUE(manifest_readers::ReadDirectly(doc, direct, true)) << doc;
        EXPECT_FALSE(manifest_readers::ReadThroughTree(doc, tree, true).has_value()) << doc;
        // For the value with mixed line ends, both must give "a b c d  e": CR LF is one blank, and
        // the CR before another CR LF is a blank of its own.
        ExpectSameManifest(direct, tree, doc);
        // Keeps two empty lists from passing as agreement.
        EXPECT_FALSE(direct.entries.empty()) << doc;
    }
}

// The entries are reserved up front, by what the list can hold: not one per
// "<" of a comment.
TEST(ManifestFormat, TheReservationForEntriesIsBoundedByTheListsLength) {
    // About 8 MiB of "<", in lines of 4000 so that none runs into the limit on line length.
    std::string comment;
    while (comment.size() < (8u << 20)) comment += std::string(4000, '<') + "\n";
    const std::string doc =
        "<files><!--" + comment + "--><normal path=\"a\" hash=\"" + kHash + "\" size=\"1\"/></files>";
    vorn::Manifest manifest;
    ASSERT_TRUE(manifest_readers::ReadDirectly(doc, manifest, false));
    ASSERT_EQ(manifest.entries.size(), 1u);
    // One reserved File for each of the more than eight million "<" would take many times the
    // document's size; the bound is in bytes, hence the product.
    EXPECT_LE(manifest.entries.capacity() * sizeof(File), doc.size());
}

TEST(ManifestFormat, MalformedXmlAnywhereWinsOverAnEarlierBadEntry) {
    platform::RecordingDialogs boxes;
    platform::ScopedDialogs guard(boxes);
    vorn::Manifest manifest;
    // The bad hash comes first and alone would throw EngineError. The unclosed second entry makes
    // the whole text malformed, so the caller gets a rejection instead: the XML has to be sound to
    // its end before an entry's error counts.
    const auto rejection = ReadManifest("<f><normal path=\"a\" hash=\"bad\"/><normal path=\"b\"></f>", manifest);
    ASSERT_TRUE(rejection.has_value());
    EXPECT_FALSE(rejection->empty());
    EXPECT_EQ(ReadManifest("<f><normal path=\"a\" hash=\"" + kHash + "\"/><timestamp/></f>", manifest),
              "Invalid XML (contains <timestamp />)!");
    // ReadManifest only returns its reason. Showing it in a box is left to the caller, as Parse
    // does with a Failure.
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST(PathRules, StringRulesRefuseWhatMayNotBeWritten) {
    // An empty reason means the path is allowed. ".." counts only as a whole step, so a..b and ..c
    // pass. A short name has at most eight characters, one dot and three more: "backup~.txt~" has
    // four after the dot, "name~with~long.stem" is too long before it and "~tmp.tar.gz" has two
    // dots. The NUL case needs its explicit length, or the string would end at the NUL.
    const std::pair<std::string, std::string> cases[] = {
        {"data\\a.dat", ""},
        {"data/a..b/..c", ""},
        {"", "empty path"},
        {std::string("a\0b", 3), "path contains a NUL character"},
        {"\\etc\\passwd", "absolute path"},
        {"/etc/passwd", "absolute path"},
        {"c:\\windows", "path with a drive letter"},
        {"Z:x", "path with a drive letter"},
        {"data\\..\\..\\x", "path leaves the game folder (\"..\")"},
        {"..", "path leaves the game folder (\"..\")"},
        {"a/..", "path leaves the game folder (\"..\")"},
        {"LONG~LMQ.TXT", "\"LONG~LMQ.TXT\" could be the short (8.3) name that Windows gives another file"},
        {"data\\progra~1\\x.dat", "\"progra~1\" could be the short (8.3) name that Windows gives another file"},
        {"~1", "\"~1\" could be the short (8.3) name that Windows gives another file"},
        {"backup~.txt~", ""},
        {"name~with~long.stem", ""},
        {"data\\~tmp.tar.gz", ""},
    };
    for (const auto& [path, reason] : cases) EXPECT_EQ(UnsafeManifestPathReason(path), reason) << path;
    EXPECT_EQ(UnpublishablePathReason("data/caf\u00e9 & co.txt"), "");
    // The publisher's check has its own wording, so only the telling part of each reason is
    // matched. FF never occurs in UTF-8.
    EXPECT_NE(UnpublishablePathReason("c:x.txt").find("drive letter"), std::string::npos);
    EXPECT_NE(UnpublishablePathReason("a\xff.txt").find("UTF-8"), std::string::npos);
    EXPECT_NE(UnpublishablePathReason("a*b").find("\"*\""), std::string::npos);
}

// Whatever path the publisher accepts, its entry's line stays short enough for
// every launcher to read whole, with the most patch offers and both objects;
// a path that XML escapes beyond that is refused instead.
TEST(PathRules, APublishablePathKeepsItsLineReadable) {
    // With its slash the folder takes 100 bytes, and "&" is written as five. So 2900 plain letters
    // give 3000 bytes and 570 ampersands 2950, both accepted, while 700 ampersands give 3600 and
    // are refused although the raw path is far shorter than the first one.
    const std::string folder(99, 'a');
    const std::pair<std::string, bool> cases[] = {
        {folder + "/" + std::string(2900, 'b'), true},
        {folder + "/" + std::string(570, '&'), true},
        {folder + "/" + std::string(700, '&'), false},
        {folder + "/" + std::string(500, '"'), false},
        {folder + "/" + std::string(800, '<'), false},
    };
    for (const auto& [slashPath, publishable] : cases) {
        const std::string reason = UnpublishablePathReason(slashPath);
        EXPECT_EQ(reason.empty(), publishable) << slashPath.size() << " bytes: " << reason;
        if (!publishable) continue;
        vorn::Manifest written;
        File entry;
        entry.path = FromUtf8(ToManifestPath(slashPath));
        // From here each attribute gets its longest form: the largest sizes, a negative timestamp,
        // both flags, and as many patch offers as are allowed.
        entry.size = entry.unpacked = LargestRealSize;
        entry.timestamp = -std::numeric_limits<double>::max();
        entry.critical = entry.once = true;
        entry.zsize = LargestRealSize;
        entry.patches.assign(MostPatchOffers, PatchOffer{Digest{}, LargestRealSize});
        written.entries.push_back(entry);
        const std::string text = WriteManifest(written);
        std::size_t longest = 0;
        for (std::size_t start = 0; start < text.size();) {
            // find gives npos after the last line end, and min turns that into the end of the
            // text, so a last line without a line end is measured as well.
            const std::size_t end = std::min(text.find('\n', start), text.size());
            longest = std::max(longest, end - start);
            start = end + 1;
        }
        // 4094 bytes is also the most that WideToUtf8 passes uncut in the Conversions test.
        EXPECT_LE(longest, 4094u) << slashPath.size() << " bytes";
        platform::RecordingDialogs boxes;
        vorn::Manifest read;
        EXPECT_FALSE(ReadManifest(text, read).has_value());
        EXPECT_TRUE(boxes.Boxes().empty());
        ASSERT_EQ(read.entries.size(), 1u);
        EXPECT_EQ(read.entries[0].path, entry.path);
    }
}

TEST(PathRules, FindSamePathsNamesTheFirstPairThatNamesOneFile) {
    const auto same = FindSamePaths({u"data\\\u00e4rger.dat", u"data\\other.dat", u"Data/./\u00c4rger.dat"});
    ASSERT_TRUE(same.has_value());
    // The pair holds positions in the given list, the earlier one first; the unrelated path at 1
    // is passed over.
    EXPECT_EQ(*same, (std::pair<std::size_t, std::size_t>(0, 2)));
    EXPECT_FALSE(FindSamePaths({u"data\\a.dat", u"data\\\u00e1.dat", u"data\\b.dat"}).has_value());  // accents count
}

}  // namespace
}  // namespace vorn::test
