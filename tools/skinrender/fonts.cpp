/*
 * Turns a font file into the family name that QFont needs: the first one Qt lists, or an empty
 * string.
 */
#include "tools/skinrender/fonts.h"

#include <QFontDatabase>
#include <QStringList>
#include <stdexcept>

namespace skinrender {

QString LoadFamily(const QString& file) {
    const int id = QFontDatabase::addApplicationFont(file);
    if (id < 0) throw std::runtime_error("cannot load font " + file.toStdString());
    return QFontDatabase::applicationFontFamilies(id).value(0);
}

}  // namespace skinrender
