// The news view on the web engine: the one module that links it. The
// launcher carries it as a resource and loads it after the window's first
// paint (see news_loader.h).
#include <QColor>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QWebEngineCertificateError>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <cstdlib>
#include <memory>
#include <utility>

#include "frontends/windowed/news_page.h"
#include "frontends/windowed/news_view.h"

namespace vorn {
namespace {

// The authorities file that the environment names for the update transfers
// (CURL_CA_BUNDLE first, then SSL_CERT_FILE, as the curl tool reads them).
QString CaBundleFromEnvironment() {
    for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"})
        if (const char* value = std::getenv(name); value && *value) return QString::fromLocal8Bit(value);
    return {};
}

// The web engine trusts the system's authorities only. Where the environment
// names an authorities file, a certificate that the engine refused is
// verified once more against that file, in full (chain, dates, host name),
// so that the news page trusts what the update transfers trust. The file is
// read at each refusal (they are rare), so that it is the one named now.
bool TrustedByEnvironmentBundle(const QWebEngineCertificateError& error) {
    const QString bundle = CaBundleFromEnvironment();
    if (bundle.isEmpty() || error.certificateChain().isEmpty()) return false;
    const QList<QSslCertificate> authorities = QSslCertificate::fromPath(bundle, QSsl::Pem);
    if (authorities.isEmpty()) return false;
    // QSslCertificate::verify checks against the default configuration's
    // authorities: the bundle replaces them, as it does for the transfers.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(authorities);
    QSslConfiguration::setDefaultConfiguration(configuration);
    return QSslCertificate::verify(error.certificateChain(), error.url().host()).isEmpty();
}

class WebNewsView : public NewsView {
public:
    WebNewsView(QWidget* parent, NewsViewHooks hooks) : hooks_(std::move(hooks)) {
        // A profile of its own that keeps nothing: the news page is never
        // taken from a cache.
        profile_.setHttpCacheType(QWebEngineProfile::NoCache);
        view_ = std::make_unique<QWebEngineView>(parent);
        auto* page = new NewsPage(
            &profile_, view_.get(),
            [this](const QUrl& target, bool playerClick) { return hooks_.beforeNavigate(target, playerClick); },
            [this] { hooks_.newWindow(); });
        view_->setPage(page);
        view_->hide();
        QObject::connect(view_.get(), &QWebEngineView::loadFinished, view_.get(),
                         [this](bool ok) { hooks_.loadFinished(ok); });
        QObject::connect(page, &QWebEnginePage::certificateError, page,
                         [](const QWebEngineCertificateError& error) {
                             auto answer = error;
                             if (TrustedByEnvironmentBundle(error)) answer.acceptCertificate();
                             else answer.rejectCertificate();
                         });
    }
    ~WebNewsView() override { view_.reset(); }  // the view and its page before their profile

    QWidget* Widget() override { return view_.get(); }
    void Load(const QUrl& address) override { view_->load(address); }
    QUrl Url() const override { return view_->url(); }
    void SetBackground(const QColor& colour) override { view_->page()->setBackgroundColor(colour); }

private:
    NewsViewHooks hooks_;
    QWebEngineProfile profile_;
    std::unique_ptr<QWebEngineView> view_;
};

}  // namespace

NewsView* CreateWebNewsView(QWidget* parent, const NewsViewHooks* hooks) {
    return new WebNewsView(parent, *hooks);
}

}  // namespace vorn

extern "C" __attribute__((visibility("default"))) vorn::NewsView* vorn_create_news_view(QWidget* parent,
                                                                                      const vorn::NewsViewHooks* hooks) {
    return vorn::CreateWebNewsView(parent, hooks);
}
