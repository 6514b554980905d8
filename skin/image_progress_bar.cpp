/*
 * Draws a progress bar from layered pictures in an off-screen buffer and copies the result to the
 * widget. The free functions turn position, range and direction into pixel rectangles and touch no
 * widget state. Setters store a value or picture and end in Refresh, which leads to Compose
 * directly or through paintEvent. Since each setter shows its result at once, their order is
 * visible: with the default maximum of 100, setting position 500 before maximum 1000 briefly shows
 * a full bar.
 */
#include "skin/image_progress_bar.h"

#include <QPainter>
#include <algorithm>

namespace vorn {
namespace {

// 128-bit intermediates, so that differences and products of any 64-bit
// values stay exact.
__extension__ using Wide = __int128;

// The bar's pictures are opaque: the alpha byte is set, the colour bytes are
// kept as stored (no blending against any colour).
QImage DropAlpha(const QImage& picture) {
    // Null stays null, which Compose takes as a missing layer.
    if (picture.isNull()) return {};
    QImage pixels = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < pixels.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(pixels.scanLine(y));
        for (int x = 0; x < pixels.width(); ++x) row[x] |= 0xFF000000u;
    }
    return pixels.convertToFormat(QImage::Format_RGB32);
}

}  // namespace

std::int64_t FilledLength(std::int64_t position, std::int64_t min, std::int64_t max, int extent) {
    // Also keeps the divisor below positive.
    if (position <= min || max <= min) return 0;
    // Multiplying before dividing keeps the fraction: position 50 in 0..200 over 30 pixels gives
    // 1500 / 200 = 7, where dividing first would give 0.
    const Wide length = (static_cast<Wide>(position) - min) * extent / (static_cast<Wide>(max) - min);
    // A position beyond max is cut here: 150 in 0..100 over 200 pixels gives 300, returned as 200.
    return static_cast<std::int64_t>(std::min<Wide>(length, extent));
}

// Expects a length within the extent, as FilledLength returns for a widget's size. Growth toward
// the left or top moves the origin: width 200 and length 50 from the right give x = 150.
QRect FilledRect(ProgressDirection direction, QSize size, std::int64_t length) {
    const int w = size.width();
    const int h = size.height();
    const int l = static_cast<int>(length);
    switch (direction) {
    case ProgressDirection::pdLeftToRight: return QRect(0, 0, l, h);
    case ProgressDirection::pdRightToLeft: return QRect(w - l, 0, l, h);
    case ProgressDirection::pdTopToBottom: return QRect(0, 0, w, l);
    case ProgressDirection::pdBottomToTop: return QRect(0, h - l, w, l);
    }
    return {};
}

// Halves are truncated, so a peak 7 wide at l = 50 spans 47 to 53 and is scaled to 6. Across the
// bar the size is kept unless the peak exceeds the bar by an odd amount: heights 20 and 23 give -1
// to 21, which is 22.
QRect PeakRect(ProgressDirection direction, QSize size, std::int64_t length, QSize peakSize, int offsetX,
               int offsetY) {
    const int w = size.width();
    const int h = size.height();
    const int l = static_cast<int>(length);
    const int pw = peakSize.width();
    const int ph = peakSize.height();
    int left = 0, top = 0, right = 0, bottom = 0;
    switch (direction) {
    case ProgressDirection::pdLeftToRight:
        left = l - pw / 2, right = l + pw / 2, top = (h - ph) / 2, bottom = (h + ph) / 2;
        break;
    case ProgressDirection::pdRightToLeft:
        left = w - l - pw / 2, right = w - l + pw / 2, top = (h - ph) / 2, bottom = (h + ph) / 2;
        break;
    case ProgressDirection::pdTopToBottom:
        left = (w - pw) / 2, right = (w + pw) / 2, top = l - ph / 2, bottom = l + ph / 2;
        break;
    case ProgressDirection::pdBottomToTop:
        left = (w - pw) / 2, right = (w + pw) / 2, top = h - l - ph / 2, bottom = h - l + ph / 2;
        break;
    }
    return QRect(left + offsetX, top + offsetY, right - left, bottom - top);
}

ImageProgressBar::ImageProgressBar(QWidget* parent) : QWidget(parent) {
    resize(200, 20);
    // Qt then skips erasing the background, so paintEvent must cover the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ImageProgressBar::SetBackground(const QImage& picture) {
    background_ = DropAlpha(picture);
    // Resizing comes before Refresh so that Compose works with the new size; a null picture leaves
    // the size alone.
    if (!background_.isNull()) resize(background_.size());
    Refresh();
}

void ImageProgressBar::SetBar(const QImage& picture) {
    bar_ = DropAlpha(picture);
    Refresh();
}

void ImageProgressBar::SetPeak(const QImage& picture) {
    peak_ = picture;
    Refresh();
}

void ImageProgressBar::SetDecoration(const QImage& picture) {
    decoration_ = picture;
    Refresh();
}

void ImageProgressBar::SetPosition(std::int64_t position) {
    position_ = position;
    Refresh();
}

void ImageProgressBar::SetMax(std::int64_t max) {
    max_ = max;
    Refresh();
}

void ImageProgressBar::SetMin(std::int64_t min) {
    min_ = min;
    Refresh();
}

void ImageProgressBar::SetProgressDirection(ProgressDirection direction) {
    direction_ = direction;
    Refresh();
}

void ImageProgressBar::SetPeakX(int offset) {
    peakOffsetX_ = offset;
    Refresh();
}

void ImageProgressBar::SetPeakY(int offset) {
    peakOffsetY_ = offset;
    Refresh();
}

void ImageProgressBar::SetDecorX(int offset) {
    decorationOffsetX_ = offset;
    Refresh();
}

void ImageProgressBar::SetDecorY(int offset) {
    decorationOffsetY_ = offset;
    Refresh();
}

// Every change shows at once: a visible control is painted now (the paint
// composes); a hidden one only composes, so Buffer is always current.
void ImageProgressBar::Refresh() {
    // repaint() paints before returning, unlike update(), so progress shows even while the caller
    // keeps the event loop waiting.
    if (isVisible())
        repaint();
    else
        Compose();
}

void ImageProgressBar::Compose() {
    const QSize area = size();
    // Checked on every run because a resize need not come through a setter. New QImage pixels are
    // uninitialised, hence the fill.
    if (buffer_.size() != area) {
        buffer_ = QImage(area, QImage::Format_RGB32);
        buffer_.fill(Qt::black);
    }
    // An empty size makes a null image, which QPainter cannot paint on.
    if (area.isEmpty()) return;
    QPainter painter(&buffer_);
    if (!background_.isNull()) painter.drawImage(0, 0, background_);

    const bool horizontal = direction_ == ProgressDirection::pdLeftToRight ||
                            direction_ == ProgressDirection::pdRightToLeft;
    if (position_ > min_ && max_ > min_) {
        const std::int64_t length =
            FilledLength(position_, min_, max_, horizontal ? area.width() : area.height());
        const QRect filled = FilledRect(direction_, area, length);
        if (!bar_.isNull()) {
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            // The same rectangle selects source and destination, so the bar picture is uncovered
            // in place, neither shifted nor scaled.
            painter.drawImage(filled.topLeft(), bar_, filled);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        // The peak disappears once the maximum is reached, but shows at length 0 when position is
        // just above min.
        if (!peak_.isNull() && position_ < max_) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(PeakRect(direction_, area, length, peak_.size(), peakOffsetX_, peakOffsetY_), peak_);
        }
    }
    if (!decoration_.isNull())
        painter.drawImage(QPoint(decorationOffsetX_, decorationOffsetY_), decoration_);
}

// Composing first picks up the current size, and the widget receives only the finished picture.
void ImageProgressBar::paintEvent(QPaintEvent*) {
    Compose();
    QPainter painter(this);
    painter.drawImage(0, 0, buffer_);
}

}  // namespace vorn
