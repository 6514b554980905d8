/*
 * Answers litehtml's callbacks while a page is parsed, laid out and drawn. Parse resets the base
 * address and the import budget, then hands the html over; during that call set_base_url may move
 * the base and import_css serves the style sheets. Fonts made by create_font come back by id in
 * the measuring and drawing calls, which pass them on to the painter. Pictures and sheets are
 * looked up by the address Resolve gives, so what Sources offers must be keyed in that same form.
 */
#include "window/news/news_container.h"

#include <algorithm>
#include <cstring>

#include "window/news/master_css.h"
#include "window/news/news_address.h"

namespace vorn {
namespace {

NewsColour Colour(const litehtml::web_color& c) { return {c.red, c.green, c.blue, c.alpha}; }
NewsRect Rect(const litehtml::position& p) { return {p.x, p.y, p.width, p.height}; }

std::string Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n\f");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t\r\n\f") - first + 1));
}

// CSS's family list ("DejaVu Serif", Georgia, serif), unquoted.
std::vector<std::string> Families(const char* faceName) {
    std::vector<std::string> families;
    std::string_view list = faceName ? faceName : "";
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        std::string family = Trimmed(list.substr(0, comma));
        if (family.size() >= 2 && (family.front() == '"' || family.front() == '\'') && family.back() == family.front())
            family = Trimmed(family.substr(1, family.size() - 2));
        if (!family.empty()) families.push_back(std::move(family));
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
    // The list is never empty, so the painter has at least one family to try.
    if (families.empty()) families.emplace_back("serif");
    return families;
}

// One radius for a box, the largest asked for: fine for the rounded panels
// news pages draw.
int Radius(const litehtml::border_radiuses& r) {
    return std::max({r.top_left_x, r.top_right_x, r.bottom_left_x, r.bottom_right_x, 0});
}

// An address as a style sheet wrote it, without the quotes of @import "x.css".
std::string Unquoted(const std::string& address) {
    std::string text = Trimmed(address);
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
        return Trimmed(text.substr(1, text.size() - 2));
    return text;
}

// The largest box a picture is drawn into, on each side: no page of a
// 310-pixel panel needs more, and scaling work grows with the box.
constexpr int kPictureBoxSide = 4096;

}  // namespace

// Walks from the importer up to the page, whose name is "". True refuses the sheet, for a loop or
// for depth: with a depth of 8, a sheet with seven sheets above it passes and one with eight does
// not.
bool StyleSheetImports::InChain(const std::string& importer, const std::string& sheet) const {
    // The map holds no loop (a sheet is entered only when it is not in its
    // importer's chain), and the walk stops at the depth bound anyway.
    int depth = 1;
    for (std::string at = importer; !at.empty(); ++depth) {
        if (at == sheet || depth >= budget_.depth) return true;
        const auto found = importerOf_.find(at);
        if (found == importerOf_.end()) break;
        at = found->second;
    }
    return false;
}

bool StyleSheetImports::MayImport(const std::string& importer, const std::string& sheet) const {
    return uses_ < budget_.uses && !InChain(importer, sheet);
}

bool StyleSheetImports::Take(const std::string& importer, const std::string& sheet, const StyleSheetText& cost) {
    // Costs are compared with what is left rather than added first, so a huge cost cannot overflow
    // the sum: with 100 rules allowed and 70 used, 30 more pass and 31 do not. Counting starts
    // after these tests, so a refused sheet uses up no budget.
    if (!MayImport(importer, sheet) || cost.rules > budget_.rules - rules_ || cost.tries > budget_.tries - tries_)
        return false;
    ++uses_;
    rules_ += cost.rules;
    tries_ += cost.tries;
    importerOf_[sheet] = importer;
    return true;
}

// base_ is copied from page_, since the parameter has been moved from by then; page_ must
// therefore stay declared before base_.
NewsContainer::NewsContainer(std::string page, Sources sources, NewsPainter& painter)
    : page_(std::move(page)), base_(page_), sources_(std::move(sources)), painter_(painter) {
    context_.load_master_stylesheet(kLiteMasterCss);
}

litehtml::document::ptr NewsContainer::Parse(const std::string& html) {
    // Both must be fresh before createFromUTF8, which calls back into this object: otherwise an
    // earlier document's base address would hold for this one, and sheets already counted would
    // lessen its budget.
    base_ = page_;
    imports_ = StyleSheetImports(sources_.styleSheetBudget);
    return litehtml::document::createFromUTF8(html.c_str(), this, &context_);
}

// The base is resolved first: for a page at "/news/1", base "css/main.css" becomes
// "/news/css/main.css", and "img/x.png" in it "/news/css/img/x.png". A base that cannot be
// resolved gives "", and so does the whole.
std::string NewsContainer::Resolve(const std::string& address, const std::string& base) const {
    return ResolveAddress(base.empty() ? base_ : ResolveAddress(base_, base), address);
}

litehtml::uint_ptr NewsContainer::create_font(const litehtml::tchar_t* faceName, int size, int weight,
                                              litehtml::font_style italic, unsigned int decoration,
                                              litehtml::font_metrics* fm) {
    NewsFont font;
    font.families = Families(faceName);
    font.pixelSize = std::max(1, size);
    font.weight = std::clamp(weight, 100, 900);
    font.italic = italic == litehtml::fontStyleItalic;
    font.underline = decoration & litehtml::font_decoration_underline;
    font.strikeOut = decoration & litehtml::font_decoration_linethrough;
    font.overline = decoration & litehtml::font_decoration_overline;
    NewsFontMetrics metrics;
    const NewsFontId id = painter_.CreateFont(font, metrics);
    if (fm) {
        fm->ascent = metrics.ascent;
        fm->descent = metrics.descent;
        fm->height = metrics.height;
        fm->x_height = metrics.xHeight;
        // litehtml skips drawing spaces when this is false; decorated text needs them, or its line
        // would break between words.
        fm->draw_spaces = decoration != litehtml::font_decoration_none;
    }
    return id;
}

void NewsContainer::delete_font(litehtml::uint_ptr font) { painter_.DeleteFont(font); }

int NewsContainer::text_width(const litehtml::tchar_t* text, litehtml::uint_ptr font) {
    return painter_.TextWidth(text ? text : "", font);
}

void NewsContainer::draw_text(litehtml::uint_ptr, const litehtml::tchar_t* text, litehtml::uint_ptr font,
                              litehtml::web_color color, const litehtml::position& pos) {
    painter_.DrawText(text ? text : "", font, Colour(color), pos.x, pos.y);
}

void NewsContainer::draw_list_marker(litehtml::uint_ptr, const litehtml::list_marker& marker) {
    const NewsRect box = Rect(marker.pos);
    if (!marker.image.empty()) {
        // A marker picture that has not come falls through to the plain shape below.
        if (const NewsPicture* picture = Picture(marker.image.c_str(), marker.baseurl)) {
            painter_.DrawPicture(*picture, box, box);
            return;
        }
    }
    switch (marker.marker_type) {
    case litehtml::list_style_type_circle:
        painter_.DrawEllipse(box, Colour(marker.color), false);
        break;
    case litehtml::list_style_type_disc:
        painter_.DrawEllipse(box, Colour(marker.color), true);
        break;
    case litehtml::list_style_type_square:
        painter_.FillRect(box, Colour(marker.color));
        break;
    default:
        break;  // numbered markers come as text
    }
}

void NewsContainer::load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, bool) {
    // Only reports the address; nothing is loaded here, and a Sources without the callback skips
    // even that.
    if (!sources_.pictureNamed || !src || !*src) return;
    const std::string address = Resolve(src, baseurl ? baseurl : "");
    if (!address.empty()) sources_.pictureNamed(address);
}

const NewsPicture* NewsContainer::Picture(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl) const {
    if (!sources_.pictures || !src || !*src) return nullptr;
    // Resolved just as load_image does, so an address reported there finds its picture here. The
    // pointer is borrowed: the map shares ownership of the picture.
    const auto found = sources_.pictures->find(Resolve(src, baseurl ? baseurl : ""));
    return found == sources_.pictures->end() ? nullptr : found->second.get();
}

void NewsContainer::get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, litehtml::size& sz) {
    const NewsPicture* picture = Picture(src, baseurl);
    sz.width = picture ? picture->Width() : 0;
    sz.height = picture ? picture->Height() : 0;
}

void NewsContainer::draw_background(litehtml::uint_ptr, const litehtml::background_paint& bg) {
    const NewsRect clip = Rect(bg.clip_box);
    // Two clips are pushed, the rounded border box and then the clip box, so the fill and the
    // picture stay inside both. Both must be popped at the end, and they are not counted in
    // clips_, which is for set_clip alone.
    painter_.PushClip(Rect(bg.border_box), Radius(bg.border_radius));
    painter_.PushClip(clip, 0);
    if (bg.color.alpha > 0) painter_.FillRect(clip, Colour(bg.color));
    const NewsPicture* picture = bg.image.empty() ? nullptr : Picture(bg.image.c_str(), bg.baseurl.c_str());
    const NewsRect tile{bg.position_x, bg.position_y, bg.image_size.width, bg.image_size.height};
    if (picture && !tile.Empty() && tile.width <= kPictureBoxSide && tile.height <= kPictureBoxSide) {
        // The tile is one copy of the picture, the area what may be covered: a 20 by 20 tile in a
        // clip 100 wide and 50 high gives, for repeat-x, a strip 100 wide and 20 high. Cutting it
        // to the clip matters for a tile that hangs over the edge.
        NewsRect area;
        switch (bg.repeat) {
        case litehtml::background_repeat_no_repeat: area = tile; break;
        case litehtml::background_repeat_repeat_x: area = {clip.x, tile.y, clip.width, tile.height}; break;
        case litehtml::background_repeat_repeat_y: area = {tile.x, clip.y, tile.width, clip.height}; break;
        default: area = clip; break;
        }
        area = area.Intersected(clip);
        if (!area.Empty()) painter_.DrawPicture(*picture, tile, area);
    }
    painter_.PopClip();
    painter_.PopClip();
}

void NewsContainer::draw_borders(litehtml::uint_ptr, const litehtml::borders& borders,
                                 const litehtml::position& draw_pos, bool) {
    // Each edge is a filled strip inside the box: a right edge 3 wide in a box at x 10, 100 wide,
    // starts at 107. The sides come after top and bottom, so their colour takes the corners.
    const NewsRect box = Rect(draw_pos);
    auto visible = [](const litehtml::border& b) {
        return b.width > 0 && b.style != litehtml::border_style_none && b.style != litehtml::border_style_hidden;
    };
    if (visible(borders.top)) painter_.FillRect({box.x, box.y, box.width, borders.top.width}, Colour(borders.top.color));
    if (visible(borders.bottom))
        painter_.FillRect({box.x, box.y + box.height - borders.bottom.width, box.width, borders.bottom.width},
                          Colour(borders.bottom.color));
    if (visible(borders.left))
        painter_.FillRect({box.x, box.y, borders.left.width, box.height}, Colour(borders.left.color));
    if (visible(borders.right))
        painter_.FillRect({box.x + box.width - borders.right.width, box.y, borders.right.width, box.height},
                          Colour(borders.right.color));
}

void NewsContainer::set_base_url(const litehtml::tchar_t* base_url) {
    if (!base_url || !*base_url) return;
    // Only a web address may stand for the page's own.
    const std::string base = ResolveAddress(page_, base_url);
    // The address was resolved against page_, not base_, so a second call replaces the first
    // instead of building on it.
    if (IsWebScheme(base)) base_ = base;
}

void NewsContainer::transform_text(litehtml::tstring& text, litehtml::text_transform tt) {
    switch (tt) {
    case litehtml::text_transform_uppercase: text = painter_.ChangeCase(text, NewsTextCase::Upper); break;
    case litehtml::text_transform_lowercase: text = painter_.ChangeCase(text, NewsTextCase::Lower); break;
    case litehtml::text_transform_capitalize: text = painter_.ChangeCase(text, NewsTextCase::Capitalize); break;
    default: break;
    }
}

void NewsContainer::import_css(litehtml::tstring& text, const litehtml::tstring& url, litehtml::tstring& baseurl) {
    // The parser names the importing sheet by the address this gave it
    // (nothing for the page's own <link>s and <style>s).
    const std::string importer = baseurl;
    // Addresses in the sheet resolve against the sheet itself.
    baseurl = Resolve(Unquoted(url), baseurl);
    // Text left empty gives litehtml nothing to parse, which is how a sheet is refused. MayImport
    // comes before the lookup, to spare it for a sheet that would be refused anyway; Take comes
    // after, when the cost is known. If a.css imports b.css and b.css imports a.css, the second
    // a.css finds itself in b.css's chain and stays empty.
    text.clear();
    if (!sources_.styleSheet || baseurl.empty() || !imports_.MayImport(importer, baseurl)) return;
    const StyleSheetText* sheet = sources_.styleSheet(baseurl);
    if (sheet && !sheet->text.empty() && imports_.Take(importer, baseurl, *sheet)) text = sheet->text;
}

void NewsContainer::set_clip(const litehtml::position& pos, const litehtml::border_radiuses& radius, bool, bool) {
    painter_.PushClip(Rect(pos), Radius(radius));
    ++clips_;
}

void NewsContainer::del_clip() {
    // With no clip of set_clip's left, a pop could remove one pushed by other code on the same
    // painter.
    if (clips_ == 0) return;
    painter_.PopClip();
    --clips_;
}

void NewsContainer::get_client_rect(litehtml::position& client) const {
    client = litehtml::position(0, 0, viewportWidth_, viewportHeight_);
}

void NewsContainer::get_media_features(litehtml::media_features& media) const {
    media.type = litehtml::media_type_screen;
    media.width = media.device_width = viewportWidth_;
    media.height = media.device_height = viewportHeight_;
    media.color = 8;
    media.color_index = 0;
    media.monochrome = 0;
    // The same 96 to the inch as in pt_to_px, where 12pt is 12 * 96 / 72 = 16px.
    media.resolution = 96;
}

void NewsContainer::get_language(litehtml::tstring& language, litehtml::tstring& culture) const {
    language = "en";
    culture.clear();
}

}  // namespace vorn
