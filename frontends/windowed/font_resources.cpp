/*
 * Splits the text at its first bar: "RES|Face" gives RES and Face, while a text without a bar
 * gives an empty resource name and is itself the face.
 */
#include "frontends/windowed/font_resources.h"

#include "frontends/windowed/window_failures.h"
#include "core/entry.h"
#include "platform/qt/fonts.h"
#include "platform/resources.h"

namespace vorn {

std::string FontResourceOf(const std::u16string& fontText) {
    const auto bar = fontText.find(u'|');
    return bar == std::u16string::npos ? std::string() : ToUtf8(fontText.substr(0, bar));
}

std::u16string FontFaceOf(const std::u16string& fontText) {
    const auto bar = fontText.find(u'|');
    return bar == std::u16string::npos ? fontText : fontText.substr(bar + 1);
}

void LoadFontResource(const std::string& name) {
    const auto bytes = platform::FindRcData(name);
    if (!bytes) FailBuild("FindResource");
    // A resource that was found may still be refused as a font, so each step fails under its own
    // name.
    if (!platform::RegisterPrivateFont(*bytes)) FailBuild("AddFontMemResourceEx");
}

}  // namespace vorn
