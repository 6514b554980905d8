/*
 * Answers litehtml's callbacks with Qt: it makes and measures fonts, paints text, markers,
 * backgrounds and borders, and turns the addresses a page uses into absolute ones. Parse resets
 * the base address and the import record, then hands the container to litehtml, which calls the
 * other methods back. Pictures take two steps: load_image only reports an address, and later
 * Picture looks the same address up among those supplied. Style sheets pass through import_css,
 * where StyleSheetImports decides whether one more may be parsed. With measureFonts_ false, fonts
 * are only estimated and text drawing does nothing.
 */
#include "frontends/windowed/lite_container.h"

#include <QFontMetrics>
#include <QLocale>
#include <QPainterPath>
#include <QStringList>
#include <algorithm>

#include "frontends/windowed/lite_master_css.h"

namespace vorn {
namespace {

QColor ToQColor(const litehtml::web_color& c) { return QColor(c.red, c.green, c.blue, c.alpha); }
QRect ToQRect(const litehtml::position& p) { return QRect(p.x, p.y, p.width, p.height); }

// CSS's family list ("DejaVu Serif", Georgia, serif) as Qt's, generic names
// mapped to the families the system's font configuration knows them by.
QStringList Families(const char* faceName) {
    // Each name is trimmed before its quotes are looked at, since a list usually has a space after
    // the comma: "DejaVu Serif", Georgia gives DejaVu Serif and Georgia. The size test keeps a
    // lone quote mark from counting as both ends of a pair.
    QStringList families;
    for (QString family : QString::fromUtf8(faceName).split(u',', Qt::SkipEmptyParts)) {
        family = family.trimmed();
        if (family.size() >= 2 && (family.front() == u'"' || family.front() == u'\'') && family.back() == family.front())
            family = family.mid(1, family.size() - 2);
        if (!family.isEmpty()) families << family;
    }
    // An empty list still gets a family, the same one get_default_font_name gives.
    if (families.isEmpty()) families << QStringLiteral("serif");
    return families;
}

QPainterPath RoundedRect(const QRectF& box, const litehtml::border_radiuses& r) {
    QPainterPath path;
    // Only the horizontal radii are read. Corners of 4, 8, 0 and 0 pixels all come out with a
    // radius of 8, while all zeros give a plain rectangle.
    if (!r.top_left_x && !r.top_right_x && !r.bottom_left_x && !r.bottom_right_x) {
        path.addRect(box);
        return path;
    }
    // One radius for the box, the largest asked for: fine for the rounded
    // panels news pages draw.
    const qreal radius = std::max({r.top_left_x, r.top_right_x, r.bottom_left_x, r.bottom_right_x});
    path.addRoundedRect(box, radius, radius);
    return path;
}

// An address as a style sheet wrote it, without the quotes of @import "x.css".
std::string Unquoted(const std::string& address) {
    // Trimmed outside the quotes and again inside them, so the address is bare either way. Text
    // whose ends are not the same quote mark is returned with only the spaces gone.
    const QString text = QString::fromUtf8(address).trimmed();
    if (text.size() >= 2 && (text.front() == u'"' || text.front() == u'\'') && text.back() == text.front())
        return text.mid(1, text.size() - 2).trimmed().toStdString();
    return text.toStdString();
}

// The largest box a picture is drawn into, on each side: no page of a
// 310-pixel panel needs more, and scaling work grows with the box.
constexpr int kPictureBoxSide = 4096;

}  // namespace

bool StyleSheetImports::InChain(const std::string& importer, const std::string& sheet) const {
    // The map holds no loop (a sheet is entered only when it is not in its
    // importer's chain), and the walk stops at the depth bound anyway.
    int depth = 1;
    // Walks from the importer up to the page, whose name is empty. With a depth of 8, an eighth
    // nested sheet is allowed: the walk sees seven sheets and runs out. For a ninth it reaches the
    // eighth sheet at depth 8 and answers true, so reaching the bound is treated like finding the
    // sheet itself. A sheet the page imports directly skips the loop.
    for (std::string at = importer; !at.empty(); ++depth) {
        if (at == sheet || depth >= budget_.depth) return true;
        const auto found = importerOf_.find(at);
        if (found == importerOf_.end()) break;
        at = found->second;
    }
    return false;
}

// Needs no cost, so import_css can ask it before it gets the sheet.
bool StyleSheetImports::MayImport(const std::string& importer, const std::string& sheet) const {
    return uses_ < budget_.uses && !InChain(importer, sheet);
}

// Checks everything before it counts anything, so a refused sheet uses up no budget. Each cost is
// compared with what is left, not added to the total first, so a huge cost cannot overflow the
// sum: with 900 of 1000 rules used, a sheet of 100 passes and one of 101 does not.
bool StyleSheetImports::Take(const std::string& importer, const std::string& sheet, const StyleSheetText& cost) {
    if (!MayImport(importer, sheet) || cost.rules > budget_.rules - rules_ || cost.tries > budget_.tries - tries_)
        return false;
    ++uses_;
    rules_ += cost.rules;
    tries_ += cost.tries;
    // Replaces the importer of an earlier use of the same sheet. That cannot close a loop, because
    // MayImport has just found the sheet absent from this importer's chain.
    importerOf_[sheet] = importer;
    return true;
}

// page_ is declared before base_ and so is set first; base_ must copy the member, as the parameter
// has been moved from by then.
LiteContainer::LiteContainer(QUrl page, Sources sources, bool measureFonts)
    : page_(std::move(page)), base_(page_), sources_(std::move(sources)), measureFonts_(measureFonts) {
    context_.load_master_stylesheet(kLiteMasterCss);
}

litehtml::document::ptr LiteContainer::Parse(const std::string& html) {
    // An earlier parse may have moved the base through set_base_url and used up its import budget;
    // both start afresh for each document.
    base_ = page_;
    imports_ = StyleSheetImports(sources_.styleSheetBudget);
    return litehtml::document::createFromUTF8(html.c_str(), this, &context_);
}

QUrl LiteContainer::Resolve(const std::string& address, const std::string& base) const {
    const QUrl reference = QUrl(QString::fromUtf8(address).trimmed());
    // The base may itself be relative, so it is resolved first. With the base css/main.css, the
    // address ../img/a.png ends up as img/a.png beside the page.
    const QUrl against = base.empty() ? base_ : base_.resolved(QUrl(QString::fromUtf8(base)));
    return against.resolved(reference);
}

litehtml::uint_ptr LiteContainer::create_font(const litehtml::tchar_t* faceName, int size, int weight,
                                              litehtml::font_style italic, unsigned int decoration,
                                              litehtml::font_metrics* fm) {
    // One counter serves both maps and starts at 1, so no font gets the handle 0 and delete_font
    // can erase from both without asking which mode made it.
    const litehtml::uint_ptr handle = nextFont_++;
    if (!measureFonts_) {
        // Only discovering: any sane figures do, and no QFont is made, so
        // that a discovery left to finish while the launcher closes needs
        // nothing of the toolkit's.
        sizesOnly_[handle] = std::max(1, size);
        if (fm) {
            // Rough shares of the size in whole numbers: 16 pixels give an ascent of 12, a descent
            // of 3 and an x-height of 8.
            fm->ascent = size * 4 / 5;
            fm->descent = size / 5;
            fm->height = size;
            fm->x_height = size / 2;
        }
        return handle;
    }
    auto font = std::make_unique<Font>();
    font->font.setFamilies(Families(faceName));
    // Qt takes only pixel sizes above zero, while a style sheet can ask for 0.
    font->font.setPixelSize(std::max(1, size));
    font->font.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 100, 900)));
    font->font.setItalic(italic == litehtml::fontStyleItalic);
    font->font.setUnderline(decoration & litehtml::font_decoration_underline);
    font->font.setStrikeOut(decoration & litehtml::font_decoration_linethrough);
    font->font.setOverline(decoration & litehtml::font_decoration_overline);
    const QFontMetrics metrics(font->font);
    font->ascent = metrics.ascent();
    if (fm) {
        fm->ascent = metrics.ascent();
        fm->descent = metrics.descent();
        fm->height = metrics.height();
        fm->x_height = metrics.xHeight();
        // Spaces need drawing only when a line runs through, under or over them; otherwise the
        // gaps between words would break it.
        fm->draw_spaces = decoration != litehtml::font_decoration_none;
    }
    fonts_[handle] = std::move(font);
    return handle;
}

void LiteContainer::delete_font(litehtml::uint_ptr font) {
    fonts_.erase(font);
    sizesOnly_.erase(font);
}

// Without real fonts a byte counts as half the pixel size, so four ASCII letters at 16 pixels are
// 32 wide. These are UTF-8 bytes, so an accented letter counts more than once. An unknown handle
// measures 0 in both modes.
int LiteContainer::text_width(const litehtml::tchar_t* text, litehtml::uint_ptr font) {
    if (!measureFonts_) {
        const auto size = sizesOnly_.find(font);
        return size == sizesOnly_.end() ? 0 : static_cast<int>(std::char_traits<char>::length(text)) * size->second / 2;
    }
    const auto found = fonts_.find(font);
    if (found == fonts_.end()) return 0;
    return QFontMetrics(found->second->font).horizontalAdvance(QString::fromUtf8(text));
}

void LiteContainer::draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr font,
                              litehtml::web_color color, const litehtml::position& pos) {
    const auto found = fonts_.find(font);
    if (found == fonts_.end()) return;
    QPainter* painter = PainterOf(hdc);
    painter->setFont(found->second->font);
    painter->setPen(ToQColor(color));
    // litehtml gives the top of the text's box but Qt draws from the baseline, hence the ascent
    // added.
    painter->drawText(QPoint(pos.x, pos.y + found->second->ascent), QString::fromUtf8(text));
}

void LiteContainer::draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) {
    QPainter* painter = PainterOf(hdc);
    const QRect box = ToQRect(marker.pos);
    if (!marker.image.empty()) {
        // A marker picture that did not come falls through to the marker's shape. This return is
        // before save(), so it has nothing to restore.
        if (const QImage* picture = Picture(marker.image.c_str(), marker.baseurl)) {
            painter->drawImage(box, *picture);
            return;
        }
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    switch (marker.marker_type) {
    case litehtml::list_style_type_circle:
        painter->setPen(ToQColor(marker.color));
        painter->setBrush(Qt::NoBrush);
        // The outline's pen adds a pixel at the right and bottom, so the ellipse is made one
        // smaller to stay within the box.
        painter->drawEllipse(box.adjusted(0, 0, -1, -1));
        break;
    case litehtml::list_style_type_disc:
        painter->setPen(Qt::NoPen);
        painter->setBrush(ToQColor(marker.color));
        painter->drawEllipse(box);
        break;
    case litehtml::list_style_type_square:
        painter->fillRect(box, ToQColor(marker.color));
        break;
    default:
        break;  // numbered markers come as text
    }
    painter->restore();
}

// Loads nothing. The address must be spelt exactly as Picture spells it, fully encoded, or the
// picture would be fetched under a key that is never found. A picture named twice is reported
// twice.
void LiteContainer::load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, bool) {
    if (!sources_.pictureNamed || !src || !*src) return;
    const QUrl address = Resolve(src, baseurl ? baseurl : "");
    if (address.isValid()) sources_.pictureNamed(address.toString(QUrl::FullyEncoded).toStdString());
}

// Null stands for a missing picture and for one that holds no image, so callers test only the
// pointer. It points into the map in sources_, which must stay unchanged while it is used.
const QImage* LiteContainer::Picture(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl) const {
    if (!sources_.pictures || !src || !*src) return nullptr;
    const QUrl address = Resolve(src, baseurl ? baseurl : "");
    const auto found = sources_.pictures->find(address.toString(QUrl::FullyEncoded).toStdString());
    return found == sources_.pictures->end() || found->second.isNull() ? nullptr : &found->second;
}

// A picture not at hand measures 0 by 0.
void LiteContainer::get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, litehtml::size& sz) {
    const QImage* picture = Picture(src, baseurl);
    sz.width = picture ? picture->width() : 0;
    sz.height = picture ? picture->height() : 0;
}

void LiteContainer::draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) {
    QPainter* painter = PainterOf(hdc);
    const QRect clip = ToQRect(bg.clip_box);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Both clips narrow whatever set_clip left in force, so a background stays inside its rounded
    // border box, its own clip box and any enclosing clip. The colour goes first, with the picture
    // over it.
    painter->setClipPath(RoundedRect(ToQRect(bg.border_box), bg.border_radius), Qt::IntersectClip);
    painter->setClipRect(clip, Qt::IntersectClip);
    if (bg.color.alpha > 0) painter->fillRect(clip, ToQColor(bg.color));
    const QImage* picture = bg.image.empty() ? nullptr : Picture(bg.image.c_str(), bg.baseurl.c_str());
    const QSize box(bg.image_size.width, bg.image_size.height);
    // An empty box would scale the picture to nothing. A side of 4096 is still drawn; beyond that
    // the picture is left out and the colour stays.
    if (picture && !box.isEmpty() && box.width() <= kPictureBoxSide && box.height() <= kPictureBoxSide)
        DrawPicture(*painter, *picture, QRect(QPoint(bg.position_x, bg.position_y), box), bg.repeat, clip);
    painter->restore();
}

void LiteContainer::DrawPicture(QPainter& painter, const QImage& picture, const QRect& tile, int repeat,
                                const QRect& clip) {
    // The brush repeats without end in both directions, so the filled area alone decides the
    // repetition: the tile itself, a strip across or down the clip, or the whole clip.
    QRect area;
    switch (repeat) {
    case litehtml::background_repeat_no_repeat: area = tile; break;
    case litehtml::background_repeat_repeat_x: area = QRect(clip.left(), tile.top(), clip.width(), tile.height()); break;
    case litehtml::background_repeat_repeat_y: area = QRect(tile.left(), clip.top(), tile.width(), clip.height()); break;
    default: area = clip; break;
    }
    // Scaled as it is painted, and only where it shows: a small picture
    // drawn large never becomes a large picture in memory.
    QBrush brush(picture);
    QTransform placed;
    // Moved first and scaled second, so the offset stays in page pixels. A picture 100 wide for a
    // tile 50 wide is scaled by 0.5 and still starts at the tile's left edge.
    placed.translate(tile.left(), tile.top());
    if (tile.size() != picture.size()) {
        placed.scale(static_cast<qreal>(tile.width()) / picture.width(),
                     static_cast<qreal>(tile.height()) / picture.height());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
    }
    brush.setTransform(placed);
    painter.fillRect(area & clip, brush);
}

void LiteContainer::draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders,
                                 const litehtml::position& draw_pos, bool) {
    QPainter* painter = PainterOf(hdc);
    const QRect box = ToQRect(draw_pos);
    auto visible = [](const litehtml::border& b) {
        return b.width > 0 && b.style != litehtml::border_style_none && b.style != litehtml::border_style_hidden;
    };
    if (visible(borders.top)) painter->fillRect(box.left(), box.top(), box.width(), borders.top.width, ToQColor(borders.top.color));
    // QRect's bottom() is the last row inside, hence the 1 added: a box at 10 that is 20 tall has
    // its bottom at 29, and a border of 3 fills rows 27 to 29. The right side works alike.
    if (visible(borders.bottom))
        painter->fillRect(box.left(), box.bottom() + 1 - borders.bottom.width, box.width(), borders.bottom.width,
                          ToQColor(borders.bottom.color));
    // The sides are painted after top and bottom and so cover the corners.
    if (visible(borders.left)) painter->fillRect(box.left(), box.top(), borders.left.width, box.height(), ToQColor(borders.left.color));
    if (visible(borders.right))
        painter->fillRect(box.right() + 1 - borders.right.width, box.top(), borders.right.width, box.height(),
                          ToQColor(borders.right.color));
}

void LiteContainer::set_base_url(const litehtml::tchar_t* base_url) {
    if (!base_url || !*base_url) return;
    // Resolved against the page and not the current base, so a second call replaces the first
    // instead of building on it.
    const QUrl base = page_.resolved(QUrl(QString::fromUtf8(base_url).trimmed()));
    // Only a web address may stand for the page's own.
    if (base.isValid() && (base.scheme() == u"http" || base.scheme() == u"https")) base_ = base;
}

void LiteContainer::transform_text(litehtml::tstring& text, litehtml::text_transform tt) {
    QString value = QString::fromUtf8(text);
    switch (tt) {
    // The whole string is replaced, as a change of case can change its length: the German sharp s
    // becomes two letters.
    case litehtml::text_transform_uppercase: value = QLocale().toUpper(value); break;
    case litehtml::text_transform_lowercase: value = QLocale().toLower(value); break;
    case litehtml::text_transform_capitalize:
        if (!value.isEmpty()) value[0] = value[0].toUpper();
        break;
    default: return;
    }
    text = value.toStdString();
}

void LiteContainer::import_css(litehtml::tstring& text, const litehtml::tstring& url, litehtml::tstring& baseurl) {
    // The parser names the importing sheet by the address this gave it
    // (nothing for the page's own <link>s and <style>s).
    const std::string importer = baseurl;
    const QUrl address = Resolve(Unquoted(url), baseurl);
    // Addresses in the sheet resolve against the sheet itself.
    baseurl = address.toString(QUrl::FullyEncoded).toStdString();
    // Cleared first, so each refusal below leaves an empty sheet. The budget is asked twice:
    // before the sheet is looked up, and again with its cost once that is known. Empty sheets are
    // not counted.
    text.clear();
    if (!sources_.styleSheet || !address.isValid() || !imports_.MayImport(importer, baseurl)) return;
    const StyleSheetText* sheet = sources_.styleSheet(baseurl);
    if (sheet && !sheet->text.empty() && imports_.Take(importer, baseurl, *sheet)) text = sheet->text;
}

// The state is saved before the clip narrows, so nested clips come off one at a time, in reverse
// order.
void LiteContainer::set_clip(const litehtml::position& pos, const litehtml::border_radiuses& radius, bool, bool) {
    if (!painter_) return;
    painter_->save();
    ++clips_;
    painter_->setClipPath(RoundedRect(ToQRect(pos), radius), Qt::IntersectClip);
}

void LiteContainer::del_clip() {
    // Without the count, a surplus call would undo a state that set_clip did not save.
    if (!painter_ || clips_ == 0) return;
    painter_->restore();
    --clips_;
}

void LiteContainer::get_client_rect(litehtml::position& client) const {
    client = litehtml::position(0, 0, viewport_.width(), viewport_.height());
}

void LiteContainer::get_media_features(litehtml::media_features& media) const {
    media.type = litehtml::media_type_screen;
    // Device and view sizes are the same, so both kinds of media query give the same answer. The
    // resolution of 96 matches the one pt_to_px converts with.
    media.width = media.device_width = viewport_.width();
    media.height = media.device_height = viewport_.height();
    media.color = 8;
    media.color_index = 0;
    media.monochrome = 0;
    media.resolution = 96;
}

void LiteContainer::get_language(litehtml::tstring& language, litehtml::tstring& culture) const {
    // Fixed, whatever the system's locale, whereas transform_text follows QLocale.
    language = "en";
    culture.clear();
}

}  // namespace vorn
