// Our own Unicode tables and UTF-8 reader held to ICU, code point by code
// point: ICU is the reference on Linux, and the same tables serve Windows,
// where there is no ICU.
#include <gtest/gtest.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <string>

#include "manifest/path_identity.h"
#include "platform/terminal_text.h"
#include "platform/utf8.h"

namespace vorn::test {
namespace {

// Encodes one code point in one to four bytes. Surrogates have no UTF-8 form, so the caller must
// keep them out.
std::string Utf8Of(char32_t c) {
    char buf[4];
    int32_t n = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<uint8_t*>(buf), n, 4, static_cast<UChar32>(c), error);
    (void)error;  // cannot happen: the buffer holds any code point
    // The length is passed explicitly because the buffer has no terminator, and U+0000 must give a
    // string of one zero byte.
    return std::string(buf, static_cast<std::size_t>(n));
}

// The characters that terminal text must replace: controls, the line and paragraph separators, and
// the controls that change the direction of writing.
bool IcuHarmful(UChar32 c) {
    const auto type = u_charType(c);
    return type == U_CONTROL_CHAR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR ||
           u_hasBinaryProperty(c, UCHAR_BIDI_CONTROL);
}

// The zero-width types are tested first because some of them are also wide: U+3099, a combining
// mark, has the East Asian width "wide" but takes no column of its own. Ambiguous widths count as
// one column.
int IcuColumns(UChar32 c) {
    const auto type = u_charType(c);
    if (type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_FORMAT_CHAR) return 0;
    const auto width = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
    return width == U_EA_WIDE || width == U_EA_FULLWIDTH ? 2 : 1;
}

TEST(UnicodeReference, FoldCaseIsUnicodeSimpleCaseFoldingForEveryCodePoint) {
    int differences = 0;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        // Simple folding maps one code point to one, so U+00DF stays as it is and does not become
        // "ss".
        const auto expected = static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
        // The count goes up for mismatches alone, since && stops earlier otherwise. The first ten
        // are described and the rest are just counted, which keeps a broken table from flooding
        // the log.
        if (FoldCase(c) != expected && ++differences <= 10)
            ADD_FAILURE() << std::hex << "U+" << static_cast<unsigned>(c) << " folds to U+"
                          << static_cast<unsigned>(FoldCase(c)) << ", not U+" << static_cast<unsigned>(expected);
    }
    EXPECT_EQ(differences, 0);
}

TEST(UnicodeReference, TerminalTextClassifiesEveryCodePointAsIcuDoes) {
    const std::string replacement = "\xEF\xBF\xBD";
    int differences = 0;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;  // not in well-formed UTF-8
        const std::string text = Utf8Of(c);
        const bool harmful = IcuHarmful(static_cast<UChar32>(c));
        // U+FFFD prints as itself, which looks the same as having been replaced, so it is
        // excepted.
        const bool replaced = platform::PrintableText(text) == replacement && c != 0xFFFD;
        const int columns = platform::DisplayColumns(text);
        // Widths are compared for harmless characters alone; a harmful one is measured in its raw
        // form, which is not what gets printed.
        if ((replaced != harmful || (!harmful && columns != IcuColumns(static_cast<UChar32>(c)))) &&
            ++differences <= 10)
            ADD_FAILURE() << std::hex << "U+" << static_cast<unsigned>(c) << ": replaced " << replaced
                          << ", columns " << columns;
    }
    EXPECT_EQ(differences, 0);
}

// Every byte string up to two bytes, and longer ones built from the bytes at
// the edges of each lead's and trail's ranges, read to the end by both.
TEST(UnicodeReference, NextCodePointReadsAndSkipsAsIcu) {
    // 256 texts of one byte, 65,536 of two and 25^4 = 390,625 of four: 456,417 in all.
    std::vector<std::string> texts;
    for (int a = 0; a < 256; ++a) {
        texts.push_back(std::string(1, static_cast<char>(a)));
        for (int b = 0; b < 256; ++b) texts.push_back({static_cast<char>(a), static_cast<char>(b)});
    }
    // Some leads narrow the range of the second byte, and the edges stand on both sides of those
    // limits: A0 is the lowest after E0, 9F the highest after ED, 90 the lowest after F0 and 8F
    // the highest after F4.
    const unsigned char edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1,
                                   0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3,
                                   0xF4, 0xF5, 0xFF};
    for (unsigned char a : edges)
        for (unsigned char b : edges)
            for (unsigned char c : edges)
                for (unsigned char d : edges)
                    texts.push_back({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c),
                                     static_cast<char>(d)});
    int differences = 0;
    for (const std::string& text : texts) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
        const auto length = static_cast<int32_t>(text.size());
        std::size_t ours = 0;
        int32_t theirs = 0;
        // The loop follows ICU's position, which moves forward at each read, so it ends even if
        // our reader stands still.
        while (theirs < length) {
            UChar32 expected = 0;
            U8_NEXT(bytes, theirs, length, expected);
            const std::int32_t got = platform::NextCodePoint(text, ours);
            // ICU reports ill-formed input as a negative value, which is matched to our own
            // constant. The positions must agree as well: a reader that skips too many or too few
            // bytes after an error would misread what follows.
            if ((got != (expected < 0 ? platform::kIllFormed : expected) || ours != static_cast<std::size_t>(theirs)) &&
                ++differences <= 10) {
                ADD_FAILURE() << "text of " << text.size() << " bytes, first " << std::hex
                              << static_cast<unsigned>(bytes[0]) << ": read " << got << " to " << ours;
                break;
            }
        }
    }
    EXPECT_EQ(differences, 0);
}

}  // namespace
}  // namespace vorn::test
