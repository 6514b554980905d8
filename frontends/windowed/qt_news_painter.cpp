/*
 * Decodes a news page's text and pictures, and measures and draws its content with Qt. CreateFont
 * hands out ids under which the fonts are kept; measuring and drawing look them up, and an unknown
 * id measures 0 or draws nothing. Drawing goes to the painter given to SetPainter and is skipped
 * while there is none, but fonts can be created and text measured without one. PushClip saves a
 * painter state that PopClip restores, so the two have to be paired within one paint.
 */
#include "frontends/windowed/qt_news_painter.h"

#include <QBuffer>
#include <QByteArray>
#include <QFontMetrics>
#include <QImageReader>
#include <QLocale>
#include <QPainterPath>
#include <QStringDecoder>
#include <QStringList>
#include <algorithm>

namespace vorn {
namespace {

QColor ToQColor(NewsColour c) { return QColor(c.red, c.green, c.blue, c.alpha); }
QRect ToQRect(const NewsRect& r) { return QRect(r.x, r.y, r.width, r.height); }
QString FromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A reader of `bytes`, which must outlive it.
struct PictureReader {
    explicit PictureReader(std::string_view bytes)
        : data(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()))), buffer(&data) {
        buffer.open(QIODevice::ReadOnly);
        reader.setDevice(&buffer);
    }
    // The order of these members matters: the buffer points at the data and the reader at the
    // buffer, so they are built in this order and destroyed in reverse. The data itself is a view,
    // since fromRawData copies nothing.
    QByteArray data;
    QBuffer buffer;
    QImageReader reader;
};

}  // namespace

bool QtNewsDecoders::ToUtf8(std::string_view bytes, const std::string& charset, std::string& utf8) const {
    QStringDecoder decoder(charset.c_str());
    // A charset Qt does not know leaves `utf8` untouched. Malformed bytes are no failure: they
    // decode to replacement characters.
    if (!decoder.isValid()) return false;
    utf8 = QString(decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())))).toStdString();
    return true;
}

void QtNewsDecoders::PictureSize(std::string_view bytes, int& width, int& height) const {
    PictureReader picture(bytes);
    const QSize size = picture.reader.size();  // from the header, before any pixel is unpacked
    // Bytes that are no readable picture, or whose format does not tell its size up front, give 0
    // by 0.
    width = size.isValid() ? size.width() : 0;
    height = size.isValid() ? size.height() : 0;
}

std::shared_ptr<const NewsPicture> QtNewsDecoders::DecodePicture(std::string_view bytes) const {
    PictureReader picture(bytes);
    const QImage decoded = picture.reader.read();
    if (decoded.isNull()) return nullptr;
    return std::make_shared<QtNewsPicture>(decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

NewsFontId QtNewsPainter::CreateFont(const NewsFont& wanted, NewsFontMetrics& metrics) {
    Font font;
    QStringList families;
    for (const std::string& family : wanted.families) families << QString::fromStdString(family);
    font.font.setFamilies(families);
    // Qt refuses a pixel size of 0 or less, so the smallest font is one pixel.
    font.font.setPixelSize(std::max(1, wanted.pixelSize));
    // Weights outside the range are pulled to its ends: 1000 becomes 900, and 0 becomes 100.
    font.font.setWeight(static_cast<QFont::Weight>(std::clamp(wanted.weight, 100, 900)));
    font.font.setItalic(wanted.italic);
    font.font.setUnderline(wanted.underline);
    font.font.setStrikeOut(wanted.strikeOut);
    font.font.setOverline(wanted.overline);
    const QFontMetrics measured(font.font);
    // Kept with the font because DrawText needs it at each call to find the baseline.
    font.ascent = measured.ascent();
    metrics.ascent = measured.ascent();
    metrics.descent = measured.descent();
    metrics.height = measured.height();
    metrics.xHeight = measured.xHeight();
    // Ids count up and are not handed out again after DeleteFont, so a stale id finds nothing
    // rather than another font.
    const NewsFontId id = nextFont_++;
    fonts_.emplace(id, std::move(font));
    return id;
}

void QtNewsPainter::DeleteFont(NewsFontId font) { fonts_.erase(font); }

int QtNewsPainter::TextWidth(std::string_view utf8, NewsFontId font) {
    const auto found = fonts_.find(font);
    return found == fonts_.end() ? 0 : QFontMetrics(found->second.font).horizontalAdvance(FromUtf8(utf8));
}

std::string QtNewsPainter::ChangeCase(std::string_view utf8, NewsTextCase textCase) {
    QString value = FromUtf8(utf8);
    switch (textCase) {
    // The default locale decides the mapping, and the text can grow ("ß" becomes "SS"), so a width
    // measured before the change no longer holds.
    case NewsTextCase::Upper: value = QLocale().toUpper(value); break;
    case NewsTextCase::Lower: value = QLocale().toLower(value); break;
    case NewsTextCase::Capitalize:
        if (!value.isEmpty()) value[0] = value[0].toUpper();
        break;
    }
    return value.toStdString();
}

void QtNewsPainter::DrawText(std::string_view utf8, NewsFontId font, NewsColour colour, int left, int top) {
    const auto found = fonts_.find(font);
    if (!painter_ || found == fonts_.end()) return;
    painter_->setFont(found->second.font);
    painter_->setPen(ToQColor(colour));
    // Qt places text by its baseline, the caller by its top edge: with top 10 and ascent 12 the
    // baseline is at 22.
    painter_->drawText(QPoint(left, top + found->second.ascent), FromUtf8(utf8));
}

void QtNewsPainter::FillRect(const NewsRect& box, NewsColour colour) {
    if (painter_) painter_->fillRect(ToQRect(box), ToQColor(colour));
}

void QtNewsPainter::DrawEllipse(const NewsRect& box, NewsColour colour, bool filled) {
    if (!painter_) return;
    painter_->save();
    painter_->setRenderHint(QPainter::Antialiasing);
    painter_->setPen(filled ? QPen(Qt::NoPen) : QPen(ToQColor(colour)));
    painter_->setBrush(filled ? QBrush(ToQColor(colour)) : QBrush(Qt::NoBrush));
    // A one-pixel outline reaches one pixel beyond its rectangle to the right and below: for a box
    // 10 wide, a rectangle of 9 keeps the outline within the box.
    painter_->drawEllipse(filled ? ToQRect(box) : ToQRect(box).adjusted(0, 0, -1, -1));
    painter_->restore();
}

void QtNewsPainter::DrawPicture(const NewsPicture& picture, const NewsRect& tile, const NewsRect& area) {
    if (!painter_) return;
    const QImage& image = static_cast<const QtNewsPicture&>(picture).Image();  // this front end decoded it
    // Scaled as it is painted, and only where it shows: a small picture
    // drawn large never becomes a large picture in memory.
    QBrush brush(image);
    QTransform placed;
    // The brush repeats the picture in both directions from the tile's corner, so an area larger
    // than the tile is filled with copies of it.
    placed.translate(tile.x, tile.y);
    painter_->save();
    if (tile.width != image.width() || tile.height != image.height()) {
        // Coming after translate, the scale leaves the offset in painter units. A picture 200 wide
        // in a tile 50 wide is scaled by 0.25.
        placed.scale(static_cast<qreal>(tile.width) / image.width(), static_cast<qreal>(tile.height) / image.height());
        painter_->setRenderHint(QPainter::SmoothPixmapTransform);
    }
    brush.setTransform(placed);
    painter_->fillRect(ToQRect(area), brush);
    painter_->restore();
}

void QtNewsPainter::PushClip(const NewsRect& box, int radius) {
    if (!painter_) return;
    // Saved before the clip is set, so that PopClip brings back both the outer clip and the render
    // hints. Clips intersect, so a nested one can only narrow what shows.
    painter_->save();
    ++clips_;
    if (radius <= 0) {
        painter_->setClipRect(ToQRect(box), Qt::IntersectClip);
        return;
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(ToQRect(box)), radius, radius);
    painter_->setRenderHint(QPainter::Antialiasing);
    painter_->setClipPath(path, Qt::IntersectClip);
}

void QtNewsPainter::PopClip() {
    // Without the count, a PopClip too many would restore a state that PushClip did not save.
    if (!painter_ || clips_ == 0) return;
    painter_->restore();
    --clips_;
}

}  // namespace vorn
