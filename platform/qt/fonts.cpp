/*
 * Registers a font from memory with Qt, working on a copy of the bytes; a negative id means Qt
 * refused them.
 */
#include "platform/qt/fonts.h"

#include <QByteArray>
#include <QFontDatabase>

namespace platform {

bool RegisterPrivateFont(std::span<const std::byte> fontFile) {
    if (fontFile.empty()) return false;
    const QByteArray bytes(reinterpret_cast<const char*>(fontFile.data()), qsizetype(fontFile.size()));
    return QFontDatabase::addApplicationFontFromData(bytes) >= 0;
}

}  // namespace platform
