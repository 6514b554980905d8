#pragma once
// The fonts the texts name: each language's text 0 says which font resource
// to register and which face its labels use ("<font resource>|<font face>").
#include <string>

#include "core/entry.h"

namespace vorn {

inline std::string FontResourceOf(const std::u16string& fontText) {
    const auto bar = fontText.find(u'|');
    return bar == std::u16string::npos ? std::string() : ToUtf8(fontText.substr(0, bar));
}

inline std::u16string FontFaceOf(const std::u16string& fontText) {
    const auto bar = fontText.find(u'|');
    return bar == std::u16string::npos ? fontText : fontText.substr(bar + 1);
}

}  // namespace vorn
