#include "manifest/manifest.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <pugixml.hpp>
#include <sstream>

#include "manifest/path_identity.h"
#include "platform/codepage.h"
#include "platform/utf8.h"

namespace vorn {
namespace {

constexpr std::string_view kTimestampElementRejection = "Invalid XML (contains <timestamp />)!";
// The limited conversion cuts a line of this many UTF-8 bytes or more.
constexpr std::size_t kLongestLine = 4094;
// A path as the list writes it (XML escapes included): leaves room in one
// manifest line for every other attribute, the most patch offers among them.
constexpr std::size_t kLongestPublishedPath = 3000;

// The bytes `path` takes in a written attribute value: the writer escapes
// these four characters, "&quot;" the longest.
std::size_t WrittenAttributeLength(std::string_view path) {
    std::size_t length = path.size();
    for (const char c : path) {
        if (c == '&') length += 4;
        else if (c == '<' || c == '>') length += 3;
        else if (c == '"') length += 5;
    }
    return length;
}

// ---------------------------------------------------------------------------
// Entries from attribute values (both readers).

// The unpacked attribute: plain decimal digits; anything else counts as not given (-1).
std::int64_t UnpackedFrom(const char* text) {
    // Null and "" both give -1, which keeps a missing value apart from a real 0.
    if (!text || !*text) return -1;
    std::int64_t value = 0;
    for (; *text; ++text) {
        // The limit is tested before the digit is added: with `value` at most (INT64_MAX - 9) /
        // 10, value * 10 + 9 still fits, so the signed sum cannot overflow. "120" goes 1, 12, 120;
        // "12a" gives -1 although two digits were read.
        if (*text < '0' || *text > '9' || value > (INT64_MAX - 9) / 10) return -1;
        value = value * 10 + (*text - '0');
    }
    return value;
}

// The zstd object's attributes: a size of plain decimal digits, at most the
// largest real size, and a digest of 32 hexadecimal digits. Anything else
// names no zstd object, and the entry comes as bzip2 as it always has.
void ZstdObjectFrom(const char* zsize, const char* zhash, File& entry) {
    const std::int64_t size = UnpackedFrom(zsize);
    const std::optional<Digest> digest = zhash ? DigestFromHex(zhash) : std::nullopt;
    if (size <= 0 || size > LargestRealSize || !digest) return;
    entry.zsize = size;
    entry.zhash = *digest;
}

File EntryFrom(std::string_view elementName, bool hasOnce, const std::string& path, const std::string& hash,
               std::int64_t size, const char* timestamp, const char* unpacked, const char* patches) {
    File entry;
    entry.critical = elementName == "critical";
    entry.once = hasOnce;
    entry.path = Utf8ToWide(path);
    ParseHash(entry, hash.size() > 32 ? hash.substr(0, 32) : hash);  // the first 32 digits count
    entry.size = size;
    if (timestamp) entry.timestamp = DecodeTimestamp(timestamp);
    entry.unpacked = UnpackedFrom(unpacked);
    if (patches) entry.patches = ReadPatchOffers(patches);
    return entry;
}

File SelfEntryFrom(const std::string& path, const std::string& hash, std::int64_t size, const char* unpacked) {
    File self;
    self.path = Utf8ToWide(path);
    // Unlike an entry's hash, this one is passed on uncut, which is why the direct reader wants
    // exactly 32 digits for it.
    ParseHash(self, hash);
    self.size = size;
    self.unpacked = UnpackedFrom(unpacked);
    return self;
}

// ---------------------------------------------------------------------------
// The full reader: decode, normalise the lines, build the document tree.

// The manifest's bytes as UTF-16 text: a byte-order mark chooses the
// encoding, otherwise the system code page.
std::u16string DecodeManifest(std::string_view bytes) {
    // substr stops at the end of the text, so input shorter than the mark compares unequal instead
    // of being read past its end.
    auto startsWith = [&](std::string_view bom) { return bytes.substr(0, bom.size()) == bom; };
    if (startsWith("\xEF\xBB\xBF")) return FromUtf8(bytes.substr(3));
    const bool le = startsWith("\xFF\xFE");
    const bool be = startsWith("\xFE\xFF");
    if (le || be) {
        std::u16string text;
        text.reserve(bytes.size() / 2);
        // Starts after the two-byte mark and takes whole pairs; an odd last byte is dropped. The
        // bytes FF FE 41 00 give a = 0x41 and b = 0, so 0x0041, "A"; after FE FF the same letter
        // is stored as 00 41.
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
            const auto a = static_cast<unsigned char>(bytes[i]);
            const auto b = static_cast<unsigned char>(bytes[i + 1]);
            text.push_back(static_cast<char16_t>(le ? (a | (b << 8)) : ((a << 8) | b)));
        }
        return text;
    }
    return platform::FromSystemCodePage(std::string(bytes));
}

// Each line through the limited conversion, joined with LF.
std::string NormaliseLines(const std::u16string& text) {
    // The last line gets its LF even when the input has none: "a\r\nb" becomes "a\nb\n". Blank
    // lines stay, and empty text gives empty output.
    std::string out;
    out.reserve(text.size() + 16);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of(u"\r\n", start);
        if (end == std::u16string::npos) end = text.size();
        out += WideToUtf8(text.substr(start, end - start));
        out += '\n';
        // Steps over the LF of a CR LF; otherwise the pair would add an empty line of its own.
        if (end < text.size() && text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n') ++end;
        start = end + 1;
    }
    return out;
}

// An attribute's value, or null when the element has none.
const char* OptionalValue(const pugi::xml_node& node, const char* name) {
    const pugi::xml_attribute attribute = node.attribute(name);
    return attribute ? attribute.value() : nullptr;
}

std::optional<std::string> ReadThroughDocumentTree(std::string_view bytes, Manifest& manifest, bool readPublished) {
    const std::string document = NormaliseLines(DecodeManifest(bytes));
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_string(document.c_str());
    if (!parsed) return std::string(parsed.description());
    if (doc.find_node([](const pugi::xml_node& n) { return std::strcmp(n.name(), "timestamp") == 0; }))
        return std::string(kTimestampElementRejection);

    manifest.published = 0.0;
    manifest.expires = 0.0;
    if (readPublished) {
        if (const auto published = doc.document_element().attribute("published"))
            manifest.published = DecodeTimestamp(published.value());
        if (const auto expires = doc.document_element().attribute("expires"))
            manifest.expires = DecodeTimestamp(expires.value());
    }
    pugi::xml_node child = doc.document_element().first_child();
    manifest.self.reset();
    if (child && std::strcmp(child.name(), "self") == 0) {
        manifest.self = SelfEntryFrom(child.attribute("path").value(), child.attribute("hash").value(),
                                      child.attribute("size").as_llong(-1),
                                      child.attribute("unpacked") ? child.attribute("unpacked").value() : nullptr);
        ZstdObjectFrom(OptionalValue(child, "zsize"), OptionalValue(child, "zhash"), *manifest.self);
        child = child.next_sibling();
    }
    manifest.entries.clear();
    for (; child; child = child.next_sibling()) {
        const pugi::xml_attribute timestamp = child.attribute("timestamp");
        manifest.entries.push_back(EntryFrom(child.name(), static_cast<bool>(child.attribute("once")),
                                             child.attribute("path").value(), child.attribute("hash").value(),
                                             child.attribute("size").as_llong(0),
                                             timestamp ? timestamp.value() : nullptr,
                                             child.attribute("unpacked") ? child.attribute("unpacked").value() : nullptr,
                                             child.attribute("patches") ? child.attribute("patches").value() : nullptr));
        ZstdObjectFrom(OptionalValue(child, "zsize"), OptionalValue(child, "zhash"), manifest.entries.back());
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// The direct reader. It takes a strict subset of XML, in which it knows the
// full reader's results exactly: an optional declaration, comments, one root
// element whose children are empty elements (or hold only white space and
// comments) with simply escaped attributes in either quotes, and any line ends.
// For anything else, and for any entry the full reader would refuse, it
// gives up and the full reader decides, so that the outcome never differs.

// The manifest text as the full reader would see it, when that is `bytes`
// itself but for its line ends: valid UTF-8 without NUL, every line short.
// The full reader turns every line end (CR LF, CR or LF) into one LF; the
// direct reader takes CR as white space and a CR LF in a value as one blank.
std::optional<std::string_view> AlreadyNormalText(std::string_view bytes) {
    // Without a mark the bytes can be taken as UTF-8 only where the system code page is UTF-8,
    // since DecodeManifest reads unmarked text through that code page. UTF-16 cannot be viewed in
    // place and goes to the full reader.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        bytes.remove_prefix(3);
    } else if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF" ||
               !platform::SystemCodePageIsUtf8()) {
        return std::nullopt;
    }
    const std::size_t length = bytes.size();
    std::size_t i = 0;
    std::size_t lineStart = 0;
    while (i < length) {
        const auto b = static_cast<std::uint8_t>(bytes[i]);
        if (b < 0x80) {
            if (b == 0) return std::nullopt;
            if (b == '\n' || b == '\r') {
                // The limited conversion would cut such a line, and the view would no longer match
                // the text that the full reader parses.
                if (i - lineStart > kLongestLine) return std::nullopt;
                if (b == '\r' && i + 1 < length && bytes[i + 1] == '\n') ++i;
                lineStart = i + 1;
            }
            ++i;
            continue;
        }
        // The call moves `i` past the whole sequence, hence no increment here; a negative result
        // marks invalid UTF-8.
        if (platform::NextCodePoint(bytes, i) < 0) return std::nullopt;
    }
    // The last line may have no line end and so never meets the check inside the loop.
    if (length - lineStart > kLongestLine) return std::nullopt;
    return bytes;
}

class DirectReader {
public:
    DirectReader(std::string_view text, bool readPublished) : text_(text), readPublished_(readPublished) {}

    // False when the text is outside the subset; `manifest` is then undefined.
    bool Read(Manifest& manifest) {
        manifest.self.reset();
        manifest.entries.clear();
        manifest.published = 0.0;
        manifest.expires = 0.0;
        manifest.entries.reserve(MostEntries());
        // The declaration is recognised only at the very start of the text, and what it says, an
        // encoding name included, is skipped unread.
        if (Ahead("<?xml") && !SkipPast("?>")) return false;
        if (!SkipSpaceAndComments()) return false;
        std::string_view rootName;
        bool rootEmpty = false;
        if (!Tag(rootName, rootEmpty, readPublished_)) return false;
        if (readPublished_) {
            // The root's attributes have to be used before the first child is read, because the
            // next Tag call overwrites them.
            const std::string* published = Find("published");
            if (published && !ValidTimestamp(published)) return false;
            manifest.published = published ? DecodeTimestamp(*published) : 0.0;
            const std::string* expires = Find("expires");
            if (expires && !ValidTimestamp(expires)) return false;
            manifest.expires = expires ? DecodeTimestamp(*expires) : 0.0;
        }
        if (!rootEmpty) {
            bool first = true;
            for (;;) {
                if (!SkipSpaceAndComments()) return false;
                if (Ahead("</")) break;
                std::string_view name;
                bool empty = false;
                // Text or CDATA between the children does not parse as a tag, so it ends the
                // direct read here.
                if (!Tag(name, empty, true)) return false;
                // <a .../> or, as some tools write it, <a ...></a>.
                if (!empty && !(SkipSpaceAndComments() && EndTag(name))) return false;
                // Neither the comments nor the end tag disturb the attributes that Tag kept, so
                // they are still this element's own.
                if (!TakeChild(name, first, manifest)) return false;
                first = false;
            }
            if (!EndTag(rootName)) return false;
        }
        if (!SkipSpaceAndComments()) return false;
        // Anything but white space and comments after the root, such as a second element, leaves
        // the text to the full reader.
        return pos_ == text_.size();
    }

private:
    // The shortest element the reader takes as an entry: <a hash="32 digits"/>.
    static constexpr std::size_t kShortestEntry = 44;
    // Beyond this the vector grows as it fills; a reservation only spares
    // the copies of a few doublings.
    static constexpr std::size_t kMostReservedEntries = (std::size_t{8} << 20) / sizeof(File);

    // An upper bound for the entries, to reserve for: every element starts
    // with "<" and takes some bytes. A list of comments full of "<" gets no
    // more than what its length could hold, and no list more than the cap.
    std::size_t MostEntries() const {
        // For example, 4,400 bytes with 500 "<" could hold at most 4,400 / 44 = 100 entries, so
        // room for 100 is reserved, not for 500.
        const auto elements = static_cast<std::size_t>(std::count(text_.begin(), text_.end(), '<'));
        return std::min({elements, text_.size() / kShortestEntry, kMostReservedEntries});
    }

    struct Attribute {
        std::string_view name;
        std::string value;
    };

    bool Ahead(std::string_view s) const { return text_.substr(pos_, s.size()) == s; }
    bool Take(char c) {
        if (pos_ >= text_.size() || text_[pos_] != c) return false;
        ++pos_;
        return true;
    }
    // CR is in the list because `text_` still has its original line ends.
    static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    // ASCII only: a name with a colon or an accented letter stops the direct reader, though XML
    // allows it.
    static bool IsNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
    static bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

    void SkipSpace() {
        while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
    }
    bool SkipPast(std::string_view end) {
        const std::size_t found = text_.find(end, pos_);
        if (found == std::string_view::npos) return false;
        pos_ = found + end.size();
        return true;
    }
    bool SkipSpaceAndComments() {
        for (;;) {
            SkipSpace();
            if (!Ahead("<!--")) return true;
            // The opening is passed first, so that its own dashes cannot serve as the end: "<!-->"
            // is an unfinished comment here.
            pos_ += 4;
            if (!SkipPast("-->")) return false;
        }
    }
    // "</name>", with optional white space before the ">".
    bool EndTag(std::string_view name) {
        if (!Ahead("</")) return false;
        pos_ += 2;
        std::string_view closing;
        if (!Name(closing) || closing != name) return false;
        SkipSpace();
        return Take('>');
    }
    bool Name(std::string_view& name) {
        const std::size_t start = pos_;
        if (pos_ >= text_.size() || !IsNameStart(text_[pos_])) return false;
        while (pos_ < text_.size() && IsNameChar(text_[pos_])) ++pos_;
        name = text_.substr(start, pos_ - start);
        return true;
    }

    // An attribute value between its quotes, with the five named escapes
    // decoded and white space turned into blanks.
    bool Value(std::string& value) {
        if (pos_ >= text_.size() || (text_[pos_] != '"' && text_[pos_] != '\'')) return false;
        const char quote = text_[pos_++];
        value.clear();
        for (;;) {
            if (pos_ >= text_.size()) return false;
            const char c = text_[pos_];
            if (c == quote) break;
            if (c == '<') return false;
            if (c == '&') {
                static constexpr std::pair<std::string_view, char> kEscapes[] = {
                    {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
                bool known = false;
                for (const auto& [escape, ch] : kEscapes) {
                    if (Ahead(escape)) {
                        // The decoded character goes straight to the output and is not looked at
                        // again, so "&amp;lt;" gives "&lt;" and not "<".
                        value += ch;
                        pos_ += escape.size();
                        known = true;
                        break;
                    }
                }
                // Any other escape, a numeric one such as "&#38;" included, sends the whole
                // manifest to the full reader.
                if (!known) return false;
                continue;
            }
            // A line end is one LF to the full reader, whichever form it takes.
            if (c == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
            // `c` still holds the CR after the step over its LF, so "a\r\nb" becomes "a b" with a
            // single blank.
            value += IsSpace(c) ? ' ' : c;
            ++pos_;
        }
        ++pos_;
        // The next attribute, if any, is set apart by white space.
        return pos_ < text_.size() && (IsSpace(text_[pos_]) || text_[pos_] == '/' || text_[pos_] == '>');
    }

    // A start tag: its name, whether it is empty ("/>"), and when
    // `keepAttributes` its attributes (the first of a repeated name counts).
    bool Tag(std::string_view& name, bool& empty, bool keepAttributes) {
        if (!Take('<') || !Name(name)) return false;
        if (name == "timestamp") return false;  // rejected by the full reader
        attributeCount_ = 0;
        for (;;) {
            // Noted before the white space is skipped, because afterwards nothing tells whether
            // the attribute was set apart from what precedes it.
            const bool spaced = pos_ < text_.size() && IsSpace(text_[pos_]);
            SkipSpace();
            if (Ahead("/>")) {
                pos_ += 2;
                empty = true;
                return true;
            }
            if (Take('>')) {
                empty = false;
                return true;
            }
            std::string_view attributeName;
            if (!spaced || !Name(attributeName)) return false;
            SkipSpace();
            if (!Take('=')) return false;
            SkipSpace();
            // The value is parsed even when it will not be kept, so that a malformed attribute
            // still ends the direct read.
            if (!Value(scratch_)) return false;
            if (!keepAttributes || Find(attributeName)) continue;
            // The vector never shrinks: `attributeCount_` says how many slots belong to the
            // current tag. The swap below gives the slot's old buffer to `scratch_`, so later
            // values can reuse the memory.
            if (attributeCount_ == attributes_.size()) attributes_.emplace_back();
            attributes_[attributeCount_].name = attributeName;
            attributes_[attributeCount_].value.swap(scratch_);
            ++attributeCount_;
        }
    }

    // Slots past `attributeCount_` hold leftovers of earlier tags and must not be searched. The
    // returned pointer holds good only until the next Tag call, which may overwrite the value or
    // move the vector.
    const std::string* Find(std::string_view attributeName) const {
        for (std::size_t i = 0; i < attributeCount_; ++i)
            if (attributes_[i].name == attributeName) return &attributes_[i].value;
        return nullptr;
    }

    // pugixml's integer rules for the common form: plain decimal digits.
    static std::optional<std::int64_t> PlainInteger(const std::string* text, std::int64_t absent) {
        if (!text) return absent;
        // Eighteen digits stay below 10^18, well inside 64 signed bits, so the loop needs no
        // overflow test. Null gives `absent`, but an empty, signed or longer number gives no
        // value, and the caller then leaves the manifest to the full reader.
        if (text->empty() || text->size() > 18) return std::nullopt;
        std::int64_t value = 0;
        for (char c : *text) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
        }
        return value;
    }

    static bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
    // `exact` is for "self", whose hash is not cut; an entry may carry more than 32 characters, of
    // which only the first 32 are checked and used. Null counts as empty and fails, so callers may
    // dereference the hash once this has passed.
    static bool ValidHash(const std::string* text, bool exact) {
        static const std::string kEmpty;
        if (!text) text = &kEmpty;
        if (text->size() < 32 || (exact && text->size() != 32)) return false;
        return std::all_of(text->begin(), text->begin() + 32, IsHex);
    }
    static bool ValidTimestamp(const std::string* text) {
        // The same conditions that DecodeTimestamp throws on, tested beforehand: 1 to 16 hex
        // digits. A missing attribute passes.
        return !text || (!text->empty() && text->size() <= 16 && std::all_of(text->begin(), text->end(), IsHex));
    }

    bool TakeChild(std::string_view name, bool first, Manifest& manifest) const {
        const std::string* path = Find("path");
        const std::string* hash = Find("hash");
        static const std::string kEmpty;
        if (first && name == "self") {
            const auto size = PlainInteger(Find("size"), -1);
            if (!size || !ValidHash(hash, true)) return false;
            const std::string* unpacked = Find("unpacked");
            manifest.self = SelfEntryFrom(path ? *path : kEmpty, *hash, *size, unpacked ? unpacked->c_str() : nullptr);
            ZstdObjectFrom(Value("zsize"), Value("zhash"), *manifest.self);
            return true;
        }
        const std::string* timestamp = Find("timestamp");
        const auto size = PlainInteger(Find("size"), 0);
        if (!size || !ValidHash(hash, false) || !ValidTimestamp(timestamp)) return false;
        const std::string* unpacked = Find("unpacked");
        const std::string* patches = Find("patches");
        manifest.entries.push_back(EntryFrom(name, Find("once") != nullptr, path ? *path : kEmpty, *hash, *size,
                                             timestamp ? timestamp->c_str() : nullptr,
                                             unpacked ? unpacked->c_str() : nullptr,
                                             patches ? patches->c_str() : nullptr));
        ZstdObjectFrom(Value("zsize"), Value("zhash"), manifest.entries.back());
        return true;
    }

    const char* Value(std::string_view attributeName) const {
        const std::string* value = Find(attributeName);
        return value ? value->c_str() : nullptr;
    }

    std::string_view text_;
    bool readPublished_;
    std::size_t pos_ = 0;
    std::vector<Attribute> attributes_;  // reused from element to element
    std::size_t attributeCount_ = 0;
    std::string scratch_;
};

// ---------------------------------------------------------------------------
// Path order.

// The identities of many paths in one block of bytes.
class IdentityKeys {
public:
    IdentityKeys(std::size_t count, const std::function<std::u16string_view(std::size_t)>& path) {
        starts_.reserve(count + 1);
        // Each start is the length of the block before its identity is appended, and one more
        // start closes the last. Identities of 3 and 5 bytes give the starts 0, 3, 8, so Key(1) is
        // the 5 bytes from 3 on.
        for (std::size_t i = 0; i < count; ++i) {
            starts_.push_back(bytes_.size());
            AppendPathIdentity(path(i), bytes_);
        }
        starts_.push_back(bytes_.size());
    }

    // The result points into `bytes_` and is valid only as long as this object. `i` must be below
    // the count given to the constructor, as the next start is read too.
    std::string_view Key(std::size_t i) const {
        return std::string_view(bytes_).substr(starts_[i], starts_[i + 1] - starts_[i]);
    }

private:
    std::string bytes_;
    std::vector<std::size_t> starts_;
};

}  // namespace

// ---------------------------------------------------------------------------

std::optional<std::string> ReadManifest(std::string_view bytes, Manifest& manifest, bool readPublished) {
    // False means only that the text lies outside the direct reader's subset, not that the
    // manifest is bad. The reset drops the entries taken before it gave up. A refusal by the full
    // reader comes back as text, while a bad timestamp leaves as EngineError, so callers have to
    // expect both.
    if (manifest_readers::ReadDirectly(bytes, manifest, readPublished)) return std::nullopt;
    manifest = Manifest{};
    return ReadThroughDocumentTree(bytes, manifest, readPublished);
}

namespace manifest_readers {

bool ReadDirectly(std::string_view bytes, Manifest& manifest, bool readPublished) {
    const auto text = AlreadyNormalText(bytes);
    if (!text) return false;
    try {
        return DirectReader(*text, readPublished).Read(manifest);
    } catch (const EngineError&) {
        return false;  // left to the full reader, which tells which error comes first
    }
}

std::optional<std::string> ReadThroughTree(std::string_view bytes, Manifest& manifest, bool readPublished) {
    return ReadThroughDocumentTree(bytes, manifest, readPublished);
}

}  // namespace manifest_readers

namespace {

// The zstd object beside the bzip2 one, where there is one.
void AppendZstdObject(pugi::xml_node& node, const File& entry) {
    if (entry.zsize <= 0) return;
    node.append_attribute("zsize") = static_cast<long long>(entry.zsize);
    node.append_attribute("zhash") = ToHex(entry.zhash).c_str();
}

}  // namespace

std::string WriteManifest(const Manifest& manifest) {
    pugi::xml_document doc;
    auto declaration = doc.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    auto root = doc.append_child("files");
    if (manifest.published > 0.0) root.append_attribute("published") = EncodeTimestamp(manifest.published).c_str();
    if (manifest.expires > 0.0) root.append_attribute("expires") = EncodeTimestamp(manifest.expires).c_str();
    if (manifest.self) {
        auto self = root.append_child("self");
        self.append_attribute("path") = ToUtf8(manifest.self->path).c_str();
        self.append_attribute("hash") = ToHex(manifest.self->hash).c_str();
        self.append_attribute("size") = static_cast<long long>(manifest.self->size);
        if (manifest.self->unpacked >= 0)
            self.append_attribute("unpacked") = static_cast<long long>(manifest.self->unpacked);
        AppendZstdObject(self, *manifest.self);
    }
    for (const auto& entry : manifest.entries) {
        auto node = root.append_child(entry.critical ? "critical" : "normal");
        node.append_attribute("path") = ToUtf8(entry.path).c_str();
        node.append_attribute("hash") = ToHex(entry.hash).c_str();
        node.append_attribute("size") = static_cast<long long>(entry.size);
        if (entry.unpacked >= 0) node.append_attribute("unpacked") = static_cast<long long>(entry.unpacked);
        node.append_attribute("timestamp") = EncodeTimestamp(entry.timestamp).c_str();
        if (entry.once) node.append_attribute("once") = "once";
        if (!entry.patches.empty()) node.append_attribute("patches") = WritePatchOffers(entry.patches).c_str();
        AppendZstdObject(node, entry);
    }
    std::ostringstream text;
    doc.save(text, "  ", pugi::format_default, pugi::encoding_utf8);
    return text.str();
}

std::vector<PatchOffer> ReadPatchOffers(std::string_view text) {
    std::vector<PatchOffer> offers;
    auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    std::size_t pos = 0;
    for (;;) {
        while (pos < text.size() && text[pos] == ' ') ++pos;
        if (pos == text.size()) return offers;
        const std::size_t end = std::min(text.find(' ', pos), text.size());
        const std::string_view item = text.substr(pos, end - pos);
        pos = end;
        // BASEHASH:SIZE, the size plain decimal digits, at least 1.
        if (offers.size() == MostPatchOffers || item.size() < 34 || item.size() > 33 + 16 || item[32] != ':' ||
            !std::all_of(item.begin(), item.begin() + 32, isHex))
            return {};
        PatchOffer offer;
        for (std::size_t i = 0; i < 16; ++i) {
            const auto nibble = [&](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
            offer.base[i] = static_cast<std::uint8_t>(nibble(item[2 * i]) << 4 | nibble(item[2 * i + 1]));
        }
        for (const char c : item.substr(33)) {
            if (c < '0' || c > '9') return {};
            offer.size = offer.size * 10 + (c - '0');
        }
        if (offer.size <= 0 || offer.size > LargestRealSize) return {};
        offers.push_back(offer);
    }
}

std::string WritePatchOffers(const std::vector<PatchOffer>& offers) {
    std::string text;
    for (const PatchOffer& offer : offers) {
        if (!text.empty()) text += ' ';
        text += ToHex(offer.base) + ':' + std::to_string(offer.size);
    }
    return text;
}

// Writes the bit pattern of the double in hex, without leading zeros: 1.0 becomes
// "3ff0000000000000" and 0.0 becomes "0". Nothing is rounded, so DecodeTimestamp gets the same
// bits back. Sixteen digits and the closing NUL fill the 17 characters exactly.
std::string EncodeTimestamp(double value) {
    char text[17];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(value)));
    return text;
}

// Each digit shifts the earlier ones up by four bits, so a short text fills the low end: "0" gives
// 0.0 and "3ff0000000000000" gives 1.0. A seventeenth digit would push the first out of the 64
// bits, hence the length limit. Anything refused throws EngineError.
double DecodeTimestamp(std::string_view text) {
    auto invalid = [&] { return EngineError("'0x" + std::string(text) + "' is not a valid integer value"); };
    if (text.empty() || text.size() > 16) throw invalid();
    std::uint64_t bits = 0;
    for (const char c : text) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else throw invalid();
        bits = (bits << 4) | static_cast<std::uint64_t>(v);
    }
    return std::bit_cast<double>(bits);
}

namespace {

// Whether `name` has the form Windows gives the short (8.3) second name of a
// longer one: up to 8 characters with a "~" among them, at most 3 after a dot.
bool CouldBeShortName(std::string_view name) {
    const std::size_t dot = name.find('.');
    const std::string_view stem = name.substr(0, dot);
    const std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    if (stem.empty() || stem.size() > 8 || extension.size() > 3 || extension.find('.') != std::string_view::npos)
        return false;
    if (stem.find('~') == std::string_view::npos) return false;
    for (const char c : name)
        if (c == ' ' || static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

std::string UnsafeManifestPathReason(std::string_view utf8Path) {
    if (utf8Path.empty()) return "empty path";
    if (utf8Path.find('\0') != std::string_view::npos) return "path contains a NUL character";
    auto isSeparator = [](char c) { return c == '/' || c == '\\'; };
    if (isSeparator(utf8Path.front())) return "absolute path";
    const auto first = static_cast<unsigned char>(utf8Path[0]);
    const bool letter = (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z');
    if (utf8Path.size() >= 2 && utf8Path[1] == ':' && letter) return "path with a drive letter";
    std::size_t start = 0;
    while (start <= utf8Path.size()) {
        std::size_t end = start;
        while (end < utf8Path.size() && !isSeparator(utf8Path[end])) ++end;
        const std::string_view part = utf8Path.substr(start, end - start);
        if (part == "..") return "path leaves the game folder (\"..\")";
        if (CouldBeShortName(part))
            return "\"" + std::string(part) + "\" could be the short (8.3) name that Windows gives another file";
        start = end + 1;
    }
    return {};
}

std::string UnpublishablePathReason(std::string_view slashPath) {
    for (std::size_t i = 0; i < slashPath.size();)
        if (platform::NextCodePoint(slashPath, i) < 0) return "its name is not UTF-8";
    if (WrittenAttributeLength(slashPath) > kLongestPublishedPath)
        return "its path is longer than " + std::to_string(kLongestPublishedPath) +
               " bytes as the update list writes it (\"&\", \"<\", \">\" and '\"' take several)";
    for (const unsigned char c : slashPath) {
        if (c < 0x20 || c == 0x7f) return "its name holds a control character";
        if (c == '\\') return "its name holds a backslash";
        if (c == '*') return "its name holds a \"*\"";
    }
    if (std::string reason = UnsafeManifestPathReason(ToManifestPath(slashPath)); !reason.empty())
        return "the launcher refuses it (" + reason + ")";
    return {};
}

std::string ToManifestPath(std::string_view slashPath) {
    std::string path(slashPath);
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::string ToSlashPath(std::string_view manifestPath) {
    std::string path(manifestPath);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Builds both identities anew on each call; for whole lists OrderPaths builds each identity once,
// before it sorts.
bool PathLess(std::u16string_view a, std::u16string_view b) { return PathIdentity(a) < PathIdentity(b); }

bool SamePath(std::u16string_view a, std::u16string_view b) { return PathIdentity(a) == PathIdentity(b); }

// Sorts indexes and leaves the paths where they are; they are held in 32 bits, which limits
// `count`. If paths 0 and 2 count as the same and path 1 sorts after them, `order` is 0, 2, 1 and
// only the second element of `sameAsPrevious` is set.
PathOrder OrderPaths(std::size_t count, const std::function<std::u16string_view(std::size_t)>& path) {
    const IdentityKeys keys(count, path);
    PathOrder result;
    result.order.resize(count);
    for (std::size_t i = 0; i < count; ++i) result.order[i] = static_cast<std::uint32_t>(i);
    // Stable, so that of two paths that count as the same the earlier comes first.
    std::stable_sort(result.order.begin(), result.order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return keys.Key(a) < keys.Key(b); });
    // The first element has no predecessor and keeps the zero that resize gives it; the loop
    // starts at 1.
    result.sameAsPrevious.resize(count);
    for (std::size_t k = 1; k < count; ++k)
        result.sameAsPrevious[k] = keys.Key(result.order[k]) == keys.Key(result.order[k - 1]);
    return result;
}

// Equal paths are neighbours after sorting, so one pass over the flags finds a pair. The result
// holds indexes into `paths`, the smaller first, and is the first pair in sorted order, not
// necessarily the first in the list.
std::optional<std::pair<std::size_t, std::size_t>> FindSamePaths(const std::vector<std::u16string>& paths) {
    const PathOrder sorted = OrderPaths(paths.size(), [&](std::size_t i) { return std::u16string_view(paths[i]); });
    for (std::size_t k = 1; k < paths.size(); ++k)
        if (sorted.sameAsPrevious[k]) return std::pair<std::size_t, std::size_t>(sorted.order[k - 1], sorted.order[k]);
    return std::nullopt;
}

}  // namespace vorn
