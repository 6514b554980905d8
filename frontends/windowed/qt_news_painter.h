#pragma once
// The news core's painter and decoders on Qt: fonts through QFont, drawing
// through the QPainter of the paint under way, the page's text through
// QStringDecoder and its pictures through QImageReader.
#include <QFont>
#include <QImage>
#include <QPainter>
#include <map>
#include <memory>

#include "window/news/news_painter.h"

namespace vorn {

class QtNewsPicture : public NewsPicture {
public:
    explicit QtNewsPicture(QImage image) : image_(std::move(image)) {}
    int Width() const override { return image_.width(); }
    int Height() const override { return image_.height(); }
    const QImage& Image() const { return image_; }

private:
    QImage image_;  // premultiplied ARGB
};

class QtNewsDecoders : public NewsDecoders {
public:
    bool ToUtf8(std::string_view bytes, const std::string& charset, std::string& utf8) const override;
    void PictureSize(std::string_view bytes, int& width, int& height) const override;
    std::shared_ptr<const NewsPicture> DecodePicture(std::string_view bytes) const override;
};

class QtNewsPainter : public NewsPainter {
public:
    // The painter of the paint under way (none between paints).
    void SetPainter(QPainter* painter) { painter_ = painter; }

    NewsFontId CreateFont(const NewsFont& font, NewsFontMetrics& metrics) override;
    void DeleteFont(NewsFontId font) override;
    int TextWidth(std::string_view utf8, NewsFontId font) override;
    std::string ChangeCase(std::string_view utf8, NewsTextCase textCase) override;
    void DrawText(std::string_view utf8, NewsFontId font, NewsColour colour, int left, int top) override;
    void FillRect(const NewsRect& box, NewsColour colour) override;
    void DrawEllipse(const NewsRect& box, NewsColour colour, bool filled) override;
    void DrawPicture(const NewsPicture& picture, const NewsRect& tile, const NewsRect& area) override;
    void PushClip(const NewsRect& box, int radius) override;
    void PopClip() override;

private:
    struct Font {
        QFont font;
        int ascent = 0;
    };
    std::map<NewsFontId, Font> fonts_;
    NewsFontId nextFont_ = 1;
    QPainter* painter_ = nullptr;
    int clips_ = 0;  // painter states saved by PushClip
};

}  // namespace vorn
