#pragma once
// The controller of the launcher's form, without a toolkit: what creation,
// each click, a pass's start and end, a language switch, Start and the links
// do. Both front ends drive it: they build the form's controls (FormControls)
// and present them, forward clicks to the handlers below, and do for the
// controller what only a toolkit can (LauncherView).
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/pass/update_pass.h"
#include "settings/texts.h"
#include "skin/image_pack.h"
#include "skin/skin_shape.h"
#include "window/form_controls.h"

namespace vorn {

// What a front end does for the controller.
class LauncherView {
public:
    virtual ~LauncherView() = default;
    // Minimises the launcher (the backdrop; the foreground goes with it).
    virtual void Minimise() = 0;
    // Closes the launcher normally (the application ends with its windows).
    virtual void CloseWindows() = 0;
    // Opens `address` in the player's browser (it is an http or https address).
    virtual void OpenAddress(const std::string& address) = 0;
    // Starts `program` as a new process in `folder`, never through a shell;
    // false with a reason (may be empty) when it could not start.
    virtual bool StartProgram(const std::filesystem::path& program, const std::filesystem::path& folder,
                              std::string& reason) = 0;
    // Runs `wait` (which blocks until a pass has ended) while the window
    // thread keeps serving the calls the pass makes into it.
    virtual void WaitServingWindowThread(const std::function<void()>& wait) = 0;
    // The taskbar progress of the launcher's taskbar entry, or none.
    virtual std::unique_ptr<TaskbarProgress> CreateTaskbar() = 0;
};

class LauncherController {
public:
    // `controls` and `view` outlive the controller.
    LauncherController(FormControls& controls, LauncherView& view);
    ~LauncherController();  // waits for a running pass (serving the window thread)
    LauncherController(const LauncherController&) = delete;
    LauncherController& operator=(const LauncherController&) = delete;

    // Creation of the form, in this order (the front end registers the fonts
    // before, shows the news view and starts the first pass after):
    // the pack (taken, or loaded from resource 1), the starting language (the
    // system's where the launcher has it, else the first), the taskbar, Start
    // and Full check disabled, the drag mask.
    void Create(ImagePack pack, std::map<std::int32_t, Image> preparedPictures = {});
    // The first pass (or any pass after creation).
    void StartPass(bool fullCheck);

    // Handlers of the form's buttons, by the names the form gives them.
    void CloseBtnClick();
    void MinBtnClick();
    void ForumBtnClick();
    void FbBtnClick();
    void WebsiteBtnClick();
    void AccountBtnClick();
    void DiscordBtnClick();
    void FullCheckBtnClick();
    void StartBtnClick();
    void engBtnClick();
    void secondlangBtnClick();
    // The handler the form names, or an empty function for an unknown name.
    std::function<void()> HandlerNamed(const std::string& name);

    // Opens `address` in the player's browser when it is a web address.
    void OpenLink(const std::string& address);

    // Reloads the texts of the current language and redoes every text, face
    // and picture that depends on it. `argument` follows a status text whose
    // tag is negative.
    void ApplyLanguage(const std::u16string& argument);
    // The language buttons' action: false when nothing changed (already that
    // language, or a pass is reading the texts right now).
    bool SwitchLanguage(int base);

    // What a pass gets from this form.
    DownloadSettings PassSettings(bool fullCheck);

    // The foreground's window region: the news panel, the visible controls
    // but the background, the transparent pixels of the buttons' pictures cut.
    PixelMask WindowRegion() const;
    const PixelMask& DragMask() const { return dragMask_; }

    const TextList& CurrentTexts() const { return *texts_; }
    int CurrentLanguageBase() const { return languageBase_; }
    UpdatePass* Pass() const { return pass_.get(); }
    bool PassRunning() const;
    TaskbarProgress* TaskbarObject() const { return taskbar_; }
    FormControls& Controls() const { return controls_; }

private:
    class LabelHandle;
    class BarHandle;
    class ButtonHandle;

    void ApplyButtonPictures(SkinButton& button, int firstImage);
    void PackImage(int number, Image& image);
    void EndPass();
    void PassEnded(PassOutcome outcome);
    std::string StartText(int id) const;
    void BuildDragMask();

    FormControls& controls_;
    LauncherView& view_;
    SkinButton& start_;
    SkinButton& check_;
    SkinLabel& status_;

    // The engine's handles on the controls; they outlive every pass.
    std::unique_ptr<LabelHandle> statusHandle_, transferHandle_, speedHandle_;
    std::unique_ptr<BarHandle> fileBarHandle_, totalBarHandle_;
    std::unique_ptr<ButtonHandle> startHandle_, checkHandle_;

    // Members in the order their lifetimes nest (destroyed bottom-up).
    std::unique_ptr<TaskbarProgress> taskbarObject_;
    TaskbarProgress* taskbar_ = nullptr;  // the pass reads it through its address
    std::unique_ptr<TextList> texts_;
    int languageBase_ = 0;
    ImagePack pack_;
    std::map<std::int32_t, Image> preparedPictures_;  // taken once each
    PixelMask dragMask_;
    std::unique_ptr<UpdatePass> pass_;
};

}  // namespace vorn
