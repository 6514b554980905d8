// The news view's page handling: a page, its style sheets and a picture,
// fetched within their bounds, laid out and painted as the view does (with
// the mouse over the page, as :hover rules repaint it).
//
// Input: parts separated by lines "~~~~": the page, then the sheet every
// style sheet address serves, a second one served at b.css, then the bytes
// every picture address serves. Missing parts are missing resources.
//
// Whatever the bytes, nothing crashes and no sanitizer finds anything; the
// bounds (time, memory) are the fuzzer's own time-out and memory limit.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frontends/windowed/lite_container.h"
#include "frontends/windowed/lite_page_fetch.h"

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

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);  // the fonts the layout measures with
    return 0;
}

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
    const FetchedPage fetched = FetchPage(QUrl(QString::fromStdString(page)), fetch, cancel);
    if (!fetched.ok) return 0;

    LiteContainer::Sources sources;
    sources.styleSheet = [&](const std::string& address) -> const StyleSheetText* {
        const auto found = fetched.styleSheets.find(address);
        return found == fetched.styleSheets.end() ? nullptr : &found->second;
    };
    sources.styleSheetBudget = fetched.styleSheetBudget;
    sources.pictures = &fetched.pictures;
    LiteContainer container(fetched.url, std::move(sources), true);
    const litehtml::document::ptr document = container.Parse(fetched.html);
    if (!document) return 0;
    document->render(310);
    QImage canvas(310, 330, QImage::Format_ARGB32_Premultiplied);
    for (const int y : {-1, 40}) {
        litehtml::position::vector changed;
        if (y >= 0) document->on_mouse_over(100, y, 100, y, changed);
        QPainter painter(&canvas);
        container.SetPainter(&painter);
        const litehtml::position clip(0, 0, 310, 330);
        document->draw(HandleOf(&painter), 0, 0, &clip);
        container.SetPainter(nullptr);
    }
    return 0;
}
