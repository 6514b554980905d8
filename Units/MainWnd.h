#pragma once
// The launcher's two skin windows and the controller of the foreground one.
//
// Both windows are TMainForm, built from the form resource TMAINFORM:
//   MainForm    the backdrop: a frameless, translucent top-level window that
//               paints the premultiplied skin once and owns the taskbar entry;
//   MainFormFG  the foreground: a tool window transient for the backdrop,
//               lying exactly over it, holding every control; its mask cuts
//               it down to its controls so the backdrop shows everywhere else.
// The foreground hands each update pass the labels, bars and buttons through
// small adapters (the engine knows no Qt), and the pass calls back into the
// window thread only.
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QWidget>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Units/DownloaderThread.h"
#include "Units/Pngpack.h"
#include "Units/Texts.h"

class QLabel;
class QWebEngineProfile;
class QWebEngineView;

namespace vorn {

class TImgBtn;
class TALProgressBar;

// ---------------------------------------------------------------------------
// Pure helpers of the skin windows.

// The skin as the backdrop paints it: every colour channel multiplied by the
// pixel's alpha, rounded to nearest (c * a / 255). Pictures without alpha are
// taken as opaque.
QImage PremultiplySkin(const QImage& skin);

// The pixels of `picture` whose alpha is 0, placed at `origin`.
QRegion TransparentPixels(const QImage& picture, QPoint origin);

// One control as the window region sees it: its rectangle and, for an image
// button whose shown picture carries alpha, that picture (else null).
struct RegionPart {
    QRect rect;
    QImage picture;
};

// The foreground's region: the news panel's rectangle, then each part's
// rectangle with its picture's fully transparent pixels cut out.
QRegion BuildWindowRegion(const QRect& newsPanel, const std::vector<RegionPart>& parts);

// The drag mask: black (0) everywhere, white (255) on `dragAreas`.
QImage BuildDragMask(QSize size, const std::vector<QRect>& dragAreas);
bool IsDragArea(const QImage& mask, QPoint point);

// The game program: the launcher's folder followed by the game path, with
// the settings' backslashes as "/".
std::filesystem::path GameProgramPath(const std::string& launcherFolder, const std::u16string& gamePath);

// Whether `program` is the launcher's own executable or a file it has loaded.
bool IsLoadedModule(const std::filesystem::path& program);

// Text 0 of a block is "<font resource>|<font face>".
std::string FontResourceOf(const std::u16string& fontText);
std::u16string FontFaceOf(const std::u16string& fontText);

// The build's link addresses: fixed at build time, each replaced by a
// non-empty link that setwright stored in the launcher. An empty one opens
// nothing.
struct LinkSettings {
    std::string instagramLink;
    std::string facebookLink;
    std::string websiteLink;
    std::string accountLink;
    std::string discordLink;
};
LinkSettings BuildLinks();

// ---------------------------------------------------------------------------
// The engine's view of the Qt controls.

class QtLabelControl : public LabelControl {
public:
    explicit QtLabelControl(QLabel* label = nullptr) : label_(label) {}
    void SetCaption(const std::u16string& caption) override;
    std::u16string Caption() const override;
    void SetVisible(bool visible) override;
    int Tag() const override;
    void SetTag(int tag) override;

private:
    QLabel* label_;
};

class QtProgressBarControl : public ProgressBarControl {
public:
    explicit QtProgressBarControl(TALProgressBar* bar = nullptr) : bar_(bar) {}
    void SetPosition(std::int64_t position) override;
    void SetMax(std::int64_t max) override;
    std::int64_t Position() const override;
    std::int64_t Max() const override;

private:
    TALProgressBar* bar_;
};

class QtButtonControl : public ButtonControl {
public:
    explicit QtButtonControl(TImgBtn* button = nullptr) : button_(button) {}
    void SetEnabled(bool enabled) override;

private:
    TImgBtn* button_;
};

// What a label of the form draws: its caption, elided in the middle when it is
// wider than the label (the caption itself stays whole).
QString ShownCaption(const QLabel& label);

// The Tag of a control (a dynamic property, 0 when unset).
int ControlTag(const QWidget* control);
void SetControlTag(QWidget* control, int tag);

// ---------------------------------------------------------------------------

struct FormOptions {
    bool newsView = true;  // tests build the window without a web view
};

class TMainForm : public QWidget {
    Q_OBJECT
public:
    using Options = FormOptions;

    // Builds the window and its controls from the form resource. An owner
    // makes this a tool window of it (the foreground of the owner).
    explicit TMainForm(QWidget* owner = nullptr, Options options = {});
    ~TMainForm() override;

    // The controls of the form, in the form's order (children of the window).
    QLabel* background = nullptr;
    TALProgressBar* file_progress = nullptr;
    TImgBtn* CloseBtn = nullptr;
    TALProgressBar* total_progress = nullptr;
    TImgBtn* MinBtn = nullptr;
    TImgBtn* ForumBtn = nullptr;
    TImgBtn* FbBtn = nullptr;
    QLabel* downloadStatus = nullptr;
    TImgBtn* StartBtn = nullptr;
    TImgBtn* FullCheckBtn = nullptr;
    QLabel* lblStatus = nullptr;
    TImgBtn* engBtn = nullptr;
    TImgBtn* secondlangBtn = nullptr;
    QLabel* speedStatus = nullptr;
    QLabel* fileProgress = nullptr;
    QLabel* totalProgress = nullptr;
    TImgBtn* WebsiteBtn = nullptr;
    TImgBtn* AccountBtn = nullptr;
    TImgBtn* DiscordBtn = nullptr;
    QLabel* Panel1 = nullptr;

    // Creation: the backdrop branch when this is MainForm, else the foreground's.
    void FormCreate();

    // Handlers of the form.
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

    // Reloads the texts of LanguageBase and redoes every text, font and
    // picture that depends on the language. `argument` follows a status text
    // whose tag is negative.
    void ApplyLanguage(const std::u16string& argument);
    // The language buttons' action: false when nothing changed (already that
    // language, or a pass is reading the texts right now).
    bool SwitchLanguage(int base);

    // What a pass gets from this window.
    DownloadSettings PassSettings(bool fullCheck);

    // Read access for the launcher's tests.
    const std::vector<QWidget*>& Controls() const { return controls_; }
    const TextList& CurrentTexts() const { return *Texts; }
    int CurrentLanguageBase() const { return LanguageBase; }
    const QImage& DragMask() const { return Mask; }
    const QImage& SkinPicture() const { return skin_; }
    TDownloaderThread* Pass() const { return Thread.get(); }
    bool PassRunning() const;
    bool IsPageLoaded() const { return PageLoaded; }
    TaskbarProgress* TaskbarObject() const { return Taskbar; }

    // Called by the news page. `playerClick`: the player's own click (or key)
    // led to this navigation, not a script. BrowserNewWindow2 is called only
    // for windows the player asked for.
    void BrowserDocumentComplete(bool ok);
    bool BrowserBeforeNavigate2(const QUrl& target, bool playerClick);
    void BrowserNewWindow2();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool IsBackdrop() const;
    void BuildControls();
    void BackdropCreate();
    void ForegroundCreate();
    void RegisterFonts();
    void ApplyButtonPictures(TImgBtn* button, int firstImage);
    void ApplyWindowRegion();
    void BuildMask();
    void CreateTaskbar();
    void CreateNewsView();
    void StartPass(bool fullCheck);
    void OpenLink(const std::string& address);

    Options options_;
    std::vector<QWidget*> controls_;  // children, in the form's order

    // The engine's handles on the controls; they outlive every pass.
    QtLabelControl statusLabel_, transferLabel_, speedLabel_;
    QtProgressBarControl fileBar_, totalBar_;
    QtButtonControl startButton_, checkButton_;

    // Members in the order their lifetimes nest (destroyed bottom-up).
    std::unique_ptr<TaskbarProgress> taskbarObject_;
    TaskbarProgress* Taskbar = nullptr;  // the pass reads it through its address
    std::unique_ptr<TextList> Texts;
    int LanguageBase = 0;
    TPngPack Pack;
    QImage Mask;
    QImage skin_;  // the backdrop's premultiplied picture
    std::unique_ptr<TDownloaderThread> Thread;
    std::unique_ptr<QWebEngineProfile> newsProfile_;
    std::unique_ptr<QWebEngineView> Browser;
    bool PageLoaded = false;
    std::optional<std::chrono::steady_clock::time_point> lastNewWindow_;  // the last NewWindow2 box

    // A drag moved by hand where no window manager offers a system move.
    bool manualDrag_ = false;
    QPoint dragOffset_;
    bool hiddenWithBackdrop_ = false;
};

// The two windows (null while not created) and whether the last press on
// either window began a drag of the foreground.
extern TMainForm* MainForm;
extern TMainForm* MainFormFG;
extern bool DragHit;

// Registers the TrueType font in RCDATA resource `name` for this process;
// a failure shows "Failure" with the failed step and ends the process (1).
void LoadFontResource(const std::string& name);

// Writes the desktop shortcut to the launcher (see Misc.h).
void AddDesktopShortcut();

// The windowed launcher: both windows, the first pass, the event loop.
int RunWindowed(int argc, char** argv);

}  // namespace vorn
