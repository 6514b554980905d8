/*
 * Converts text between UTF-16 and the locale's character set through iconv. Both directions ask
 * the locale for its codeset on each call and run the same conversion loop, which puts a
 * replacement in place of input that iconv refuses, so one bad character does not end the
 * conversion.
 */
#include "platform/codepage.h"

#include <cerrno>
#include <iconv.h>
#include <langinfo.h>
#include <memory>
#include <vector>

namespace platform {
namespace {

struct IconvCloser {
    void operator()(void* cd) const { ::iconv_close(static_cast<iconv_t>(cd)); }
};
using IconvHandle = std::unique_ptr<void, IconvCloser>;

std::string LocaleCodeset() {
    const char* cs = ::nl_langinfo(CODESET);
    std::string s = cs ? cs : "";
    // The "C" locale reports ASCII; treat it as UTF-8 so that no text is lost.
    if (s.empty() || s == "ANSI_X3.4-1968" || s == "ASCII") s = "UTF-8";
    return s;
}

// Converts with iconv, replacing each unconvertible input unit.
std::string Convert(const char* to, const char* from, const char* in, std::size_t inLen,
                    std::size_t unitSize, const std::string& replacement) {
    iconv_t raw = ::iconv_open(to, from);
    // iconv_open reports failure as -1, not null, so this check comes before the handle takes
    // ownership; an unknown codeset gives an empty result.
    if (raw == reinterpret_cast<iconv_t>(-1)) return {};
    IconvHandle cd(raw);
    std::string out;
    std::vector<char> buf(4096);
    char* src = const_cast<char*>(in);
    std::size_t left = inLen;
    while (left > 0) {
        char* dst = buf.data();
        std::size_t room = buf.size();
        std::size_t r = ::iconv(raw, &src, &left, &dst, &room);
        out.append(buf.data(), dst - buf.data());
        if (r == static_cast<std::size_t>(-1)) {
            // E2BIG only means that buf is full: its content is already appended and src and left
            // have advanced, so the next round goes on from there.
            if (errno == E2BIG) continue;
            // Invalid or incomplete input: replace one unit and go on.
            out += replacement;
            // The bound keeps left from wrapping below zero when a lone byte of a two-byte unit
            // ends the input.
            std::size_t skip = std::min(unitSize, left);
            src += skip;
            left -= skip;
        }
    }
    return out;
}

}  // namespace

std::string ToSystemCodePage(const std::u16string& text) {
    const std::string cs = LocaleCodeset();
    return Convert(cs.c_str(), "UTF-16LE", reinterpret_cast<const char*>(text.data()),
                   text.size() * 2, 2, "?");
}

std::u16string FromSystemCodePage(const std::string& bytes) {
    const std::string cs = LocaleCodeset();
    // The replacement is U+FFFD as UTF-16LE bytes, FD then FF, which the loop below joins into
    // 0xFFFD.
    std::string utf16 = Convert("UTF-16LE", cs.c_str(), bytes.data(), bytes.size(), 1, "\xfd\xff");
    std::u16string out(utf16.size() / 2, u'\0');
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = char16_t(static_cast<unsigned char>(utf16[2 * i]) | (static_cast<unsigned char>(utf16[2 * i + 1]) << 8));
    return out;
}

bool SystemCodePageIsUtf8() { return LocaleCodeset() == "UTF-8"; }

}  // namespace platform
