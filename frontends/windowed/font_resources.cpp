#include "frontends/windowed/font_resources.h"

#include "window/window_failures.h"
#include "core/entry.h"
#include "platform/qt/fonts.h"
#include "platform/resources.h"

namespace vorn {

void LoadFontResource(const std::string& name) {
    const auto bytes = platform::FindRcData(name);
    if (!bytes) FailBuild("FindResource");
    // A resource that was found may still be refused as a font, so each step fails under its own
    // name.
    if (!platform::RegisterPrivateFont(*bytes)) FailBuild("AddFontMemResourceEx");
}

}  // namespace vorn
