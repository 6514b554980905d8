#pragma once
// The launcher's two skin windows and the controller of the foreground one.
//
// Both windows are SkinForm, built from the form resource TMAINFORM:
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
#include <QUrl>
#include <QWidget>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/pass/update_pass.h"
#include "skin/image_pack.h"
#include "frontends/windowed/form_loader.h"
#include "skin/prepared_skin.h"
#include "skin/skin_shape.h"
#include "frontends/windowed/qt_controls.h"
#include "window/launcher_controller.h"
#include "settings/texts.h"
#include "frontends/windowed/news_view.h"

class QLabel;

namespace vorn {

class ImageButton;
class ImageProgressBar;

struct FormOptions {
    bool newsView = true;  // tests build the window without a news view
    // The news view comes after the window's first paint, so that the skin
    // shows before its renderer loads; tests may make it at once.
    bool newsViewAtOnce = false;
    // The backdrop keeps no controls: the launcher makes it without them, so
    // that it shows sooner.
    bool controls = true;
    // The backdrop's pack and picture, prepared while Qt starts (see
    // StartPreparingSkin); without it the backdrop prepares them itself.
    PreparedSkin* preparedSkin = nullptr;
    // The skin's fonts, being registered on a thread of their own (see
    // StartRegisteringFonts); without it the form registers them itself.
    std::future<void>* fontsRegistered = nullptr;
    // The form, read and its pictures decoded on the skin's thread (see
    // StartPreparingSkin); without it the form reads it itself.
    std::future<FormLayout>* formLayout = nullptr;
    // The first pass starts once the form has painted and the transfer
    // library has then loaded on a thread of its own (at the latest after
    // kPassStartLatestMs), so that neither holds the form back; else when
    // the form is created.
    bool passAfterFirstPaint = false;
};

inline constexpr int kPassStartLatestMs = 500;

// Posts an empty call to the window thread, so that a wait for the next
// event there ends (the preparing threads say so when they are done).
void WakeWindowThread();

// Starts preparing the backdrop's pack and picture on a thread of its own,
// and there too, where `formLayout` is given, the form with its pictures.
std::unique_ptr<PreparedSkin> StartPreparingSkin(std::future<FormLayout>* formLayout = nullptr);

// Registers the fonts the languages' texts name (each once), on a thread of
// its own: the font database is thread-safe, and the backdrop shows
// meanwhile. Needs the application object. The future throws what a
// missing or unusable font resource throws; `finished` is told on that
// thread when the registration has ended, either way.
std::future<void> StartRegisteringFonts(std::function<void()> finished = {});

class SkinForm : public QWidget, private LauncherView {
    Q_OBJECT
public:
    using Options = FormOptions;

    // Builds the window and its controls from the form resource. An owner
    // makes this a tool window of it (the foreground of the owner).
    explicit SkinForm(QWidget* owner = nullptr, Options options = {});
    ~SkinForm() override;

    // The controls of the form, in the form's order (children of the window).
    QLabel* background = nullptr;
    ImageProgressBar* file_progress = nullptr;
    ImageButton* CloseBtn = nullptr;
    ImageProgressBar* total_progress = nullptr;
    ImageButton* MinBtn = nullptr;
    ImageButton* ForumBtn = nullptr;
    ImageButton* FbBtn = nullptr;
    QLabel* downloadStatus = nullptr;
    ImageButton* StartBtn = nullptr;
    ImageButton* FullCheckBtn = nullptr;
    QLabel* lblStatus = nullptr;
    ImageButton* engBtn = nullptr;
    ImageButton* secondlangBtn = nullptr;
    QLabel* speedStatus = nullptr;
    QLabel* fileProgress = nullptr;
    QLabel* totalProgress = nullptr;
    ImageButton* WebsiteBtn = nullptr;
    ImageButton* AccountBtn = nullptr;
    ImageButton* DiscordBtn = nullptr;
    QLabel* Panel1 = nullptr;

    // Creation: the backdrop branch when this is MainForm, else the foreground's.
    void FormCreate();

    // The form's handlers, language switch and pass settings are the
    // controller's (Controller()).

    // Read access for the launcher's tests.
    const std::vector<QWidget*>& Controls() const { return controls_; }
    LauncherController& Controller() const { return *controller_; }
    const TextList& CurrentTexts() const { return controller_->CurrentTexts(); }
    int CurrentLanguageBase() const { return controller_->CurrentLanguageBase(); }
    const PixelMask& DragMask() const { return controller_->DragMask(); }
    const QImage& SkinPicture() const { return skin_; }
    UpdatePass* Pass() const { return controller_->Pass(); }
    bool PassRunning() const;
    bool IsPageLoaded() const { return PageLoaded; }
    TaskbarProgress* TaskbarObject() const { return controller_->TaskbarObject(); }

    // Called by the news page. `playerClick`: the player's own click (or key)
    // led to this navigation, not a script.
    void BrowserDocumentComplete(bool ok);
    bool BrowserBeforeNavigate2(const QUrl& target, bool playerClick);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // What the controller asks of the window.
    void Minimise() override;
    void CloseWindows() override;
    void OpenAddress(const std::string& address) override;
    bool StartProgram(const std::filesystem::path& program, const std::filesystem::path& folder,
                      std::string& reason) override;
    void WaitServingWindowThread(const std::function<void()>& wait) override;
    std::unique_ptr<TaskbarProgress> CreateTaskbar() override;

    bool IsBackdrop() const;
    void BuildControls();
    void BackdropCreate();
    void ForegroundCreate();
    void ApplyWindowRegion();
    void CreateNewsView();
    void StartPassAfterTransferLibrary();
    void StartPendingPass();

    Options options_;
    // The form, its core controls and their controller (the foreground only),
    // and the widgets that present them, in the form's order.
    std::unique_ptr<FormLayout> layout_;
    std::unique_ptr<FormControls> formControls_;
    std::unique_ptr<LauncherController> controller_;
    std::vector<QWidget*> controls_;

    ImagePack Pack;  // the backdrop's, handed to the foreground
    QImage skin_;    // the backdrop's premultiplied picture
    std::unique_ptr<NewsView> Browser;
    bool newsViewPending_ = false;  // made after the first paint
    bool passPending_ = false;      // started after the first paint
    std::future<void> transfersLoaded_;  // the transfer library, loaded after the first paint
    bool PageLoaded = false;

    // A drag moved by hand where no window manager offers a system move.
    bool manualDrag_ = false;
    QPoint dragOffset_;
    bool hiddenWithBackdrop_ = false;
};

// The two windows (null while not created) and whether the last press on
// either window began a drag of the foreground.
extern SkinForm* MainForm;
extern SkinForm* MainFormFG;
extern bool DragHit;

// Writes the desktop shortcut to the launcher (see desktop_shortcut.h).
void AddDesktopShortcut();

}  // namespace vorn
