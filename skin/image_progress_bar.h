#pragma once
// ImageProgressBar: the skinned progress bar, drawn from pictures: a background,
// a bar of which the filled part is copied, a peak centred on the moving end
// of the bar, and a decoration on top. Every setter composes the control anew
// in an off-screen buffer and shows it with one copy.
//
// Usage from a window:
//   auto* bar = new ImageProgressBar(parent);  // owned by the parent widget
//   bar->move(236, 477);
//   bar->SetBackground(bg);                  // also sizes the control
//   bar->SetBar(fill); bar->SetPeak(peak); bar->SetPeakX(-59);
//   bar->SetMax(total); bar->SetPosition(done);
#include <QImage>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <cstdint>

namespace vorn {

// Where the filled part starts and which way it grows.
enum class ProgressDirection { pdLeftToRight = 0, pdRightToLeft = 1, pdBottomToTop = 2, pdTopToBottom = 3 };

// Length of the filled part along an extent of `extent` pixels:
// (position - min) * extent / (max - min), truncated toward zero, at most
// `extent`. 0 when position <= min or max <= min. Exact for every 64-bit input.
std::int64_t FilledLength(std::int64_t position, std::int64_t min, std::int64_t max, int extent);

// The rectangle of the bar that is copied for a filled length `length`.
QRect FilledRect(ProgressDirection direction, QSize size, std::int64_t length);

// The rectangle the peak is scaled into for a filled length `length`; along
// the direction of growth it is 2 * (peak size / 2) long.
QRect PeakRect(ProgressDirection direction, QSize size, std::int64_t length, QSize peakSize, int offsetX,
               int offsetY);

class ImageProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit ImageProgressBar(QWidget* parent = nullptr);

    // Opaque pictures: their alpha is dropped (colours kept as stored).
    // SetBackground also gives the control the background's size.
    void SetBackground(const QImage& picture);
    void SetBar(const QImage& picture);
    // Pictures drawn blended by their alpha.
    void SetPeak(const QImage& picture);
    void SetDecoration(const QImage& picture);

    // Values are stored unchecked and the control is painted at once.
    void SetPosition(std::int64_t position);
    void SetMax(std::int64_t max);
    void SetMin(std::int64_t min);
    void SetProgressDirection(ProgressDirection direction);
    void SetPeakX(int offset);
    void SetPeakY(int offset);
    void SetDecorX(int offset);
    void SetDecorY(int offset);

    std::int64_t Position() const { return position_; }
    std::int64_t Max() const { return max_; }
    std::int64_t Min() const { return min_; }
    ProgressDirection Direction() const { return direction_; }
    int PeakOffsetX() const { return peakOffsetX_; }
    int PeakOffsetY() const { return peakOffsetY_; }
    int DecorationOffsetX() const { return decorationOffsetX_; }
    int DecorationOffsetY() const { return decorationOffsetY_; }

    // The last composed picture (what the control shows).
    const QImage& Buffer() const { return buffer_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Compose();
    void Refresh();

    QImage bar_;
    QImage background_;
    QImage peak_;
    QImage decoration_;
    QImage buffer_;
    int peakOffsetX_ = 0;
    int peakOffsetY_ = 0;
    int decorationOffsetX_ = 0;
    int decorationOffsetY_ = 0;
    std::int64_t position_ = 0;
    std::int64_t min_ = 0;
    std::int64_t max_ = 100;
    ProgressDirection direction_ = ProgressDirection::pdLeftToRight;
};

}  // namespace vorn
