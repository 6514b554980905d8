#pragma once
// The form's two progress bars: trough, fill and the peak at the filled end.
#include <QColor>
#include <QImage>
#include <QSize>

namespace skinrender {

struct BarColours {
    QColor top, upper, lower, bottom;
    QColor head;
};

// The empty trough, opaque.
QImage BarBackground(QSize size);
// The filled bar, opaque: a metal gradient with flowing streaks.
QImage BarFill(QSize size, const BarColours& colours, int seed);
// The peak: a comet whose head sits at `headX` (where the filled part ends
// once the form's peak offset is applied) with a tail trailing to the left.
QImage BarPeak(QSize size, qreal headX, QColor colour);

}  // namespace skinrender
