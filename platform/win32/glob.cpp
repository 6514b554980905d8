// Shell-style patterns as POSIX fnmatch reads them without flags: Windows has
// no such matcher of its own (its wildcards know neither classes nor quoting).
#include "platform/glob.h"

#include <string_view>

namespace platform {
namespace {

// Matches one bracket expression at `p` (just past "[") against `c`; moves `p`
// past "]". False with `p` unchanged when the brackets are not closed, so
// that "[" is then an ordinary character.
bool MatchBracket(std::string_view pattern, std::size_t& p, char c, bool& matched) {
    std::size_t i = p;
    const bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
    if (negated) ++i;
    bool found = false;
    bool first = true;
    for (; i < pattern.size() && (first || pattern[i] != ']'); first = false) {
        char low = pattern[i];
        if (low == '\\' && i + 1 < pattern.size()) low = pattern[++i];
        ++i;
        char high = low;
        if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
            high = pattern[i + 1];
            if (high == '\\' && i + 2 < pattern.size()) high = pattern[++i + 1];
            i += 2;
        }
        const auto u = static_cast<unsigned char>(c);
        if (u >= static_cast<unsigned char>(low) && u <= static_cast<unsigned char>(high)) found = true;
    }
    if (i >= pattern.size()) return false;
    p = i + 1;
    matched = found != negated;
    return true;
}

bool Match(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, t = 0;
    std::size_t starP = std::string_view::npos, starT = 0;  // where to resume after the last "*"
    while (t < text.size()) {
        bool advanced = false;
        if (p < pattern.size()) {
            const char pc = pattern[p];
            if (pc == '*') {
                starP = ++p;
                starT = t;
                continue;
            }
            if (pc == '?') {
                ++p, ++t, advanced = true;
            } else if (pc == '[') {
                std::size_t after = p + 1;
                bool matched = false;
                if (MatchBracket(pattern, after, text[t], matched)) {
                    if (matched) p = after, ++t, advanced = true;
                } else if (text[t] == '[') {
                    ++p, ++t, advanced = true;
                }
            } else {
                char literal = pc;
                std::size_t next = p + 1;
                if (pc == '\\' && p + 1 < pattern.size()) literal = pattern[p + 1], next = p + 2;
                if (literal == text[t]) p = next, ++t, advanced = true;
            }
        }
        if (advanced) continue;
        if (starP == std::string_view::npos) return false;
        p = starP;
        t = ++starT;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace

bool MatchesGlob(const std::string& pattern, const std::string& text) { return Match(pattern, text); }

}  // namespace platform
