#pragma once
// The two large buttons of the pack: Full check and Start, in each language.
#include <QImage>
#include <QSize>
#include <QString>
#include <vector>

#include "tools/skinrender/fonts.h"

namespace skinrender {

constexpr int kStartFrames = 45;

enum class Look { Disabled, Normal, Hover };

struct ButtonStyle {
    bool primary;  // Start: ember red; Full check: dark steel
};

// One picture of a large button. `sweep` in [0, 1] places a light band
// across the plate (negative: none); `pulse` in [0, 1] brightens the core.
QImage LargeButton(const Families& families, QSize size, const QString& caption, bool arabic, Look look,
                   ButtonStyle style, qreal sweep, qreal pulse);

// Frame i of the Start button's loop: the light crosses in the first two
// thirds, the core breathes over the whole loop.
std::vector<QImage> StartFrames(const Families& families, const QString& caption, bool arabic);

// Packs frames into the XOR-chained strip: block 0 is frame 0; block i holds
// frame i XOR frame i-1 in its colour bytes, with opaque alpha. Every frame
// keeps frame 0's alpha when decoded, so frames are drawn with one alpha.
QImage XorStrip(const std::vector<QImage>& frames);

}  // namespace skinrender
