#pragma once
// The scene behind the window's content: a moonlit range with a castle.
#include <QImage>
#include <QSize>

namespace skinrender {

QImage Scene(QSize size);

}  // namespace skinrender
