#include "frontends/win32/run_win32.h"

#include <windows.h>

#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/entry.h"
#include "engine/fetch/bounded_get.h"
#include "frontends/win32/gdi_text.h"
#include "frontends/win32/news_view.h"
#include "frontends/win32/shell.h"
#include "frontends/win32/skin_windows.h"
#include "frontends/win32/win32_form.h"
#include "core/failure.h"
#include "platform/files.h"
#include "platform/folder_claim.h"
#include "platform/process.h"
#include "platform/resources.h"
#include "platform/win32/gui/dialogs.h"
#include "platform/win32/gui/taskbar.h"
#include "platform/win32/gui/window_thread.h"
#include "settings/languages.h"
#include "settings/settings.h"
#include "skin/image_pack.h"
#include "window/form_controls.h"
#include "window/form_layout.h"
#include "window/language_fonts.h"
#include "window/launcher_controller.h"
#include "window/window_failures.h"

namespace vorn::win32 {
namespace {

constexpr std::int32_t kPackResource = 1;
constexpr std::int32_t kSkinImage = -1;
constexpr const char* kFormResource = "TMAINFORM";

// Ends the application through its message loop (a self-update asks for it).
class Win32Process : public platform::Process {
public:
    explicit Win32Process(platform::WindowThread& windowThread) : windowThread_(windowThread) {}
    void RequestQuit() override {
        windowThread_.Queue([] { ::PostQuitMessage(0); });
    }

private:
    platform::WindowThread& windowThread_;
};

// The ports of the platform layer that the window serves, for its lifetime.
class WindowPorts {
public:
    WindowPorts() : process_(windowThread_) {
        platform::SetWindowThread(&windowThread_);
        platform::SetDialogs(&dialogs_);
        platform::SetProcess(&process_);
    }
    ~WindowPorts() {
        platform::SetProcess(nullptr);
        platform::SetDialogs(nullptr);
        platform::SetWindowThread(nullptr);
    }
    WindowPorts(const WindowPorts&) = delete;
    WindowPorts& operator=(const WindowPorts&) = delete;

private:
    platform::win32::MessageWindowThread windowThread_;
    platform::win32::MessageBoxDialogs dialogs_;
    Win32Process process_;
};

void AddDesktopShortcut() {
    const std::wstring target = platform::process().ExePath().wstring();
    const std::u16string name = CurrentSettings.shortcutName;
    const std::u16string folder = FromUtf8(platform::ExecutableFolder());
    // Nothing is told when it fails: the launcher works without its shortcut.
    CreateDesktopShortcut(target, std::wstring(name.begin(), name.end()), std::wstring(folder.begin(), folder.end()),
                          L"Play VORN");
}

// Each font the languages' texts name, once, for this process.
std::vector<std::unique_ptr<PrivateFont>> RegisterLanguageFonts() {
    std::vector<std::unique_ptr<PrivateFont>> fonts;
    std::set<std::string> registered;
    for (const Language& language : Languages) {
        const std::string text = platform::LoadStringResource(language.base);
        if (text.empty()) continue;
        const std::string name = FontResourceOf(FromUtf8(text));
        if (!registered.insert(name).second) continue;
        const auto bytes = platform::FindRcData(name);
        if (name.empty() || !bytes) FailBuild("FindResource");
        try {
            fonts.push_back(std::make_unique<PrivateFont>(*bytes));
        } catch (const std::runtime_error&) {
            FailBuild("AddFontMemResourceEx");
        }
    }
    return fonts;
}

// The news panel's view over the form's Panel1, its colour until the page
// paints the skin's own there; followed links go through the controller.
std::unique_ptr<NewsWindow> MakeNewsPanel(SkinWindows& windows, const FormControls& controls, const Image& skin,
                                          LauncherController& controller) {
    if (CurrentSettings.newsAddress.empty()) return nullptr;
    const Rect panel = controls.Place("Panel1").bounds;
    unsigned long sums[3] = {0, 0, 0}, pixels = 0;
    for (int y = std::max(0, panel.y); y < std::min(skin.Height(), panel.Bottom()); ++y)
        for (int x = std::max(0, panel.x); x < std::min(skin.Width(), panel.Right()); ++x, ++pixels) {
            const std::uint32_t pixel = skin.Pixel(x, y);
            sums[0] += (pixel >> 16) & 0xFF, sums[1] += (pixel >> 8) & 0xFF, sums[2] += pixel & 0xFF;
        }
    const COLORREF colour =
        pixels ? RGB(sums[0] / pixels, sums[1] / pixels, sums[2] / pixels) : RGB(0, 0, 0);
    NewsViewHooks hooks;
    hooks.openLink = [&controller](const std::string& address) { controller.OpenLink(address); };
    hooks.fetch = [](const std::string& url, const BoundedGetLimits& limits, const std::atomic<bool>* cancel) {
        return BoundedGet(url, limits, ConnectionSettings{}, cancel);
    };
    const RECT place{panel.x, panel.y, panel.Right(), panel.Bottom()};
    auto news = std::make_unique<NewsWindow>(windows.Foreground(), place, std::move(hooks), colour);
    news->Load(ToUtf8(CurrentSettings.newsAddress));
    return news;
}

// Serves the window thread's messages until the application is asked to end.
void RunMessageLoop() {
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

}  // namespace

int RunWin32Window() {
    platform::win32::ComApartment com;
    WindowPorts ports;

    // What lives longer than the windows' creation, in the order it is made
    // (and destroyed backwards: the controller, which waits for its pass,
    // before the controls and the windows it reaches).
    std::optional<FormLayout> layout;
    std::unique_ptr<SkinWindows> windows;
    std::vector<std::unique_ptr<PrivateFont>> fonts;
    std::unique_ptr<FormControls> controls;
    std::unique_ptr<Win32Form> form;
    std::unique_ptr<LauncherController> controller;
    std::unique_ptr<NewsWindow> news;
    Image skin;
    ImagePack pack;

    // The launcher works in its own folder, and one launcher at a time: a
    // second start brings the running one forward and changes nothing.
    Guarded([] { EnterGameFolder(); });
    if (!ClaimGameFolder()) {
        platform::AskClaimHolderForward();
        Show(AlreadyRunningMessage());
        return kWindowedAlreadyRunning;
    }

    // The form (its pictures decoded) is read on a thread of its own while
    // the backdrop is made: the skin shows sooner.
    std::future<FormLayout> formRead = std::async(std::launch::async, [] { return LoadFormLayout(kFormResource); });
    // The backdrop: settings, shortcut, the layered skin; its caption, the
    // form's, once the form is read.
    Guarded([&] {
        LoadSettings();
        if (!CurrentSettings.skipShortcut) AddDesktopShortcut();
        pack.Load(kPackResource);
        pack.GetImage(kSkinImage, skin);
        const Image premultiplied = Premultiplied(skin);
        windows = std::make_unique<SkinWindows>(
            L"", PremultipliedPixels{premultiplied.Width(), premultiplied.Height(),
                                     {premultiplied.Data(),
                                      std::size_t(premultiplied.Width()) * premultiplied.Height()}});
    });
    Guarded([&] {
        layout = formRead.get();
        if (windows) windows->SetCaption(FromUtf8(layout->caption));
    });
    if (windows) windows->ComeForwardOnRequest();
    if (!windows || !layout) return kWindowedBuildCannotRun;

    // The foreground: fonts, the form's controls, the controller's creation,
    // the shape, then the first pass.
    Guarded([&] {
        fonts = RegisterLanguageFonts();
        controls = std::make_unique<FormControls>(*layout);
        form = std::make_unique<Win32Form>(*windows, *controls, skin);
        controller = std::make_unique<LauncherController>(*controls, *form);
        form->SetController(controller.get());
        controller->Create(std::move(pack));
        form->ApplyShape(*controller);
        windows->ShowForeground();
        news = MakeNewsPanel(*windows, *controls, skin, *controller);
        controller->StartPass(false);
    });
    RunMessageLoop();
    // The news view first (its fetch is stopped, never waited for), then the
    // pass (the controller waits for it, serving its calls), then what it reached.
    news.reset();
    controller.reset();
    form.reset();
    controls.reset();
    windows.reset();
    return 0;
}

}  // namespace vorn::win32
