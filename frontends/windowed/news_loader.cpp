#include "frontends/windowed/news_loader.h"

#include <stdexcept>

#include "engine/fetch/bounded_get.h"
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

// The view fetches through the launcher's transfers: the module links no
// libcurl of its own, and the page honours what the update does (the
// certificate authorities the environment names, the proxy, TLS checks).
void FillFetch(NewsViewHooks& hooks) {
    if (hooks.fetch) return;
    hooks.fetch = [](const std::string& url, const BoundedGetLimits& limits, const std::atomic<bool>* cancel) {
        return BoundedGet(url, limits, ConnectionSettings{}, cancel);
    };
}

}  // namespace

NewsViewFactory NewsViews() {
    if (const NewsViewFactory factory = Override())
        return [factory](QWidget* parent, NewsViewHooks hooks) {
            FillFetch(hooks);
            return factory(parent, std::move(hooks));
        };
    const NewsViewEntry entry = LoadEntry();
    return [entry](QWidget* parent, NewsViewHooks hooks) {
        FillFetch(hooks);
        return std::unique_ptr<NewsView>(entry(parent, &hooks));
    };
}

void SetNewsViews(NewsViewFactory factory) { Override() = std::move(factory); }

}  // namespace vorn
