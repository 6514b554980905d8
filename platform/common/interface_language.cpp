/*
 * Keeps a locale name's leading letters in lower case: "de_DE.UTF-8" gives "de", while "C.UTF-8",
 * "POSIX" and an empty name give nothing.
 */
#include "platform/interface_language.h"

#include <cctype>

namespace platform {

std::string LanguageOfLocaleName(std::string_view name) {
    std::string code;
    for (const char c : name) {
        if (!std::isalpha(static_cast<unsigned char>(c))) break;
        code += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (code == "c" || code == "posix") return {};
    return code;
}

}  // namespace platform
