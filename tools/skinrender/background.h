#pragma once
// The window background (pack image -1): stone, the framed scene, the title,
// the news panel's frame, the sockets of the buttons and bars, and the crest.
#include <QImage>
#include <QString>

#include "tools/skinrender/fonts.h"

namespace skinrender {

constexpr int kWindowWidth = 980;
constexpr int kWindowHeight = 600;

// The background, kWindowWidth x kWindowHeight with a soft alpha edge; the
// sigil comes from `iconFolder`.
QImage Background(const Families& families, const QString& iconFolder);

}  // namespace skinrender
