#include "platform/interface_language.h"

#include <windows.h>

namespace platform {

// The user's interface language (what Windows shows its menus in), by its
// locale name ("ar-SA").
std::string InterfaceLanguage() {
    const LANGID language = ::GetUserDefaultUILanguage();
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    if (::LCIDToLocaleName(MAKELCID(language, SORT_DEFAULT), name, LOCALE_NAME_MAX_LENGTH, 0) <= 0) return {};
    std::string ascii;
    for (const wchar_t* c = name; *c && *c < 0x80; ++c) ascii += static_cast<char>(*c);
    return LanguageOfLocaleName(ascii);
}

}  // namespace platform
