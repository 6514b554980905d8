// files.xml: decoding, parsing into the self entry and the entry set, and the
// two orderings of entries.
#include <cstring>
#include <memory>
#include <pugixml.hpp>
#include <unicode/coll.h>
#include <unicode/locid.h>

#include "Units/DownloaderThread.h"
#include "platform/codepage.h"
#include "platform/dialogs.h"

namespace vorn {
namespace {

// One collator per thread: ICU collators are not meant to be shared between
// threads that compare at the same time.
const icu::Collator& PathCollator() {
    thread_local std::unique_ptr<icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        // The "C"/POSIX locale maps to en_US_POSIX, whose collation orders
        // letters by their code (case counts); the root collation does not.
        icu::Locale locale = icu::Locale::getDefault();
        if (std::strcmp(locale.getName(), "en_US_POSIX") == 0) locale = icu::Locale::getRoot();
        std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status) || !c) {
            status = U_ZERO_ERROR;
            c.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        }
        if (U_FAILURE(status) || !c) throw VORN_INTERNAL_ERROR("Collator::createInstance");
        c->setStrength(icu::Collator::SECONDARY);  // letter case does not count
        return c;
    }();
    return *collator;
}

// The manifest's bytes as UTF-16 text: a byte-order mark chooses the
// encoding, otherwise the system code page.
std::u16string DecodeManifest(std::string_view bytes) {
    auto startsWith = [&](std::string_view bom) { return bytes.substr(0, bom.size()) == bom; };
    if (startsWith("\xEF\xBB\xBF")) return FromUtf8(bytes.substr(3));
    const bool le = startsWith("\xFF\xFE");
    const bool be = startsWith("\xFE\xFF");
    if (le || be) {
        std::u16string text;
        text.reserve(bytes.size() / 2);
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
    std::string out;
    out.reserve(text.size() + 16);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of(u"\r\n", start);
        if (end == std::u16string::npos) end = text.size();
        out += WideToUtf8(text.substr(start, end - start));
        out += '\n';
        if (end < text.size() && text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n') ++end;
        start = end + 1;
    }
    return out;
}

// The timestamp attribute: hexadecimal digits of the double's bit pattern.
double ParseTimestamp(const char* text) {
    const std::size_t length = std::strlen(text);
    auto invalid = [&] { return EngineError("'0x" + std::string(text) + "' is not a valid integer value"); };
    if (length == 0 || length > 16) throw invalid();
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[i];
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else throw invalid();
        bits = (bits << 4) | static_cast<std::uint64_t>(v);
    }
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

File ReadEntry(const pugi::xml_node& node) {
    File entry;
    entry.critical = std::strcmp(node.name(), "critical") == 0;
    entry.once = static_cast<bool>(node.attribute("once"));
    entry.path = Utf8ToWide(node.attribute("path").value());
    const std::string hash = node.attribute("hash").value();
    ParseHash(entry, hash.size() > 32 ? hash.substr(0, 32) : hash);
    entry.size = node.attribute("size").as_llong(0);
    if (auto ts = node.attribute("timestamp")) entry.timestamp = ParseTimestamp(ts.value());
    return entry;
}

}  // namespace

bool CompareFilePath(const File& a, const File& b) {
    UErrorCode status = U_ZERO_ERROR;
    const auto r = PathCollator().compare(a.path.data(), static_cast<int32_t>(a.path.size()), b.path.data(),
                                          static_cast<int32_t>(b.path.size()), status);
    return r == UCOL_LESS;
}

bool CompareTimestamp(const File& a, const File& b) { return a.timestamp < b.timestamp; }

bool ParseManifest(std::string_view manifestData, EntrySet& entries, File& selfEntry, double* listPublished) {
    const std::string document = NormaliseLines(DecodeManifest(manifestData));
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_string(document.c_str());
    if (!parsed) {
        platform::dialogs().MessageBox(parsed.description(), "Error in XML file!", platform::Icon::Error);
        return false;
    }
    if (doc.find_node([](const pugi::xml_node& n) { return std::strcmp(n.name(), "timestamp") == 0; })) {
        platform::dialogs().MessageBox("Invalid XML (contains <timestamp />)!", "Error in XML file!",
                                       platform::Icon::Error);
        return false;
    }

    if (listPublished) {
        const auto published = doc.document_element().attribute("published");
        *listPublished = published ? ParseTimestamp(published.value()) : 0.0;
    }
    pugi::xml_node child = doc.document_element().first_child();
    selfEntry = File{};
    if (child && std::strcmp(child.name(), "self") == 0) {
        selfEntry.path = Utf8ToWide(child.attribute("path").value());
        ParseHash(selfEntry, child.attribute("hash").value());
        selfEntry.size = child.attribute("size").as_llong(-1);
        child = child.next_sibling();
    }
    entries.clear();
    for (; child; child = child.next_sibling()) entries.insert(ReadEntry(child));  // the first of equal paths wins
    return true;
}

}  // namespace vorn
