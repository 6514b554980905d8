#include "platform/interface_language.h"

#include <cstdlib>
#include <string_view>

namespace platform {

// As gettext chooses a program's language: the first of LC_ALL, LC_MESSAGES
// and LANG that is set decides (the "C" locale names none), and LANGUAGE,
// where set, goes before it with its first entry, but not for "C".
std::string InterfaceLanguage() {
    std::string locale;
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value) continue;
        locale = LanguageOfLocaleName(value);
        if (locale.empty()) return {};
        break;
    }
    if (const char* value = std::getenv("LANGUAGE"); value && *value && !locale.empty()) {
        std::string_view first(value);
        first = first.substr(0, first.find(':'));
        if (std::string code = LanguageOfLocaleName(first); !code.empty()) return code;
    }
    return locale;
}

}  // namespace platform
