#pragma once
// The language the player's system shows its interface in.
#include <string>
#include <string_view>

namespace platform {

// Its ISO 639 code in lower case ("ar", "en", ...); empty when the system
// does not say.
std::string InterfaceLanguage();

// The language code at the start of a locale or language name
// ("ar_EG.UTF-8", "ar-SA", "ar@latin"): lower case; empty for "C", "POSIX"
// and names that start with no letters.
std::string LanguageOfLocaleName(std::string_view name);

}  // namespace platform
