/*
 * Resolves a reference against an absolute address and answers small questions about addresses,
 * with no state kept between calls. ResolveAddress trims both texts, splits each into its parts,
 * picks the target's parts from one or the other, removes dot segments from a path that came from
 * the reference, and encodes the joined result last. The smaller functions take an address as it
 * stands and neither trim nor encode.
 */
#include "window/news/news_address.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace vorn {
namespace {

// An optional without a value means the part is absent, which differs from empty: "/a?" has an
// empty query and keeps its "?" when written out, "/a" has none. An empty scheme marks a relative
// reference.
struct Parts {
    std::string scheme;
    std::optional<std::string> authority, query, fragment;
    std::string path;
};

bool SchemeCharacter(char c, bool first) {
    return std::isalpha(static_cast<unsigned char>(c)) ||
           (!first && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'));
}

Parts Split(std::string_view text) {
    Parts parts;
    std::size_t p = 0;
    while (p < text.size() && SchemeCharacter(text[p], p == 0)) ++p;
    // Only a colon right after the scheme's characters ends a scheme: in "a/b:c" the scan stops at
    // the slash, so the whole text stays a path.
    if (p > 0 && p < text.size() && text[p] == ':') {
        parts.scheme.assign(text.substr(0, p));
        std::transform(parts.scheme.begin(), parts.scheme.end(), parts.scheme.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        text.remove_prefix(p + 1);
    }
    // The fragment goes first, then the query: a "?" after the "#" belongs to the fragment, and a
    // "/" in either must not end the authority below.
    if (const std::size_t hash = text.find('#'); hash != std::string_view::npos) {
        parts.fragment.emplace(text.substr(hash + 1));
        text = text.substr(0, hash);
    }
    if (const std::size_t question = text.find('?'); question != std::string_view::npos) {
        parts.query.emplace(text.substr(question + 1));
        text = text.substr(0, question);
    }
    if (text.substr(0, 2) == "//") {
        const std::size_t end = text.find('/', 2);
        std::string authority(text.substr(2, end == std::string_view::npos ? std::string_view::npos : end - 2));
        // The host is case-blind; what comes before an "@" is not.
        const std::size_t at = authority.rfind('@');
        std::transform(authority.begin() + (at == std::string::npos ? 0 : at + 1), authority.end(),
                       authority.begin() + (at == std::string::npos ? 0 : at + 1),
                       [](unsigned char c) { return std::tolower(c); });
        parts.authority = std::move(authority);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end);
    }
    parts.path.assign(text);
    return parts;
}

// RFC 3986, 5.2.4.
std::string WithoutDotSegments(std::string_view path) {
    std::string out;
    while (!path.empty()) {
        if (path.substr(0, 3) == "../") path.remove_prefix(3);
        else if (path.substr(0, 2) == "./") path.remove_prefix(2);
        else if (path.substr(0, 3) == "/./") path.remove_prefix(2);
        else if (path == "/.") path = "/";
        else if (path.substr(0, 4) == "/../" || path == "/..") {
            // The slash after the dots stays as the start of the next segment, and the last
            // segment written is taken back: "/a/b/../c" has "/a/b" out, falls back to "/a" and
            // ends as "/a/c". With nothing out, ".." has no effect.
            path = path.size() == 3 ? std::string_view("/") : path.substr(3);
            const std::size_t last = out.rfind('/');
            out.erase(last == std::string::npos ? 0 : last);
        } else if (path == "." || path == "..") {
            path = {};
        } else {
            // The search starts at 1 to pass the segment's own leading slash, so each round takes
            // at least one character and the loop ends.
            const std::size_t next = path.find('/', 1);
            out.append(path.substr(0, next));
            path = next == std::string_view::npos ? std::string_view() : path.substr(next);
        }
    }
    return out;
}

// Every byte an address may not hold as it is, percent-encoded; a "%" that
// starts no escape too.
std::string Encoded(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // An escape already there is kept, so encoding twice changes nothing: "%41" stays, while
        // "100%" becomes "100%25".
        const bool escape = c == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                            std::isxdigit(static_cast<unsigned char>(text[i + 2]));
        if (c <= 0x20 || c >= 0x7f || std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) != std::string_view::npos ||
            (c == '%' && !escape)) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string Trimmed(std::string_view text) {
    std::string out;
    const std::size_t first = text.find_first_not_of(" \t\r\n\f");
    if (first == std::string_view::npos) return out;
    const std::size_t last = text.find_last_not_of(" \t\r\n\f");
    // Tabs and line breaks go from the middle too, as in an href broken over lines; an inner space
    // stays and is encoded later.
    for (char c : text.substr(first, last - first + 1))
        if (c != '\t' && c != '\r' && c != '\n') out += c;
    return out;
}

}  // namespace

std::string ResolveAddress(std::string_view baseText, std::string_view referenceText) {
    const Parts base = Split(Trimmed(baseText));
    if (base.scheme.empty()) return {};
    const Parts reference = Split(Trimmed(referenceText));
    Parts target;
    // RFC 3986, 5.2.2.
    if (!reference.scheme.empty()) {
        target = reference;
        target.path = WithoutDotSegments(reference.path);
    } else {
        target.scheme = base.scheme;
        if (reference.authority) {
            target.authority = reference.authority;
            target.path = WithoutDotSegments(reference.path);
            target.query = reference.query;
        } else {
            target.authority = base.authority;
            if (reference.path.empty()) {
                // An empty path means the base document itself: "#top" keeps its path and query,
                // "?p=2" keeps the path only.
                target.path = base.path;
                target.query = reference.query ? reference.query : base.query;
            } else {
                if (reference.path.front() == '/') {
                    target.path = WithoutDotSegments(reference.path);
                } else {
                    // The reference replaces what follows the base's last slash: "/x/y" with
                    // "../z" merges to "/x/../z" and comes out as "/z". A base with a host but no
                    // path counts as "/".
                    const std::size_t slash = base.path.rfind('/');
                    const std::string merged = base.authority && base.path.empty()
                                                   ? "/" + reference.path
                                                   : base.path.substr(0, slash == std::string::npos ? 0 : slash + 1) +
                                                         reference.path;
                    target.path = WithoutDotSegments(merged);
                }
                target.query = reference.query;
            }
        }
        target.fragment = reference.fragment;
    }
    std::string out = target.scheme + ":";
    if (target.authority) out += "//" + *target.authority;
    // An address with a host has a path, if only "/".
    out += target.authority && target.path.empty() ? "/" : target.path;
    if (target.query) out += "?" + *target.query;
    if (target.fragment) out += "#" + *target.fragment;
    return Encoded(out);
}

std::string SchemeOf(std::string_view address) { return Split(address.substr(0, address.find_first_of("/?#"))).scheme; }

bool IsWebScheme(std::string_view address) {
    const std::string scheme = SchemeOf(address);
    return scheme == "http" || scheme == "https";
}

// The result is a view into the caller's text, which must outlive it; without a "#" find gives
// npos and substr keeps the whole.
std::string_view WithoutFragment(std::string_view address) { return address.substr(0, address.find('#')); }

std::string_view FragmentOf(std::string_view address) {
    const std::size_t hash = address.find('#');
    return hash == std::string_view::npos ? std::string_view() : address.substr(hash + 1);
}

}  // namespace vorn
