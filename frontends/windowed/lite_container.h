#pragma once
// The news view's side of the HTML renderer: fonts through QFont, drawing
// through QPainter, addresses resolved against the page, and style sheets and
// pictures from what the view fetched beforehand (the renderer asks for them
// while it parses, and must not wait for the network on the GUI thread).
#include <litehtml/litehtml.h>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QSize>
#include <QUrl>
#include <functional>
#include <map>
#include <memory>
#include <string>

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

class LiteContainer : public litehtml::document_container {
public:
    struct Sources {
        // The style sheet at an absolute address (null when missing).
        std::function<const StyleSheetText*(const std::string& address)> styleSheet;
        StyleSheetBudget styleSheetBudget;
        // Told of every picture the page names, by absolute address.
        std::function<void(const std::string& address)> pictureNamed;
        // The pictures that came, by absolute address.
        const std::map<std::string, QImage>* pictures = nullptr;
    };

    // `measureFonts`: false while only discovering what a page needs (off the
    // GUI thread, where the layout does not matter).
    LiteContainer(QUrl page, Sources sources, bool measureFonts);
    virtual ~LiteContainer() = default;

    // The painter of the drawing under way (clips need it; none between paints).
    void SetPainter(QPainter* painter) { painter_ = painter; }
    // The view's size that the layout and media queries see.
    void SetViewport(QSize size) { viewport_ = size; }
    // The address relative links resolve against (the page's or its <base>).
    const QUrl& Base() const { return base_; }
    QUrl Resolve(const std::string& address, const std::string& base = {}) const;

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
    struct Font {
        QFont font;
        int ascent = 0;
    };
    const QImage* Picture(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl) const;
    // `picture` scaled into `tile` and repeated as `repeat` says, within `clip`.
    static void DrawPicture(QPainter& painter, const QImage& picture, const QRect& tile, int repeat, const QRect& clip);

    QUrl page_, base_;
    Sources sources_;
    bool measureFonts_;
    QSize viewport_{310, 330};
    std::map<litehtml::uint_ptr, std::unique_ptr<Font>> fonts_;
    std::map<litehtml::uint_ptr, int> sizesOnly_;  // while discovering: pixel sizes
    litehtml::uint_ptr nextFont_ = 1;
    litehtml::context context_;
    StyleSheetImports imports_;
    QPainter* painter_ = nullptr;
    int clips_ = 0;  // painter states saved by set_clip
};

// The painter behind litehtml's drawing handle.
inline QPainter* PainterOf(litehtml::uint_ptr hdc) { return reinterpret_cast<QPainter*>(hdc); }
inline litehtml::uint_ptr HandleOf(QPainter* painter) { return reinterpret_cast<litehtml::uint_ptr>(painter); }

}  // namespace vorn
