#include "window/launcher_controller.h"

#include <system_error>

#include "engine/display/progress_text.h"
#include "engine/pass/pass_settings.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/window_thread.h"
#include "settings/languages.h"
#include "settings/settings.h"
#include "window/game_start.h"
#include "window/language_fonts.h"
#include "window/links.h"
#include "window/starting_language.h"
#include "window/window_failures.h"

namespace vorn {
namespace {

constexpr std::int32_t kPackResource = 1;
constexpr int kNotInstalled = 260, kCouldNotStart = 261;  // Start's texts in the string table

bool GameInstalled() {
    std::error_code ec;
    return std::filesystem::is_regular_file(GameProgramPath(platform::ExecutableFolder(), CurrentSettings.gamePath),
                                            ec);
}

}  // namespace

// The engine's views of the core controls.
class LauncherController::LabelHandle : public LabelControl {
public:
    explicit LabelHandle(SkinLabel& label) : label_(label) {}
    void SetCaption(const std::u16string& caption) override { label_.SetCaption(caption); }
    std::u16string Caption() const override { return label_.Caption(); }
    void SetVisible(bool visible) override { label_.SetVisible(visible); }
    int Tag() const override { return label_.Tag(); }
    void SetTag(int tag) override { label_.SetTag(tag); }

private:
    SkinLabel& label_;
};

class LauncherController::BarHandle : public ProgressBarControl {
public:
    explicit BarHandle(SkinProgressBar& bar) : bar_(bar) {}
    void SetPosition(std::int64_t position) override { bar_.SetPosition(position); }
    void SetMax(std::int64_t max) override { bar_.SetMax(max); }
    std::int64_t Position() const override { return bar_.Position(); }
    std::int64_t Max() const override { return bar_.Max(); }

private:
    SkinProgressBar& bar_;
};

class LauncherController::ButtonHandle : public ButtonControl {
public:
    // `ready`, where given, must also hold for the button to be enabled (Start
    // only looks ready when there is a game to start).
    ButtonHandle(SkinButton& button, std::function<bool()> ready = {}) : button_(button), ready_(std::move(ready)) {}
    void SetEnabled(bool enabled) override { button_.SetEnabled(enabled && (!ready_ || ready_())); }

private:
    SkinButton& button_;
    std::function<bool()> ready_;
};

LauncherController::LauncherController(FormControls& controls, LauncherView& view)
    : controls_(controls),
      view_(view),
      start_(controls.Button("StartBtn")),
      check_(controls.Button("FullCheckBtn")),
      status_(controls.Label("lblStatus")),
      statusHandle_(std::make_unique<LabelHandle>(status_)),
      transferHandle_(std::make_unique<LabelHandle>(controls.Label("downloadStatus"))),
      speedHandle_(std::make_unique<LabelHandle>(controls.Label("speedStatus"))),
      fileBarHandle_(std::make_unique<BarHandle>(controls.Bar("file_progress"))),
      totalBarHandle_(std::make_unique<BarHandle>(controls.Bar("total_progress"))),
      startHandle_(std::make_unique<ButtonHandle>(start_, &GameInstalled)),
      checkHandle_(std::make_unique<ButtonHandle>(check_)),
      texts_(std::make_unique<TextList>()) {
    // Every control the controller and the front ends name must be in the form.
    for (const char* name : {"fileProgress", "totalProgress"}) controls.Label(name);
    for (const char* name : {"background", "Panel1"}) controls.Place(name);
    for (const char* name : {"CloseBtn", "MinBtn", "ForumBtn", "FbBtn", "WebsiteBtn", "AccountBtn", "DiscordBtn",
                             "engBtn", "secondlangBtn"})
        controls.Button(name);
}

LauncherController::~LauncherController() { EndPass(); }

// Ends the pass object. The pass may still be waiting for a call into the
// window thread, which keeps serving calls meanwhile.
void LauncherController::EndPass() {
    if (!pass_) return;
    std::unique_ptr<UpdatePass> pass = std::move(pass_);
    view_.WaitServingWindowThread([&pass] { pass.reset(); });
}

void LauncherController::Create(ImagePack pack, std::map<std::int32_t, Image> preparedPictures) {
    if (!pack.Entries().empty())
        pack_ = std::move(pack);
    else
        pack_.Load(kPackResource);
    preparedPictures_ = std::move(preparedPictures);
    // The player's language where the system's interface speaks one of ours.
    languageBase_ = StartingLanguage().base;
    ApplyLanguage(u"");
    taskbarObject_ = view_.CreateTaskbar();
    taskbar_ = taskbarObject_.get();
    if (taskbar_) taskbar_->SetProgressState(TaskbarState::NoProgress);
    start_.SetEnabled(false);
    check_.SetEnabled(false);
    BuildDragMask();
}

// ---------------------------------------------------------------------------
// Texts and languages.

void LauncherController::ApplyLanguage(const std::u16string& argument) {
    *texts_ = LoadLanguageTexts(languageBase_);
    const TextList& texts = *texts_;
    auto entry = [&texts](int n) { return n >= 0 && std::size_t(n) < texts.size() ? texts[n] : std::u16string(); };
    const std::u16string face = FontFaceOf(entry(text::FontFace));

    const int tag = status_.Tag();
    if (tag != 0) {
        status_.SetCaption(tag < 0 ? ComposeStatus(entry(-tag), argument) : entry(tag));
        for (const char* name : {"lblStatus", "downloadStatus", "speedStatus", "totalProgress", "fileProgress"})
            controls_.Label(name).SetFontFace(face);
    }
    controls_.Label("fileProgress").SetCaption(entry(text::FileProgress));
    controls_.Label("totalProgress").SetCaption(entry(text::TotalProgress));

    ApplyButtonPictures(check_, languageBase_ + picture::FullCheckButton);
    ApplyButtonPictures(start_, languageBase_ + picture::StartButton);
}

void LauncherController::ApplyButtonPictures(SkinButton& button, int firstImage) {
    Image disabled, normal, hover;
    PackImage(firstImage, disabled);
    PackImage(firstImage + 1, normal);
    PackImage(firstImage + 2, hover);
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

void LauncherController::PackImage(int number, Image& image) {
    if (auto prepared = preparedPictures_.extract(number)) {
        image = std::move(prepared.mapped());
        return;
    }
    pack_.GetImage(number, image);
}

bool LauncherController::SwitchLanguage(int base) {
    if (base == languageBase_) return false;
    // The pass reads the texts from its own thread without a lock: the list
    // is only rewritten while no pass runs.
    if (PassRunning()) return false;
    std::u16string argument;
    if (status_.Tag() < 0) {
        const int n = -status_.Tag();
        const std::u16string current = std::size_t(n) < texts_->size() ? (*texts_)[n] : std::u16string();
        argument = ExtractStatusArgument(current, status_.Caption());
    }
    languageBase_ = base;
    ApplyLanguage(argument);
    return true;
}

void LauncherController::engBtnClick() { SwitchLanguage(controls_.Place("engBtn").tag); }
void LauncherController::secondlangBtnClick() { SwitchLanguage(controls_.Place("secondlangBtn").tag); }

// ---------------------------------------------------------------------------
// The update pass.

bool LauncherController::PassRunning() const { return pass_ && pass_->Outcome() == PassOutcome::Running; }

DownloadSettings LauncherController::PassSettings(bool fullCheck) {
    const PassControls controls{.statusLabel = statusHandle_.get(),
                                .transferLabel = transferHandle_.get(),
                                .speedLabel = speedHandle_.get(),
                                .fileBar = fileBarHandle_.get(),
                                .totalBar = totalBarHandle_.get(),
                                .startButton = startHandle_.get(),
                                .checkButton = checkHandle_.get()};
    DownloadSettings settings = BuildPassSettings(CurrentSettings, controls, texts_.get(), fullCheck,
                                                  [this](PassOutcome outcome) { PassEnded(outcome); });
    settings.languageBase = languageBase_;
    return settings;
}

// On the pass's thread. A failed fetch has shown its box and said so in the
// status; the pass leaves the rest to the launcher, which stays: the
// transfer's figures go, Full check is the retry, and Start is there when the
// game is installed.
void LauncherController::PassEnded(PassOutcome outcome) {
    if (outcome == PassOutcome::FetchFailed) {
        platform::windowThread().Synchronize([this] {
            if (taskbar_) taskbar_->SetProgressState(TaskbarState::NoProgress);
            transferHandle_->SetVisible(false);
            speedHandle_->SetVisible(false);
            startHandle_->SetEnabled(true);
            checkHandle_->SetEnabled(true);
        });
    }
    WindowedPassEnded(outcome);
}

void LauncherController::StartPass(bool fullCheck) {
    auto pass = std::make_unique<UpdatePass>(&CurrentSettings.updateStamp, &taskbar_, PassSettings(fullCheck));
    // The previous pass has ended (Full check is only enabled then); its
    // object goes before the new one runs.
    EndPass();
    pass_ = std::move(pass);
    pass_->Start();
}

void LauncherController::FullCheckBtnClick() {
    start_.SetEnabled(false);
    check_.SetEnabled(false);
    StartPass(true);
}

// ---------------------------------------------------------------------------
// Buttons.

void LauncherController::CloseBtnClick() { platform::process().Exit(0); }
void LauncherController::MinBtnClick() { view_.Minimise(); }

void LauncherController::OpenLink(const std::string& address) {
    if (IsBrowserLink(address)) view_.OpenAddress(address);
}

void LauncherController::ForumBtnClick() { OpenLink(BuildLinks().instagramLink); }
void LauncherController::FbBtnClick() { OpenLink(BuildLinks().facebookLink); }
void LauncherController::WebsiteBtnClick() { OpenLink(BuildLinks().websiteLink); }
void LauncherController::AccountBtnClick() { OpenLink(BuildLinks().accountLink); }
void LauncherController::DiscordBtnClick() { OpenLink(BuildLinks().discordLink); }

// What Start says, in the current language (English where it has none).
std::string LauncherController::StartText(int id) const {
    std::string text = BuiltInText(id + languageBase_);
    return text.empty() ? BuiltInText(id) : text;
}

void LauncherController::StartBtnClick() {
    const auto program = GameProgramPath(platform::ExecutableFolder(), CurrentSettings.gamePath);
    const std::u8string shown = program.lexically_normal().u8string();  // UTF-8 on every system
    const std::string shownPath(shown.begin(), shown.end());
    // A game that is missing or does not start is said so, and the launcher
    // stays open: closing would look as if the game had started.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(program, ec)) {
        platform::dialogs().MessageBox(StartText(kNotInstalled) + "\n" + shownPath, "Error", platform::Icon::Error);
        return;
    }
    if (!IsLoadedModule(program)) {
        platform::MarkExecutableIfProgram(program);
        std::string reason;
        // The path is the program itself, never a command line: no shell.
        if (!view_.StartProgram(program, std::filesystem::current_path(ec), reason)) {
            std::string text = StartText(kCouldNotStart) + "\n" + shownPath;
            if (!reason.empty()) text += "\n" + reason;
            platform::dialogs().MessageBox(text, "Error", platform::Icon::Error);
            return;
        }
    }
    view_.CloseWindows();
}

std::function<void()> LauncherController::HandlerNamed(const std::string& name) {
    using Handler = void (LauncherController::*)();
    static const std::map<std::string, Handler> handlers = {
        {"CloseBtnClick", &LauncherController::CloseBtnClick},
        {"MinBtnClick", &LauncherController::MinBtnClick},
        {"ForumBtnClick", &LauncherController::ForumBtnClick},
        {"FbBtnClick", &LauncherController::FbBtnClick},
        {"WebsiteBtnClick", &LauncherController::WebsiteBtnClick},
        {"AccountBtnClick", &LauncherController::AccountBtnClick},
        {"DiscordBtnClick", &LauncherController::DiscordBtnClick},
        {"FullCheckBtnClick", &LauncherController::FullCheckBtnClick},
        {"StartBtnClick", &LauncherController::StartBtnClick},
        {"engBtnClick", &LauncherController::engBtnClick},
        {"secondlangBtnClick", &LauncherController::secondlangBtnClick},
    };
    const auto found = handlers.find(name);
    if (found == handlers.end()) return {};
    const Handler method = found->second;
    return [this, method] { (this->*method)(); };
}

// ---------------------------------------------------------------------------
// The shape of the foreground.

PixelMask LauncherController::WindowRegion() const {
    std::vector<RegionPart> parts;
    for (const FormControl& control : controls_.All()) {
        const bool visible = control.label ? control.label->Visible() : control.visible;
        if (!visible || control.layout->name == "background") continue;
        RegionPart part{control.button ? control.button->Bounds()
                        : control.bar  ? control.bar->Bounds()
                                       : control.layout->bounds};
        if (control.button) part.picture = &control.button->Picture();
        parts.push_back(part);
    }
    return BuildWindowRegion(controls_.Layout().client, controls_.Place("Panel1").bounds, parts);
}

void LauncherController::BuildDragMask() {
    std::vector<Rect> dragAreas;
    for (const FormControl& control : controls_.All()) {
        const bool visible = control.label ? control.label->Visible() : control.visible;
        const int tag = control.label ? control.label->Tag() : control.layout->tag;
        if (visible && tag != 0 && !control.button)
            dragAreas.push_back(control.bar ? control.bar->Bounds() : control.layout->bounds);
    }
    dragMask_ = vorn::BuildDragMask(controls_.Layout().client, dragAreas);
}

}  // namespace vorn
