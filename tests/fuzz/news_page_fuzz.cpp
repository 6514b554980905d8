// The news core's page handling: a page, its style sheets and a picture,
// fetched within their bounds, laid out and painted as a view does (with
// the mouse over the page, as :hover rules repaint it), through the tests'
// recording painter and decoders (pictures: "PIC <width> <height> <rrggbb>").
//
// Input: parts separated by lines "~~~~": the page, then the sheet every
// style sheet address serves, a second one served at b.css, then the bytes
// every picture address serves. Missing parts are missing resources.
//
// Whatever the bytes, nothing crashes, no sanitizer finds anything, and
// every clip a paint opens it closes; the bounds (time, memory) are the
// fuzzer's own time-out and memory limit.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/news/test_painter.h"
#include "window/news/news_document.h"
#include "window/news/page_fetch.h"

namespace {

std::vector<std::string> Parts(std::string_view input) {
    std::vector<std::string> parts;
    constexpr std::string_view separator = "\n~~~~\n";
    for (std::size_t from = 0;;) {
        const std::size_t at = input.find(separator, from);
        parts.emplace_back(input.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos) return parts;
        from = at + separator.size();
    }
}

bool EndsWith(const std::string& text, std::string_view end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vorn;
    const std::vector<std::string> parts = Parts({reinterpret_cast<const char*>(data), size});
    auto part = [&](std::size_t i) { return i < parts.size() ? &parts[i] : nullptr; };
    const std::string page = "http://news.test/news/index.html";
    const DocumentFetch fetch = [&](const std::string& url, const BoundedGetLimits& limits, const std::atomic<bool>*) {
        BoundedGetResult result;
        result.finalUrl = url;
        const std::string path = url.substr(0, url.find_first_of("?#"));
        const std::string* body = url == page                ? part(0)
                                  : EndsWith(path, "/b.css") ? part(2)
                                  : EndsWith(path, ".css")   ? part(1)
                                                             : part(3);
        if (!body || body->size() > limits.maxBytes) {
            result.error = "missing";
            return result;
        }
        result.ok = true;
        result.status = 200;
        result.contentType = url == page ? "text/html" : "";
        result.body = *body;
        return result;
    };
    const std::atomic<bool> cancel{false};
    const test::TestDecoders decoders;
    const auto fetched = std::make_shared<const FetchedPage>(FetchPage(page, fetch, decoders, cancel));
    if (!fetched->ok) return 0;
    test::RecordingPainter painter;
    const auto document = NewsDocument::Create(fetched, painter);
    if (!document) return 0;
    document->LayOut(310, 330, 15);
    for (const int y : {-1, 40}) {
        if (y >= 0) document->MouseOver(100, y, 0);
        document->Draw(0, {0, 0, 310, 330});
        if (painter.OpenClips() != 0) std::abort();
        if (const NewsLink link = document->LinkAt(100, 40, 0)) document->Follow(link);
    }
    return 0;
}
