#pragma once
// Everything a news page needs, got off the view's thread before it is laid
// out: the page, its style sheets and its pictures, each within bounds that
// a hostile server cannot stretch. A sub-resource that cannot be had is just
// missing; the page still shows.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fetch/bounded_get.h"
#include "window/news/news_container.h"
#include "window/news/selector_cost.h"

namespace vorn {

struct PageFetchLimits {
    std::size_t pageBytes = 2u << 20;
    std::size_t resourceBytes = 4u << 20;
    int resources = 64;                    // style sheets and pictures together
    // The layout's time and memory grow with these (its selector matching
    // with the nesting, steeply for long descendant selectors).
    int nesting = 64;                      // elements inside each other
    long long tableCells = 100000;         // in all tables' grids
    long long elements = 10000;            // in the page's tags, and as the parser builds them
    // The parser's memory while it builds the page's tree (some 10 MiB for
    // a page at the bounds above; misnested formatting tags can make it copy
    // them without end).
    std::size_t parsedTreeBytes = 24u << 20;
    int styleSheetDepth = 8;               // sheets inside each other's @import
    int styleSheetUses = 64;               // each <link> and @import, the same sheet again too
    long long styleRules = 4000;           // in the page and all its style sheets
    long long styleMatches = 2000000;      // style rules times elements
    // The tries of matching all style rules against the elements, at most
    // (see lite_selector_cost.h): some 20 ns each, about a second in all.
    long long selectorTries = 50000000;
    // Parsing and laying the page out once (the network's time aside).
    std::chrono::milliseconds layoutTime{1500};
    long long picturePixels = 4096LL * 4096;  // one picture
    long long allPicturePixels = 4096LL * 4096;
    long timeoutSeconds = 30;  // the page; then the style sheets and pictures, all together
};

// One GET within its limits (the launcher's own transfers: their certificate
// authorities, proxy and stall guard).
using DocumentFetch = BoundedGetFunction;

struct FetchedPage {
    bool ok = false;
    std::string error;  // why not, for the log
    std::string url;    // after redirects
    std::string html;   // UTF-8
    std::map<std::string, StyleSheetText> styleSheets;  // by absolute address (empty text: missing)
    StyleSheetBudget styleSheetBudget;                  // what the sheets may take in each parse
    std::map<std::string, std::shared_ptr<const NewsPicture>> pictures;  // by absolute address (null: missing)
};

// The page at `address` (http or https) with what it needs; the page's text
// and pictures decode through `decoders`.
FetchedPage FetchPage(const std::string& address, const DocumentFetch& fetch, const NewsDecoders& decoders,
                      const std::atomic<bool>& cancel, const PageFetchLimits& limits = {});

// What a quick look at a page's tags tells, before the parser builds its
// tree: how deeply its elements nest (elements that close themselves do not
// count; the parser's memory grows with the square of the depth), and how
// many cells its tables' grids hold (the layout keeps one for each, however
// few the page spells out: colspan="1000" makes a thousand), how many
// elements and style rules it has (each rule is tried on each element).
struct PageShape {
    int nesting = 0;
    long long tableCells = 0;
    long long elements = 0;
    long long styleRules = 0;  // in its <style> elements
    std::vector<PageElement> outline;  // every element, in document order
    std::string styles;                // the text of its <style> elements
};
PageShape MeasureShape(std::string_view html);

}  // namespace vorn
