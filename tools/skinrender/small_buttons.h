#pragma once
// The form's small buttons: link and window glyphs, and the language flags,
// each in four poses.
#include <QImage>
#include <utility>

#include "tools/skinrender/fonts.h"

namespace skinrender {

enum class Pose { Up, Over, Down, Dis };
inline constexpr std::pair<Pose, const char*> kPoses[] = {
    {Pose::Up, "up"}, {Pose::Over, "over"}, {Pose::Down, "down"}, {Pose::Dis, "dis"}};

// A glyph on a nearly clear plate: the whole rectangle stays clickable (alpha
// 1 everywhere), the glyph is gilded, brighter on hover, pressed a pixel down.
QImage IconPose(const QImage& glyph, Pose pose);

// The two language buttons' flags, 19 x 12, and a flag in one pose.
QImage EnglishFlag(const Families& families);
QImage ArabicFlag(const Families& families);
QImage FlagPose(const QImage& flag, Pose pose);

}  // namespace skinrender
