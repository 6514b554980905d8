#pragma once
// Everything a news page needs, got off the GUI thread before it is laid
// out: the page, its style sheets and its pictures, each within bounds that
// a hostile server cannot stretch. A sub-resource that cannot be had is just
// missing; the page still shows.
#include <QImage>
#include <QUrl>
#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "engine/fetch/bounded_get.h"

namespace vorn {

struct PageFetchLimits {
    std::size_t pageBytes = 2u << 20;
    std::size_t resourceBytes = 4u << 20;
    int resources = 64;                    // style sheets and pictures together
    int nesting = 256;                     // elements inside each other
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
    QUrl url;           // after redirects
    std::string html;   // UTF-8
    std::map<std::string, std::string> styleSheets;  // by absolute address
    std::map<std::string, QImage> pictures;          // by absolute address
};

FetchedPage FetchPage(const QUrl& address, const DocumentFetch& fetch, const std::atomic<bool>& cancel,
                      const PageFetchLimits& limits = {});

// How deeply a page's elements nest, as far as a quick look at its tags
// tells (elements that close themselves do not count), without building the
// tree: the parser's memory grows with the square of the depth.
int TagNesting(std::string_view html);

}  // namespace vorn
