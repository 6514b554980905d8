#pragma once
// The language the launcher starts in: the player's, where the system's
// interface is in one of the launcher's languages, else the first.
#include <string>

#include "platform/interface_language.h"
#include "settings/languages.h"

namespace vorn {

inline const Language& StartingLanguage(const std::string& systemLanguage = platform::InterfaceLanguage()) {
    for (const Language& language : Languages)
        if (systemLanguage == language.suffix) return language;
    return Languages.front();
}

}  // namespace vorn
