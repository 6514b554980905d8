#pragma once
// The renderer's side of the news page, toolkit-free: fonts and drawing go
// to a NewsPainter, addresses resolve against the page, and style sheets
// and pictures come from what was fetched beforehand (the renderer asks for
// them while it parses, and must not wait for the network on the view's
// thread). Style sheets are handed out within their budget.
#include <litehtml/litehtml.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "window/news/news_painter.h"

namespace vorn {

// A style sheet as the parser gets it, with what parsing it once costs.
struct StyleSheetText {
    std::string text;
    long long rules = 0;  // about: its blocks
    long long tries = 0;  // of matching its rules against the page (see lite_selector_cost.h)
};

// What the style sheets of one parse of a page may take together. Each time
// the parser is handed a sheet counts, the same sheet again too: a sheet
// that @imports another thirty times is parsed thirty times over.
struct StyleSheetBudget {
    int depth = 8;       // sheets inside each other's @import, the page's own <link> first
    int uses = 64;       // sheets handed to the parser
    long long rules = 0;
    long long tries = 0;
};

// The sheets of the parse under way and which sheet brought each in, so that
// a sheet is never handed to the parser inside its own import chain (it
// would import itself without end) nor past the budget.
class StyleSheetImports {
public:
    explicit StyleSheetImports(StyleSheetBudget budget = {}) : budget_(budget) {}
    // Whether `sheet`, imported by `importer` ("" for the page itself), may
    // be parsed once more (before it is fetched)...
    bool MayImport(const std::string& importer, const std::string& sheet) const;
    // ...and at its cost; if so, it is counted.
    bool Take(const std::string& importer, const std::string& sheet, const StyleSheetText& cost);

private:
    bool InChain(const std::string& importer, const std::string& sheet) const;

    StyleSheetBudget budget_;
    std::map<std::string, std::string> importerOf_;  // the latest import of each sheet
    int uses_ = 0;
    long long rules_ = 0, tries_ = 0;
};

class NewsContainer : public litehtml::document_container {
public:
    struct Sources {
        // The style sheet at an absolute address (null when missing).
        std::function<const StyleSheetText*(const std::string& address)> styleSheet;
        StyleSheetBudget styleSheetBudget;
        // Told of every picture the page names, by absolute address.
        std::function<void(const std::string& address)> pictureNamed;
        // The pictures that came, by absolute address.
        const std::map<std::string, std::shared_ptr<const NewsPicture>>* pictures = nullptr;
    };

    // `painter` makes the fonts and draws; it outlives the container.
    NewsContainer(std::string page, Sources sources, NewsPainter& painter);
    virtual ~NewsContainer() = default;

    // The view's size that the layout and media queries see.
    void SetViewport(int width, int height) { viewportWidth_ = width, viewportHeight_ = height; }
    // The address relative links resolve against (the page's or its <base>).
    const std::string& Base() const { return base_; }
    // `address` resolved against `base` (itself against the page's base), "" when it cannot be.
    std::string Resolve(const std::string& address, const std::string& base = {}) const;

    // A fresh document of `html` (UTF-8) for this container.
    litehtml::document::ptr Parse(const std::string& html);

    litehtml::uint_ptr create_font(const litehtml::tchar_t* faceName, int size, int weight,
                                   litehtml::font_style italic, unsigned int decoration,
                                   litehtml::font_metrics* fm) override;
    void delete_font(litehtml::uint_ptr font) override;
    int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr font) override;
    void draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr font,
                   litehtml::web_color color, const litehtml::position& pos) override;
    int pt_to_px(int pt) const override { return pt * 96 / 72; }
    int get_default_font_size() const override { return 16; }
    const litehtml::tchar_t* get_default_font_name() const override { return "serif"; }
    void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override;
    void load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, bool redraw_on_ready) override;
    void get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, litehtml::size& sz) override;
    void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override;
    void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders, const litehtml::position& draw_pos,
                      bool root) override;
    void set_caption(const litehtml::tchar_t*) override {}
    void set_base_url(const litehtml::tchar_t* base_url) override;
    void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override {}
    void on_anchor_click(const litehtml::tchar_t*, const litehtml::element::ptr&) override {}  // the view decides
    void set_cursor(const litehtml::tchar_t*) override {}  // the view sets it over links
    void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override;
    void import_css(litehtml::tstring& text, const litehtml::tstring& url, litehtml::tstring& baseurl) override;
    void set_clip(const litehtml::position& pos, const litehtml::border_radiuses& radius, bool valid_x,
                  bool valid_y) override;
    void del_clip() override;
    void get_client_rect(litehtml::position& client) const override;
    std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t*, const litehtml::string_map&,
                                                      const std::shared_ptr<litehtml::document>&) override {
        return nullptr;
    }
    void get_media_features(litehtml::media_features& media) const override;
    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override;

private:
    const NewsPicture* Picture(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl) const;

    std::string page_, base_;
    Sources sources_;
    NewsPainter& painter_;
    int viewportWidth_ = 310, viewportHeight_ = 330;
    litehtml::context context_;
    StyleSheetImports imports_;
    int clips_ = 0;  // clips pushed by set_clip
};

}  // namespace vorn
