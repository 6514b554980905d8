#include "frontends/windowed/main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <cstdio>
#include <map>
#include <set>
#include <system_error>
#include <thread>

#include "core/failure.h"
#include "frontends/windowed/font_resources.h"
#include "frontends/windowed/form_loader.h"
#include "window/game_start.h"
#include "window/links.h"
#include "engine/pass/pass_settings.h"
#include "frontends/windowed/desktop_shortcut.h"
#include "settings/languages.h"
#include "window/starting_language.h"
#include "settings/settings.h"
#include "skin/skin_shape.h"
#include "frontends/windowed/qt_image.h"
#include "settings/texts.h"
#include "window/window_failures.h"
#include "frontends/windowed/skin_widgets.h"
#include "frontends/windowed/news_loader.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/resources.h"
#include "platform/qt/taskbar_dbus.h"

namespace vorn {

SkinForm* MainForm = nullptr;
SkinForm* MainFormFG = nullptr;
bool DragHit = false;

namespace {

constexpr std::int32_t kPackResource = 1;
constexpr std::int32_t kSkinImage = -1;
constexpr const char* kFormResource = "TMAINFORM";

}  // namespace

void WakeWindowThread() {
    if (auto* application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, [] {}, Qt::QueuedConnection);
}

std::unique_ptr<PreparedSkin> StartPreparingSkin(std::future<FormLayout>* formLayout) {
    // The form starts in its starting language: its large buttons' pictures.
    std::vector<std::int32_t> pictures;
    const int base = StartingLanguage().base;
    for (const int first : {picture::FullCheckButton, picture::StartButton})
        for (int pose = 0; pose < 3; ++pose) pictures.push_back(base + first + pose);
    std::function<void()> alongside;
    if (formLayout) {
        auto promise = std::make_shared<std::promise<FormLayout>>();
        *formLayout = promise->get_future();
        alongside = [promise] {
            try {
                promise->set_value(LoadFormLayout(kFormResource));
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        };
    }
    return std::make_unique<PreparedSkin>(kPackResource, kSkinImage, std::move(pictures), std::move(alongside),
                                          WakeWindowThread);
}

namespace {

void RegisterFonts() {
    // Each font once, though languages share it: every registration costs
    // the font database a scan of the file.
    std::set<std::string> registered;
    for (const Language& language : Languages) {
        const std::string text = platform::LoadStringResource(language.base);
        if (text.empty()) continue;
        const std::string font = FontResourceOf(FromUtf8(text));
        if (registered.insert(font).second) LoadFontResource(font);
    }
}

}  // namespace

std::future<void> StartRegisteringFonts(std::function<void()> finished) {
    return std::async(std::launch::async, [finished = std::move(finished)] {
        struct Finish {
            const std::function<void()>& finished;
            ~Finish() {
                if (finished) finished();  // however the registration ended
            }
        } finish{finished};
        RegisterFonts();
    });
}

// ---------------------------------------------------------------------------
// Construction from the form.

SkinForm::SkinForm(QWidget* owner, Options options) : QWidget(owner), options_(options) {
    // The foreground is a tool window of the backdrop: no taskbar entry of its
    // own, kept above it and minimised with it by the window manager.
    setWindowFlags(owner ? Qt::Tool | Qt::FramelessWindowHint : Qt::Window | Qt::FramelessWindowHint);
    BuildControls();
}

SkinForm::~SkinForm() {
    // No pass starts any more (the wait for the pass below serves the window
    // thread's calls); the news view first, then the controller with the pass
    // (waiting for it), then the rest; the widgets, children of the window, go
    // before the controls they present.
    passPending_ = false;
    if (transfersLoaded_.valid()) transfersLoaded_.wait();
    Browser.reset();
    controller_.reset();
    for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) delete *it;
    controls_.clear();
    if (MainFormFG == this) MainFormFG = nullptr;
    if (MainForm == this) MainForm = nullptr;
}

void SkinForm::BuildControls() {
    // The form is read once: decoded on the skin's thread where it was given.
    layout_ = std::make_unique<FormLayout>(options_.formLayout ? options_.formLayout->get()
                                                                : LoadFormLayout(kFormResource));
    ApplyFormProperties(*this, *layout_);
    if (!options_.controls) return;

    formControls_ = std::make_unique<FormControls>(*layout_);
    LauncherView& view = *this;
    controller_ = std::make_unique<LauncherController>(*formControls_, view);
    const auto bind = [this](ImageButton& button, const std::string& name) {
        std::function<void()> handler = controller_->HandlerNamed(name);
        if (!handler) return;
        connect(&button, &ImageButton::clicked, this, [handler] { Guarded(handler); });
    };
    controls_ = BuildFormControls(*this, *formControls_, bind);

    auto find = [this](const char* name) { return findChild<QWidget*>(QString::fromLatin1(name)); };
    background = qobject_cast<QLabel*>(find("background"));
    file_progress = qobject_cast<ImageProgressBar*>(find("file_progress"));
    CloseBtn = qobject_cast<ImageButton*>(find("CloseBtn"));
    total_progress = qobject_cast<ImageProgressBar*>(find("total_progress"));
    MinBtn = qobject_cast<ImageButton*>(find("MinBtn"));
    ForumBtn = qobject_cast<ImageButton*>(find("ForumBtn"));
    FbBtn = qobject_cast<ImageButton*>(find("FbBtn"));
    downloadStatus = qobject_cast<QLabel*>(find("downloadStatus"));
    StartBtn = qobject_cast<ImageButton*>(find("StartBtn"));
    FullCheckBtn = qobject_cast<ImageButton*>(find("FullCheckBtn"));
    lblStatus = qobject_cast<QLabel*>(find("lblStatus"));
    engBtn = qobject_cast<ImageButton*>(find("engBtn"));
    secondlangBtn = qobject_cast<ImageButton*>(find("secondlangBtn"));
    speedStatus = qobject_cast<QLabel*>(find("speedStatus"));
    fileProgress = qobject_cast<QLabel*>(find("fileProgress"));
    totalProgress = qobject_cast<QLabel*>(find("totalProgress"));
    WebsiteBtn = qobject_cast<ImageButton*>(find("WebsiteBtn"));
    AccountBtn = qobject_cast<ImageButton*>(find("AccountBtn"));
    DiscordBtn = qobject_cast<ImageButton*>(find("DiscordBtn"));
    Panel1 = qobject_cast<QLabel*>(find("Panel1"));
    const bool complete = background && file_progress && CloseBtn && total_progress && MinBtn && ForumBtn && FbBtn &&
                          downloadStatus && StartBtn && FullCheckBtn && lblStatus && engBtn && secondlangBtn &&
                          speedStatus && fileProgress && totalProgress && WebsiteBtn && AccountBtn && DiscordBtn &&
                          Panel1;
    if (!complete) FailBuild("LoadResource");
}

// ---------------------------------------------------------------------------
// Creation.

bool SkinForm::IsBackdrop() const { return this == MainForm; }

void SkinForm::FormCreate() {
    if (IsBackdrop())
        BackdropCreate();
    else
        ForegroundCreate();
}

void SkinForm::BackdropCreate() {
    LoadSettings();
    if (!CurrentSettings.skipShortcut) AddDesktopShortcut();

    if (options_.preparedSkin) {
        PreparedSkin::Backdrop ready = options_.preparedSkin->TakeBackdrop();
        Pack = std::move(ready.pack);
        skin_ = ToQImage(ready.skin);
    } else {
        Pack.Load(kPackResource);
        Image skin;
        Pack.GetImage(kSkinImage, skin);
        skin_ = ToQImage(Premultiplied(skin));
    }
    setFixedSize(skin_.size());
    // Per-pixel alpha: the compositor blends this window's pixels with the
    // desktop, which shows through wherever the skin is transparent.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    update();

    // The backdrop keeps no controls: the foreground has them.
    for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) delete *it;
    controls_.clear();
    controller_.reset();
    formControls_.reset();
    background = nullptr;
    file_progress = total_progress = nullptr;
    CloseBtn = MinBtn = ForumBtn = FbBtn = StartBtn = FullCheckBtn = engBtn = secondlangBtn = nullptr;
    WebsiteBtn = AccountBtn = DiscordBtn = nullptr;
    downloadStatus = lblStatus = speedStatus = fileProgress = totalProgress = Panel1 = nullptr;
}

void SkinForm::ForegroundCreate() {
    // The backdrop has opened and checked the pack and decoded the skin
    // already: the form takes both from it instead of doing it again.
    SkinForm* backdrop = MainForm && MainForm != this && !MainForm->skin_.isNull() ? MainForm : nullptr;
    ImagePack pack;
    if (backdrop) pack = std::move(backdrop->Pack);  // the backdrop has its skin and needs the pack no more
    // The first language's button pictures, decoded while the backdrop showed.
    PreparedSkin::Pictures prepared;
    if (backdrop && backdrop->options_.preparedSkin) prepared = backdrop->options_.preparedSkin->TakePictures();
    if (options_.fontsRegistered)
        options_.fontsRegistered->get();
    else
        RegisterFonts();
    controller_->Create(std::move(pack), std::move(prepared));

    QImage skin;
    if (backdrop) {
        skin = backdrop->skin_;  // premultiplied, as the label's pixmap holds it anyway
    } else {
        Image decoded;
        ImagePack own(kPackResource);
        own.GetImage(kSkinImage, decoded);
        skin = ToQImage(decoded);
    }
    background->setPixmap(QPixmap::fromImage(skin));
    background->resize(skin.size());
    ApplyWindowRegion();

    if (options_.newsView && options_.newsViewAtOnce) CreateNewsView();
    else newsViewPending_ = options_.newsView;
    if (options_.passAfterFirstPaint) {
        passPending_ = true;
        // A form that is never painted (mapped hidden, say) still gets its pass.
        QTimer::singleShot(kPassStartLatestMs, this, [this] { StartPendingPass(); });
    } else {
        controller_->StartPass(false);
    }
}

void SkinForm::StartPassAfterTransferLibrary() {
    if (!passPending_ || transfersLoaded_.valid()) return;
    // The library loads on a thread of its own, beside the display's work of
    // showing the form, and not on the window thread when the pass begins.
    try {
        transfersLoaded_ = std::async(std::launch::async, [this] {
            LoadTransferLibrary();
            QMetaObject::invokeMethod(this, [this] { StartPendingPass(); }, Qt::QueuedConnection);
        });
    } catch (const std::system_error&) {  // no thread to be had: the pass loads it itself
        QTimer::singleShot(0, this, [this] { StartPendingPass(); });
    }
}

void SkinForm::StartPendingPass() {
    if (!passPending_) return;
    passPending_ = false;
    Guarded([&] { controller_->StartPass(false); });
}


void SkinForm::ApplyWindowRegion() {
    setMask(ToQRegion(controller_->WindowRegion()));
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    update();
}

void SkinForm::CreateNewsView() {
    PageLoaded = false;
    NewsViewHooks hooks;
    hooks.loadFinished = [this](bool ok) { BrowserDocumentComplete(ok); };
    hooks.beforeNavigate = [this](const QUrl& target, bool playerClick) {
        return BrowserBeforeNavigate2(target, playerClick);
    };
    try {
        Browser = NewsViews()(this, std::move(hooks));
    } catch (const std::exception& e) {
        // The skin's panel stays; everything else works without news.
        std::fprintf(stderr, "%s\n", e.what());
        return;
    }
    QWidget* view = Browser->Widget();
    view->setGeometry(Panel1->geometry());
    // Until the page paints, the view shows the panel's own colour, never white.
    if (const QPixmap picture = background->pixmap(); !picture.isNull())
        Browser->SetBackground(
            picture.toImage().copy(Panel1->geometry()).scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).pixelColor(0, 0));
    Browser->Load(QUrl(ToQString(CurrentSettings.newsAddress)));
}

// ---------------------------------------------------------------------------
// What the controller asks of the window.

void SkinForm::Minimise() {
    if (MainForm) MainForm->showMinimized();
}

void SkinForm::CloseWindows() {
    if (MainForm) MainForm->close();
}

void SkinForm::OpenAddress(const std::string& address) {
    QDesktopServices::openUrl(QUrl(QString::fromStdString(address), QUrl::StrictMode));
}

bool SkinForm::StartProgram(const std::filesystem::path& program, const std::filesystem::path& folder,
                            std::string& reason) {
    QProcess game;
    game.setProgram(QString::fromStdString(program.string()));
    game.setWorkingDirectory(QString::fromStdString(folder.string()));
    if (game.startDetached()) return true;
    if (const QString error = game.errorString(); !error.isEmpty() && error != "Unknown error")
        reason = error.toStdString();
    return false;
}

// The pass may still be waiting for a call into this (the window) thread, so
// the window thread keeps serving calls while another thread waits.
void SkinForm::WaitServingWindowThread(const std::function<void()>& wait) {
    QEventLoop loop;
    std::thread waiter([&wait, &loop] {
        wait();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    waiter.join();
}

std::unique_ptr<TaskbarProgress> SkinForm::CreateTaskbar() { return platform::CreateTaskbarProgress(); }

bool SkinForm::PassRunning() const { return controller_ && controller_->PassRunning(); }

// ---------------------------------------------------------------------------
// The news view.

void SkinForm::BrowserDocumentComplete(bool ok) {
    if (!ok || PageLoaded || !Browser) return;
    PageLoaded = true;
    Browser->Widget()->show();
    Panel1->lower();
    Browser->Widget()->raise();
    update();
    // Fetching and laying out the page leaves freed memory behind; the
    // launcher stays open long after.
    platform::ReleaseFreeMemory();
}

bool SkinForm::BrowserBeforeNavigate2(const QUrl& target, bool playerClick) {
    if (!PageLoaded) return true;
    // The news view keeps its page; what the player follows opens in the
    // default browser, as the link buttons do.
    if (playerClick) controller_->OpenLink(target.toString(QUrl::FullyEncoded).toStdString());
    return false;
}

// ---------------------------------------------------------------------------
// Painting, dragging and moving together.

void SkinForm::paintEvent(QPaintEvent* event) {
    if (skin_.isNull()) {
        QWidget::paintEvent(event);
        // Once this paint has reached the screen.
        if (passPending_) QTimer::singleShot(0, this, [this] { StartPassAfterTransferLibrary(); });
        if (newsViewPending_) {
            // Painted once: the news view's renderer may load now, behind the window.
            newsViewPending_ = false;
            QTimer::singleShot(0, this, [this] { CreateNewsView(); });
        }
        return;
    }
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, skin_);
}

void SkinForm::mousePressEvent(QMouseEvent* event) {
    if (!isEnabled() || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const bool foreground = !IsBackdrop();
    const QPoint at = event->position().toPoint();
    DragHit = foreground && controller_ && IsDragArea(controller_->DragMask(), {at.x(), at.y()});
    if (foreground && !DragHit) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    QWindow* window = windowHandle();
    if (window && window->startSystemMove()) return;
    manualDrag_ = true;
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void SkinForm::mouseMoveEvent(QMouseEvent* event) {
    if (manualDrag_ && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - dragOffset_);
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void SkinForm::mouseReleaseEvent(QMouseEvent* event) {
    manualDrag_ = false;
    QWidget::mouseReleaseEvent(event);
}

void SkinForm::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (!isEnabled()) return;
    // The foreground drags the backdrop only when the player dragged it; its
    // moves made by the backdrop go no further.
    if (!IsBackdrop() && !DragHit) return;
    SkinForm* other = IsBackdrop() ? MainFormFG : MainForm;
    if (!other || other == this) return;
    if (other->pos() != pos()) other->move(pos());
}

void SkinForm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !IsBackdrop() || !MainFormFG) return;
    // Minimise and restore together, also where the window manager leaves
    // tool windows alone.
    if (isMinimized()) {
        if (MainFormFG->isVisible()) {
            MainFormFG->hide();
            hiddenWithBackdrop_ = true;
        }
    } else if (hiddenWithBackdrop_) {
        hiddenWithBackdrop_ = false;
        MainFormFG->move(pos());
        MainFormFG->show();
    }
}

void SkinForm::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // The application ends with its main form; closing the foreground by the
    // window manager closes the launcher as well.
    if (IsBackdrop())
        QCoreApplication::quit();
    else if (MainForm)
        MainForm->close();
}

// ---------------------------------------------------------------------------

void AddDesktopShortcut() {
    const auto exe = platform::process().ExePath();
    CreateDesktopIcon(FromUtf8(exe.string()), CurrentSettings.shortcutName, FromUtf8(platform::ExecutableFolder()),
                      u"Play VORN");
}

}  // namespace vorn
