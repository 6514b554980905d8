#include "window/news/page_fetch.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <set>
#include <vector>

#include "window/news/news_address.h"
#include "window/news/news_container.h"
#include "window/news/parsed_tree.h"
#include "window/news/selector_cost.h"

namespace vorn {
namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Elements with no content, and those a following sibling closes on its own:
// neither makes the page deeper.
bool OpensNoLevel(const std::string& tag) {
    static const std::set<std::string> names = {
        "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source", "track",
        "wbr", "p", "li", "dt", "dd", "option", "optgroup", "tr", "td", "th", "thead", "tbody", "tfoot", "rt", "rp",
        "html", "head", "body", "colgroup", "caption"};
    return names.count(tag) > 0;
}

// Where the closing tag of `name` starts, from `from` on (the end when there is none).
std::size_t ClosingTag(std::string_view html, std::size_t from, const std::string& name) {
    for (std::size_t at = html.find("</", from); at != std::string_view::npos; at = html.find("</", at + 2)) {
        const std::string_view candidate = html.substr(at + 2, name.size());
        if (candidate.size() == name.size() &&
            std::equal(candidate.begin(), candidate.end(), name.begin(),
                       [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }))
            return at;
    }
    return html.size();
}

// The grid a table lays out: rows times the widest row, column spans included.
class TableGrid {
public:
    void Row() {
        ++row_;
        width_ = 0;
    }
    void Cell(long long columns) {
        if (row_ == 0) row_ = 1;  // cells before any <tr> make a row
        width_ = std::min(width_ + columns, kMost);
        widest_ = std::max(widest_, width_);
    }
    long long Cells() const { return std::min(row_, kMost) * widest_; }

private:
    static constexpr long long kMost = 1LL << 30;  // far beyond any bound, far from overflow
    long long row_ = 0, width_ = 0, widest_ = 0;
};

// The value of attribute `name` in a tag's attribute text ("" when absent).
std::string AttributeValue(std::string_view attributes, std::string_view name) {
    const std::string lower = Lower(attributes);
    for (std::size_t at = lower.find(name); at != std::string::npos; at = lower.find(name, at + 1)) {
        if (at > 0 && !std::isspace(static_cast<unsigned char>(lower[at - 1])) && lower[at - 1] != '/') continue;
        std::size_t p = at + name.size();
        while (p < lower.size() && std::isspace(static_cast<unsigned char>(lower[p]))) ++p;
        if (p >= lower.size() || lower[p] != '=') continue;
        ++p;
        while (p < lower.size() && std::isspace(static_cast<unsigned char>(lower[p]))) ++p;
        if (p < lower.size() && (lower[p] == '"' || lower[p] == '\'')) {
            const std::size_t end = lower.find(lower[p], p + 1);
            return std::string(attributes.substr(p + 1, (end == std::string::npos ? lower.size() : end) - p - 1));
        }
        std::size_t end = p;
        while (end < lower.size() && !std::isspace(static_cast<unsigned char>(lower[end])) && lower[end] != '/') ++end;
        return std::string(attributes.substr(p, end - p));
    }
    return {};
}

// A cell's colspan (or the like), as the layout reads it: 1 when absent or
// not a number. (The layout takes it as it is, however large.)
long long Span(std::string_view attributes, const std::string& name) {
    constexpr long long most = 1LL << 30;
    const std::string value = AttributeValue(attributes, name);
    long long span = 0;
    bool digits = false;
    for (std::size_t p = value.find_first_not_of(" \t\r\n");
         p < value.size() && std::isdigit(static_cast<unsigned char>(value[p])); ++p) {
        span = std::min(most, span * 10 + (value[p] - '0'));
        digits = true;
    }
    return digits && span > 0 ? span : 1;
}

std::vector<std::string> ClassNames(const std::string& value) {
    std::vector<std::string> names;
    std::size_t p = 0;
    while (p < value.size()) {
        while (p < value.size() && std::isspace(static_cast<unsigned char>(value[p]))) ++p;
        std::size_t end = p;
        while (end < value.size() && !std::isspace(static_cast<unsigned char>(value[end]))) ++end;
        if (end > p) names.push_back(value.substr(p, end - p));
        p = end;
    }
    return names;
}

// How many rules a style sheet holds, about: each has a block.
long long StyleRules(std::string_view css) { return std::count(css.begin(), css.end(), '{'); }

bool HtmlLike(const BoundedGetResult& page) {
    const std::string type = Lower(page.contentType.substr(0, page.contentType.find(';')));
    if (type.find("html") != std::string::npos) return true;  // text/html, application/xhtml+xml
    if (!type.empty() && type != "text/plain" && type != "application/octet-stream") return false;
    // No (useful) type given: the bytes themselves must look like markup.
    const auto first = page.body.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
    return first != std::string::npos && page.body[first] == '<';
}

// The charset that `text` names ("charset=utf-8", charset="windows-1250"), "" when none.
std::string CharsetNamed(std::string_view text) {
    const std::string lower = Lower(text);
    for (std::size_t at = lower.find("charset"); at != std::string::npos; at = lower.find("charset", at + 1)) {
        std::size_t p = at + 7;
        while (p < lower.size() && std::isspace(static_cast<unsigned char>(lower[p]))) ++p;
        if (p >= lower.size() || lower[p] != '=') continue;
        ++p;
        while (p < lower.size() && (std::isspace(static_cast<unsigned char>(lower[p])) || lower[p] == '"' || lower[p] == '\''))
            ++p;
        std::size_t end = p;
        while (end < lower.size() && (std::isalnum(static_cast<unsigned char>(lower[end])) ||
                                      std::string_view("_.:-").find(lower[end]) != std::string_view::npos))
            ++end;
        if (end > p) return lower.substr(p, end - p);
    }
    return {};
}

// The page's text as UTF-8: the charset of its Content-Type, else of its
// <meta>, else UTF-8.
std::string AsUtf8(const std::string& body, const std::string& contentType, const NewsDecoders& decoders) {
    std::string charset = CharsetNamed(contentType);
    if (charset.empty()) charset = CharsetNamed(std::string_view(body).substr(0, 2048));
    if (charset.empty() || charset == "utf-8" || charset == "utf8") return body;
    std::string text;
    return decoders.ToUtf8(body, charset, text) ? text : body;
}

class SubResources {
public:
    SubResources(const DocumentFetch& fetch, const NewsDecoders& decoders, const std::atomic<bool>& cancel,
                 const PageFetchLimits& limits)
        : fetch_(fetch),
          decoders_(decoders),
          cancel_(cancel),
          limits_(limits),
          deadline_(std::chrono::steady_clock::now() + std::chrono::seconds(limits.timeoutSeconds)) {}

    // The sheet with what parsing it costs, fetched once; its text is empty
    // when it cannot be had.
    const StyleSheetText* StyleSheet(const std::string& address, FetchedPage& page) {
        const auto [found, fresh] = page.styleSheets.try_emplace(address);
        StyleSheetText& sheet = found->second;
        if (!fresh) return &sheet;
        BoundedGetResult result = Get(address);
        if (!result.ok) return &sheet;
        sheet.rules = StyleRules(result.body);
        sheet.tries = SelectorMatchTries(*outline_, result.body, limits_.selectorTries);
        sheet.text = std::move(result.body);
        return &sheet;
    }

    void TakeOutline(const std::vector<PageElement>& outline) { outline_ = &outline; }

    std::chrono::steady_clock::duration TimeFetching() const { return timeFetching_; }

    void Picture(const std::string& address, FetchedPage& page) {
        if (page.pictures.count(address)) return;
        auto& picture = page.pictures[address];  // missing (null) unless it decodes within bounds
        const BoundedGetResult result = Get(address);
        if (!result.ok) return;
        int width = 0, height = 0;
        decoders_.PictureSize(result.body, width, height);  // from the header, before any pixel is unpacked
        const long long pixels = static_cast<long long>(width) * height;
        if (width <= 0 || height <= 0 || pixels > limits_.picturePixels || pixels + pixelsSoFar_ > limits_.allPicturePixels)
            return;
        auto decoded = decoders_.DecodePicture(result.body);
        if (!decoded || decoded->Width() != width || decoded->Height() != height) return;
        pixelsSoFar_ += pixels;
        picture = std::move(decoded);
    }

private:
    BoundedGetResult Get(const std::string& address) {
        if (cancel_ || ++fetched_ > limits_.resources) return {};
        if (!IsWebScheme(address)) return {};
        // All of them share one time-out, so that the page settles in time
        // however many of them a server holds up.
        const auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline_ - std::chrono::steady_clock::now());
        if (left.count() < 1) return {};
        BoundedGetLimits bounds;
        bounds.maxBytes = limits_.resourceBytes;
        bounds.timeoutSeconds = static_cast<long>(left.count());
        bounds.connectTimeoutSeconds = std::min(bounds.connectTimeoutSeconds, bounds.timeoutSeconds);
        const auto start = std::chrono::steady_clock::now();
        BoundedGetResult result = fetch_(address, bounds, &cancel_);
        timeFetching_ += std::chrono::steady_clock::now() - start;
        return result;
    }

    const DocumentFetch& fetch_;
    const NewsDecoders& decoders_;
    const std::atomic<bool>& cancel_;
    const PageFetchLimits& limits_;
    const std::chrono::steady_clock::time_point deadline_;
    int fetched_ = 0;
    long long pixelsSoFar_ = 0;
    const std::vector<PageElement>* outline_ = nullptr;
    std::chrono::steady_clock::duration timeFetching_{};
};

}  // namespace

PageShape MeasureShape(std::string_view html) {
    PageShape shape;
    int depth = 0;
    std::vector<int> open;  // the outline's elements that others are inside, innermost last
    std::vector<TableGrid> tables;  // the open ones, innermost last
    std::size_t at = 0;
    while ((at = html.find('<', at)) != std::string_view::npos) {
        if (html.substr(at, 4) == "<!--") {
            const auto end = html.find("-->", at + 4);
            at = end == std::string_view::npos ? html.size() : end + 3;
            continue;
        }
        std::size_t p = at + 1;
        const bool closing = p < html.size() && html[p] == '/';
        if (closing) ++p;
        const std::size_t nameStart = p;
        while (p < html.size() && (std::isalnum(static_cast<unsigned char>(html[p])) || html[p] == '-')) ++p;
        if (p == nameStart) {  // "<!DOCTYPE", "<?", a lone "<"
            ++at;
            continue;
        }
        const std::string name = Lower(html.substr(nameStart, p - nameStart));
        const std::size_t attributesStart = p;
        // The tag's end, past quoted attribute values.
        char quote = 0;
        while (p < html.size() && (quote || html[p] != '>')) {
            if (quote && html[p] == quote) quote = 0;
            else if (!quote && (html[p] == '"' || html[p] == '\'')) quote = html[p];
            ++p;
        }
        const std::string_view attributes = html.substr(attributesStart, p - attributesStart);
        const bool selfClosing = p > 0 && p < html.size() && html[p - 1] == '/';
        at = p;
        if (closing) {
            if (!OpensNoLevel(name)) {
                depth = std::max(0, depth - 1);
                if (!open.empty()) open.pop_back();
            }
            if (name == "table" && !tables.empty()) {
                shape.tableCells += tables.back().Cells();
                tables.pop_back();
            }
            continue;
        }
        ++shape.elements;
        shape.outline.push_back({open.empty() ? -1 : open.back(), name, AttributeValue(attributes, "id"),
                                 ClassNames(AttributeValue(attributes, "class"))});
        if (name == "script" || name == "style" || name == "textarea" || name == "title" || name == "xmp") {
            const std::size_t end = ClosingTag(html, at, name);  // their text holds no tags
            if (name == "style") {
                const std::size_t text = std::min(at + 1, end);  // past the opening tag's ">"
                shape.styleRules += StyleRules(html.substr(text, end - text));
                shape.styles.append(html.substr(text, end - text)).append("\n");
            }
            // Past their closing tag too: it closes no level that was counted.
            const std::size_t closed = html.find('>', end);
            at = closed == std::string_view::npos ? html.size() : closed + 1;
            continue;
        }
        if (!selfClosing && !OpensNoLevel(name)) {
            shape.nesting = std::max(shape.nesting, ++depth);
            open.push_back(static_cast<int>(shape.outline.size()) - 1);
        }
        if (name == "table") tables.emplace_back();
        else if (!tables.empty() && name == "tr") tables.back().Row();
        else if (!tables.empty() && (name == "td" || name == "th"))
            tables.back().Cell(Span(attributes, "colspan"));
    }
    for (const TableGrid& table : tables) shape.tableCells += table.Cells();
    return shape;
}

FetchedPage FetchPage(const std::string& address, const DocumentFetch& fetch, const NewsDecoders& decoders,
                      const std::atomic<bool>& cancel, const PageFetchLimits& limits) {
    FetchedPage page;
    page.url = address;
    if (!fetch) {
        page.error = "no way to fetch";
        return page;
    }
    if (!IsWebScheme(address)) {
        page.error = "not a web address";
        return page;
    }
    BoundedGetLimits bounds;
    bounds.maxBytes = limits.pageBytes;
    bounds.timeoutSeconds = limits.timeoutSeconds;
    page.url = ResolveAddress(address, "");  // written out as the fetch needs it
    BoundedGetResult got = fetch(page.url, bounds, &cancel);
    if (!got.finalUrl.empty()) page.url = got.finalUrl;
    if (!got.ok) {
        page.error = got.error;
        return page;
    }
    if (!HtmlLike(got)) {
        page.error = "not a web page (" + got.contentType + ")";
        return page;
    }
    page.html = AsUtf8(got.body, got.contentType, decoders);
    const PageShape shape = MeasureShape(page.html);
    if (shape.nesting > limits.nesting) {
        page.error = "elements nested deeper than " + std::to_string(limits.nesting);
        return page;
    }
    if (shape.tableCells > limits.tableCells) {
        page.error = "tables of more than " + std::to_string(limits.tableCells) + " cells";
        return page;
    }
    if (shape.elements > limits.elements) {
        page.error = "more than " + std::to_string(limits.elements) + " elements";
        return page;
    }
    if (shape.styleRules > limits.styleRules || shape.styleRules * shape.elements > limits.styleMatches) {
        page.error = "too many style rules for its elements";
        return page;
    }
    const long long tries = SelectorMatchTries(shape.outline, shape.styles, limits.selectorTries);
    if (tries > limits.selectorTries) {
        page.error = "style rules too costly to match against its elements";
        return page;
    }
    // What the parser builds can be far more than the tags spell out.
    const ParsedTree tree = MeasureParsedTree(page.html, limits.parsedTreeBytes);
    if (!tree.complete || tree.elements > limits.elements) {
        page.error = "more than " + std::to_string(limits.elements) + " elements once parsed";
        return page;
    }
    // Every rule of the sheets is tried on every element too, in each parse.
    const long long elements = std::max({1LL, shape.elements, tree.elements});
    page.styleSheetBudget.depth = limits.styleSheetDepth;
    page.styleSheetBudget.uses = limits.styleSheetUses;
    page.styleSheetBudget.rules = std::min(limits.styleRules, limits.styleMatches / elements) - shape.styleRules;
    page.styleSheetBudget.tries = limits.selectorTries - tries;

    // A first reading of the page only to learn what it needs; the sheets
    // are fetched while it asks for them (their @imports and pictures too).
    SubResources resources(fetch, decoders, cancel, limits);
    resources.TakeOutline(shape.outline);
    std::vector<std::string> pictures;
    NewsContainer::Sources sources;
    sources.styleSheet = [&](const std::string& sheet) { return resources.StyleSheet(sheet, page); };
    sources.styleSheetBudget = page.styleSheetBudget;
    sources.pictureNamed = [&](const std::string& picture) {
        if (std::find(pictures.begin(), pictures.end(), picture) == pictures.end()) pictures.push_back(picture);
    };
    const auto start = std::chrono::steady_clock::now();
    {
        EstimatingPainter fonts;
        NewsContainer discovery(page.url, sources, fonts);
        const auto document = discovery.Parse(page.html);
        if (document) document->render(310);  // some pictures are asked for only while laying out
    }
    // The view repeats this work on the GUI thread: a page that took long
    // here would freeze the window as long.
    if (std::chrono::steady_clock::now() - start - resources.TimeFetching() > limits.layoutTime) {
        page.error = "too slow to lay out";
        return page;
    }
    for (const std::string& picture : pictures) resources.Picture(picture, page);
    if (cancel) {
        page.error = "cancelled";
        return page;
    }
    page.ok = true;
    return page;
}

}  // namespace vorn
