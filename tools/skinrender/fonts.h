#pragma once
// The font families the skin's texts are drawn in.
#include <QString>

namespace skinrender {

struct Families {
    QString latin;
    QString latinBold;
    QString arabic;
};

// Registers the font file with the application; throws when it cannot be read.
QString LoadFamily(const QString& file);

}  // namespace skinrender
