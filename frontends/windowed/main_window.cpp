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
#include "frontends/windowed/game_start.h"
#include "frontends/windowed/links.h"
#include "engine/pass/pass_settings.h"
#include "frontends/windowed/desktop_shortcut.h"
#include "settings/languages.h"
#include "settings/settings.h"
#include "skin/skin_shape.h"
#include "frontends/windowed/qt_image.h"
#include "settings/texts.h"
#include "frontends/windowed/window_failures.h"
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

// Ends a pass object. The pass may still be waiting for a call into this
// (the window) thread, so the window thread keeps serving calls while another
// thread waits for the pass to finish.
void DestroyPass(std::unique_ptr<UpdatePass> pass) {
    if (!pass) return;
    QEventLoop loop;
    std::thread waiter([&pass, &loop] {
        pass.reset();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    waiter.join();
}

}  // namespace

void WakeWindowThread() {
    if (auto* application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, [] {}, Qt::QueuedConnection);
}

std::unique_ptr<PreparedSkin> StartPreparingSkin(std::future<FormPictures>* formPictures) {
    // The form starts in the first language: its large buttons' pictures.
    std::vector<std::int32_t> pictures;
    for (const int first : {picture::FullCheckButton, picture::StartButton})
        for (int pose = 0; pose < 3; ++pose) pictures.push_back(Languages.front().base + first + pose);
    std::function<void()> alongside;
    if (formPictures) {
        auto promise = std::make_shared<std::promise<FormPictures>>();
        *formPictures = promise->get_future();
        alongside = [promise] {
            try {
                promise->set_value(DecodeFormPictures(LoadFormDescription(kFormResource)));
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

SkinForm::SkinForm(QWidget* owner, Options options) : QWidget(owner), options_(options), Texts(new TextList) {
    // The foreground is a tool window of the backdrop: no taskbar entry of its
    // own, kept above it and minimised with it by the window manager.
    setWindowFlags(owner ? Qt::Tool | Qt::FramelessWindowHint : Qt::Window | Qt::FramelessWindowHint);
    BuildControls();
    statusLabel_ = QtLabelControl(lblStatus);
    transferLabel_ = QtLabelControl(downloadStatus);
    speedLabel_ = QtLabelControl(speedStatus);
    fileBar_ = QtProgressBarControl(file_progress);
    totalBar_ = QtProgressBarControl(total_progress);
    startButton_ = QtButtonControl(StartBtn, [] {
        std::error_code ec;
        return std::filesystem::is_regular_file(
            GameProgramPath(platform::ExecutableFolder(), CurrentSettings.gamePath), ec);
    });
    checkButton_ = QtButtonControl(FullCheckBtn);
}

SkinForm::~SkinForm() {
    // No pass starts any more (the wait for the pass below serves the window
    // thread's calls); the news view first, then the pass (waiting for it),
    // then the rest; the controls, children of the window, go last.
    passPending_ = false;
    if (transfersLoaded_.valid()) transfersLoaded_.wait();
    Browser.reset();
    DestroyPass(std::move(Thread));
    if (MainFormFG == this) MainFormFG = nullptr;
    if (MainForm == this) MainForm = nullptr;
}

void SkinForm::BuildControls() {
    const QJsonObject form = LoadFormDescription(kFormResource);
    ApplyFormProperties(*this, form);
    if (!options_.controls) return;

    using Handler = void (SkinForm::*)();
    static const std::map<QString, Handler> handlers = {
        {"CloseBtnClick", &SkinForm::CloseBtnClick},           {"MinBtnClick", &SkinForm::MinBtnClick},
        {"ForumBtnClick", &SkinForm::ForumBtnClick},           {"FbBtnClick", &SkinForm::FbBtnClick},
        {"WebsiteBtnClick", &SkinForm::WebsiteBtnClick},       {"AccountBtnClick", &SkinForm::AccountBtnClick},
        {"DiscordBtnClick", &SkinForm::DiscordBtnClick},       {"FullCheckBtnClick", &SkinForm::FullCheckBtnClick},
        {"StartBtnClick", &SkinForm::StartBtnClick},           {"engBtnClick", &SkinForm::engBtnClick},
        {"secondlangBtnClick", &SkinForm::secondlangBtnClick},
    };
    FormPictures prepared;
    if (options_.formPictures) prepared = options_.formPictures->get();
    const auto bind = [this](ImageButton& button, const QString& name) {
        const auto handler = handlers.find(name);
        if (handler == handlers.end()) return;
        const Handler method = handler->second;
        connect(&button, &ImageButton::clicked, this, [this, method] { Guarded([&] { (this->*method)(); }); });
    };
    controls_ = BuildFormControls(*this, form, bind, options_.formPictures ? &prepared : nullptr);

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
    background = nullptr;
    file_progress = total_progress = nullptr;
    CloseBtn = MinBtn = ForumBtn = FbBtn = StartBtn = FullCheckBtn = engBtn = secondlangBtn = nullptr;
    WebsiteBtn = AccountBtn = DiscordBtn = nullptr;
    downloadStatus = lblStatus = speedStatus = fileProgress = totalProgress = Panel1 = nullptr;
    statusLabel_ = transferLabel_ = speedLabel_ = QtLabelControl();
    fileBar_ = totalBar_ = QtProgressBarControl();
    startButton_ = checkButton_ = QtButtonControl();
}

void SkinForm::ForegroundCreate() {
    // The backdrop has opened and checked the pack and decoded the skin
    // already: the form takes both from it instead of doing it again.
    SkinForm* backdrop = MainForm && MainForm != this && !MainForm->skin_.isNull() ? MainForm : nullptr;
    if (backdrop && !backdrop->Pack.Entries().empty())
        Pack = std::move(backdrop->Pack);  // the backdrop has its skin and needs the pack no more
    else
        Pack.Load(kPackResource);
    // The first language's button pictures, decoded while the backdrop showed.
    if (backdrop && backdrop->options_.preparedSkin) preparedPictures_ = backdrop->options_.preparedSkin->TakePictures();
    if (options_.fontsRegistered)
        options_.fontsRegistered->get();
    else
        RegisterFonts();
    ApplyLanguage(u"");

    QImage skin;
    if (backdrop) {
        skin = backdrop->skin_;  // premultiplied, as the label's pixmap holds it anyway
    } else {
        Image decoded;
        Pack.GetImage(kSkinImage, decoded);
        skin = ToQImage(decoded);
    }
    background->setPixmap(QPixmap::fromImage(skin));
    background->resize(skin.size());
    ApplyWindowRegion();

    CreateTaskbar();
    StartBtn->SetEnabled(false);
    FullCheckBtn->SetEnabled(false);
    BuildMask();
    if (options_.newsView && options_.newsViewAtOnce) CreateNewsView();
    else newsViewPending_ = options_.newsView;
    if (options_.passAfterFirstPaint) {
        passPending_ = true;
        // A form that is never painted (mapped hidden, say) still gets its pass.
        QTimer::singleShot(kPassStartLatestMs, this, [this] { StartPendingPass(); });
    } else {
        StartPass(false);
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
    Guarded([&] { StartPass(false); });
}


void SkinForm::ApplyWindowRegion() {
    std::vector<RegionPart> parts;
    for (QWidget* control : controls_) {
        if (control->isHidden() || control == background) continue;
        RegionPart part{FromQRect(control->geometry())};
        if (auto* button = qobject_cast<ImageButton*>(control)) part.picture = &button->Picture();
        parts.push_back(part);
    }
    setMask(ToQRegion(BuildWindowRegion(FromQSize(size()), FromQRect(Panel1->geometry()), parts)));
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    update();
}

void SkinForm::BuildMask() {
    std::vector<Rect> dragAreas;
    for (QWidget* control : controls_)
        if (!control->isHidden() && ControlTag(control) != 0 && !qobject_cast<ImageButton*>(control))
            dragAreas.push_back(FromQRect(control->geometry()));
    Mask = BuildDragMask(FromQSize(size()), dragAreas);
}

void SkinForm::CreateTaskbar() {
    taskbarObject_ = platform::CreateTaskbarProgress();
    Taskbar = taskbarObject_.get();
    if (Taskbar) Taskbar->SetProgressState(TaskbarState::NoProgress);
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
// Texts, fonts and languages.

void SkinForm::ApplyLanguage(const std::u16string& argument) {
    *Texts = LoadLanguageTexts(LanguageBase);
    const TextList& texts = *Texts;
    auto entry = [&texts](int n) { return n >= 0 && std::size_t(n) < texts.size() ? texts[n] : std::u16string(); };
    const QString face = ToQString(FontFaceOf(entry(text::FontFace)));

    const int tag = ControlTag(lblStatus);
    if (tag != 0) {
        lblStatus->setText(ToQString(tag < 0 ? ComposeStatus(entry(-tag), argument) : entry(tag)));
        for (QLabel* label : {lblStatus, downloadStatus, speedStatus, totalProgress, fileProgress}) {
            QFont font = label->font();
            font.setFamily(face);
            label->setFont(font);
        }
    }
    fileProgress->setText(ToQString(entry(text::FileProgress)));
    totalProgress->setText(ToQString(entry(text::TotalProgress)));

    ApplyButtonPictures(FullCheckBtn, LanguageBase + picture::FullCheckButton);
    ApplyButtonPictures(StartBtn, LanguageBase + picture::StartButton);
}

void SkinForm::ApplyButtonPictures(ImageButton* widget, int firstImage) {
    Image disabled, normal, hover;
    PackImage(firstImage, disabled);
    PackImage(firstImage + 1, normal);
    PackImage(firstImage + 2, hover);
    SkinButton& button = widget->Core();
    button.StorePicture(ImageButtonState::ibDisabled, disabled);
    button.StorePicture(ImageButtonState::ibUp, normal);
    button.StorePicture(ImageButtonState::ibDown, normal);
    button.StorePicture(ImageButtonState::ibOver, hover);
    // Show the new picture now; the button's size is its frame size, so the
    // normal picture (an animation strip) is shown cut, by the next tick.
    if (!button.Enabled())
        button.ShowPicture(disabled);
    else if (normal.Dimensions() == button.FrameSize())
        button.ShowPicture(normal);
    // Frames already cut belong to the old pictures: cut again at the next tick.
    button.SetFramesCount(button.FramesCount());
}

void SkinForm::PackImage(int number, Image& image) {
    if (const auto prepared = preparedPictures_.extract(number)) {
        image = std::move(prepared.mapped());
        return;
    }
    Pack.GetImage(number, image);
}

bool SkinForm::SwitchLanguage(int base) {
    if (base == LanguageBase) return false;
    // The pass reads the texts from its own thread without a lock: the list
    // is only rewritten while no pass runs.
    if (PassRunning()) return false;
    std::u16string argument;
    if (ControlTag(lblStatus) < 0) {
        const int n = -ControlTag(lblStatus);
        const std::u16string current = std::size_t(n) < Texts->size() ? (*Texts)[n] : std::u16string();
        argument = ExtractStatusArgument(current, FromQString(lblStatus->text()));
    }
    LanguageBase = base;
    ApplyLanguage(argument);
    return true;
}

void SkinForm::engBtnClick() { SwitchLanguage(ControlTag(engBtn)); }
void SkinForm::secondlangBtnClick() { SwitchLanguage(ControlTag(secondlangBtn)); }

// ---------------------------------------------------------------------------
// The update pass.

bool SkinForm::PassRunning() const { return Thread && Thread->Outcome() == PassOutcome::Running; }

DownloadSettings SkinForm::PassSettings(bool fullCheck) {
    const PassControls controls{.statusLabel = &statusLabel_,
                                .transferLabel = &transferLabel_,
                                .speedLabel = &speedLabel_,
                                .fileBar = &fileBar_,
                                .totalBar = &totalBar_,
                                .startButton = &startButton_,
                                .checkButton = &checkButton_};
    return BuildPassSettings(CurrentSettings, controls, Texts.get(), fullCheck, &WindowedPassEnded);
}

void SkinForm::StartPass(bool fullCheck) {
    auto pass = std::make_unique<UpdatePass>(&CurrentSettings.updateStamp, &Taskbar, PassSettings(fullCheck));
    // The previous pass has ended (Full check is only enabled then); its
    // object goes before the new one runs.
    DestroyPass(std::move(Thread));
    Thread = std::move(pass);
    Thread->Start();
}

void SkinForm::FullCheckBtnClick() {
    StartBtn->SetEnabled(false);
    FullCheckBtn->SetEnabled(false);
    StartPass(true);
}

// ---------------------------------------------------------------------------
// Buttons.

void SkinForm::CloseBtnClick() { platform::process().Exit(0); }

void SkinForm::MinBtnClick() {
    if (MainForm) MainForm->showMinimized();
}

void SkinForm::OpenLink(const std::string& address) {
    if (IsBrowserLink(address)) QDesktopServices::openUrl(QUrl(QString::fromStdString(address), QUrl::StrictMode));
}

void SkinForm::ForumBtnClick() { OpenLink(BuildLinks().instagramLink); }
void SkinForm::FbBtnClick() { OpenLink(BuildLinks().facebookLink); }
void SkinForm::WebsiteBtnClick() { OpenLink(BuildLinks().websiteLink); }
void SkinForm::AccountBtnClick() { OpenLink(BuildLinks().accountLink); }
void SkinForm::DiscordBtnClick() { OpenLink(BuildLinks().discordLink); }

void SkinForm::StartBtnClick() {
    const auto program = GameProgramPath(platform::ExecutableFolder(), CurrentSettings.gamePath);
    const std::string shownPath = program.lexically_normal().string();
    // A game that is missing or does not start is said so, and the launcher
    // stays open: closing would look as if the game had started.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(program, ec)) {
        platform::dialogs().MessageBox("The game is not installed:\n" + shownPath, "Error", platform::Icon::Error);
        return;
    }
    if (!IsLoadedModule(program)) {
        platform::MarkExecutableIfProgram(program);
        // The path is the program itself, never a command line: no shell.
        QProcess game;
        game.setProgram(QString::fromStdString(program.string()));
        game.setWorkingDirectory(QDir::currentPath());
        if (!game.startDetached()) {
            std::string text = "The game could not start:\n" + shownPath;
            if (const QString reason = game.errorString(); !reason.isEmpty() && reason != "Unknown error")
                text += "\n" + reason.toStdString();
            platform::dialogs().MessageBox(text, "Error", platform::Icon::Error);
            return;
        }
    }
    if (MainForm) MainForm->close();
}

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
    if (playerClick) OpenLink(target.toString(QUrl::FullyEncoded).toStdString());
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
    DragHit = foreground && IsDragArea(Mask, {at.x(), at.y()});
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
