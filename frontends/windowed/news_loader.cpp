#include "frontends/windowed/news_loader.h"

#include <stdexcept>

#include "platform/loadable_module.h"
#include "platform/resources.h"

namespace vorn {
namespace {

constexpr const char* kModuleResource = "NEWSVIEW";

NewsViewFactory& Override() {
    static NewsViewFactory factory;
    return factory;
}

NewsViewEntry LoadEntry() {
    const auto bytes = platform::FindRcData(kModuleResource);
    if (!bytes) throw std::runtime_error("The launcher carries no news view module.");
    static const std::unique_ptr<platform::LoadableModule> module =
        platform::LoadableModule::FromBytes("vorn-news-view", *bytes);
    auto entry = reinterpret_cast<NewsViewEntry>(module->Symbol(kNewsViewEntry));
    if (!entry) throw std::runtime_error("The news view module lacks its entry.");
    return entry;
}

}  // namespace

NewsViewFactory NewsViews() {
    if (Override()) return Override();
    const NewsViewEntry entry = LoadEntry();
    return [entry](QWidget* parent, NewsViewHooks hooks) { return std::unique_ptr<NewsView>(entry(parent, &hooks)); };
}

void SetNewsViews(NewsViewFactory factory) { Override() = std::move(factory); }

}  // namespace vorn
