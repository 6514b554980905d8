#include "frontends/windowed/news_loader.h"

#include <QOpenGLContext>
#include <stdexcept>

#include "platform/loadable_module.h"
#include "platform/resources.h"

// Qt's application-wide OpenGL context that the web engine shares (QtGui
// exports these two for its own modules).
QOpenGLContext* qt_gl_global_share_context();
void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace vorn {
namespace {

constexpr const char* kModuleResource = "NEWSVIEW";

NewsViewFactory& Override() {
    static NewsViewFactory factory;
    return factory;
}

// The web engine draws through an OpenGL context that the whole application
// shares, and expects it to exist when its libraries load (else it takes
// itself for a plugin loaded too late, and says so). Made with the
// application, it would load the GL libraries before the skin shows (a good
// part of a second); the launcher makes it here instead, after the first
// paint, right before the module brings in the engine.
void ShareOpenGLContext() {
    if (qt_gl_global_share_context()) return;
    auto* context = new QOpenGLContext;  // lives as long as the application, as Qt's own would
    context->create();
    qt_gl_set_global_share_context(context);
}

NewsViewEntry LoadEntry() {
    ShareOpenGLContext();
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
