/*
 * Builds and runs the launcher's two stacked windows: a backdrop that paints the translucent skin,
 * and a foreground owned by it that carries the controls, the news view and the update pass. Both
 * are one form type built from the same JSON resource, and FormCreate picks the role by comparing
 * the object with MainForm. The backdrop goes first because it loads the settings the foreground
 * uses. The pass works through pointers to the form's label, bar and button adapters, so it has to
 * end before they do. Moving, minimising and closing are passed between the windows through
 * MainForm and MainFormFG.
 */
#include "Units/MainWnd.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

#include "Units/Misc.h"
#include "Units/ManifestSignature.h"
#include "Units/Settings.h"
#include "controls/Alprogressbar.h"
#include "controls/Imgbtn.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/qt_dialogs.h"
#include "platform/qt_fonts.h"
#include "platform/qt_window_thread.h"
#include "platform/resources.h"
#include "platform/taskbar_dbus.h"
#include "platform/window_thread.h"

#ifndef VORN_INSTAGRAM_LINK
// The build can define each address beforehand; BuildLinks starts from these values and replaces
// them one by one with what the links resource gives.
#define VORN_INSTAGRAM_LINK "https://instagram.example.com/vorn"
#endif
#ifndef VORN_FACEBOOK_LINK
#define VORN_FACEBOOK_LINK "https://facebook.example.com/vorn"
#endif
#ifndef VORN_WEBSITE_LINK
#define VORN_WEBSITE_LINK "https://vorn.example.com/"
#endif
#ifndef VORN_ACCOUNT_LINK
// Empty unless the build or the links resource supplies one; OpenLink ignores an empty address, so
// the account button then does nothing.
#define VORN_ACCOUNT_LINK ""
#endif
#ifndef VORN_DISCORD_LINK
#define VORN_DISCORD_LINK "https://discord.example.com/invite/vorn"
#endif

namespace vorn {

// Has to be set before FormCreate is called on the backdrop, because IsBackdrop is a comparison
// with this pointer. The destructor clears it, and users of both pointers test for null.
TMainForm* MainForm = nullptr;
TMainForm* MainFormFG = nullptr;
// The result of the last left press: true when it hit a drag area of the foreground, false after a
// press elsewhere or on the backdrop. moveEvent uses it to tell a drag by the player from a move
// made by the other window.
bool DragHit = false;

namespace {

constexpr std::int32_t kPackResource = 1;
constexpr std::int32_t kSkinImage = -1;
constexpr const char* kFormResource = "TMAINFORM";
constexpr const char* kTagProperty = "Tag";

QString ToQString(const std::u16string& text) { return QString::fromStdU16String(text); }
std::u16string FromQString(const QString& text) { return text.toStdU16String(); }

// Runs a handler; an error it raises is shown by the application's error
// display instead of unwinding through Qt's event loop.
void Guarded(const std::function<void()>& handler) {
    try {
        // Only errors derived from std::exception are caught. The rest of the handler is skipped,
        // while the caller carries on as usual.
        handler();
    } catch (const std::exception& error) {
        platform::dialogs().ShowError(error.what());
    }
}

// Callers use the tested value right after this call, for example bytes->data(), so they depend on
// it not returning.
[[noreturn]] void FailBuild(const std::string& step) {
    platform::dialogs().MessageBox("Failure", step, platform::Icon::Error);
    platform::process().RequestQuit();
    platform::process().Exit(1);
    std::abort();  // not reached: Exit does not return
}

// Ends a pass object. The pass may still be waiting for a call into this
// (the window) thread, so the window thread keeps serving calls while another
// thread waits for the pass to finish.
void DestroyPass(std::unique_ptr<TDownloaderThread> pass) {
    // Nothing to end on the first StartPass, or when no pass was ever started.
    if (!pass) return;
    QEventLoop loop;
    std::thread waiter([&pass, &loop] {
        pass.reset();
        // Queued, so the quit is delivered in the window thread. If the pass ends before exec
        // starts, the request waits in the event queue and still ends the loop; a direct quit at
        // that moment would be lost.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    // The waiter refers to pass and loop on this stack, so it must finish before they go out of
    // scope.
    waiter.join();
}

// ---------------------------------------------------------------------------
// The form resource.

// The form carries its pictures as PNG files in hexadecimal ("pictureData").
QImage FormPicture(const QJsonObject& description, const char* kind) {
    // A missing "pictureData" or a missing kind reads as an empty string and gives a null image,
    // which callers test with isNull.
    const QString hex = description["pictureData"].toObject()[QLatin1String(kind)].toString();
    if (hex.isEmpty()) return {};
    QImage picture;
    picture.loadFromData(QByteArray::fromHex(hex.toLatin1()), "PNG");
    return picture;
}

// What the form does not mention is taken from base. A height of -13 gives 13 pixels, and so does
// 13.
QFont FormFont(const QJsonObject& font, const QFont& base) {
    QFont result = base;
    if (font.contains("family")) result.setFamily(font["family"].toString());
    // A negative height is the character height in pixels.
    if (font.contains("height")) result.setPixelSize(std::abs(font["height"].toInt()));
    return result;
}

void ApplyLabelStyle(QLabel* label, const QJsonObject& description) {
    label->setTextFormat(Qt::PlainText);  // paths from the manifest are text, never markup
    label->setWordWrap(false);
    label->setAutoFillBackground(false);
    label->setAlignment((description["alignment"].toString() == "right" ? Qt::AlignRight : Qt::AlignLeft) |
                       Qt::AlignTop);
    label->setLayoutDirection(description["direction"].toString() == "rightToLeft" ? Qt::RightToLeft
                                                                                    : Qt::LeftToRight);
    const QJsonObject font = description["font"].toObject();
    label->setFont(FormFont(font, label->font()));
    const QJsonArray colour = font["color"].toArray();
    // The colour must have exactly three components, red, green and blue; otherwise the label
    // keeps its inherited colour.
    if (colour.size() == 3) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, QColor(colour[0].toInt(), colour[1].toInt(), colour[2].toInt()));
        label->setPalette(palette);
    }
    label->setText(description["caption"].toString());
}

TImgBtn* MakeImageButton(QWidget* parent, const QJsonObject& description) {
    auto* button = new TImgBtn(parent);
    button->resize(description["width"].toInt(), description["height"].toInt());
    button->SetAutoSize(true);
    const QImage up = FormPicture(description, "up");
    const QImage dis = FormPicture(description, "dis");
    // A button without picture data keeps its picture slots untouched instead of receiving four
    // null images.
    if (description.contains("pictureData")) {
        button->SetUpPict(up);
        button->SetOverPict(FormPicture(description, "over"));
        button->SetDownPict(FormPicture(description, "down"));
        button->SetDisPict(dis);
    }
    const bool enabled = description["enabled"].toBool(true);
    // Reads as (enabled or no disabled picture) ? up : dis, so a disabled button without its own
    // picture still shows the normal one.
    const QImage& shown = enabled || dis.isNull() ? up : dis;
    if (!shown.isNull()) button->ShowPicture(shown);
    if (description.contains("framesCount")) button->SetFramesCount(unsigned(description["framesCount"].toInt()));
    if (description.contains("interval")) button->SetInterval(unsigned(description["interval"].toInt()));
    if (!enabled) button->SetEnabled(false);
    return button;
}

TALProgressBar* MakeProgressBar(QWidget* parent, const QJsonObject& description) {
    auto* bar = new TALProgressBar(parent);
    bar->resize(description["width"].toInt(), description["height"].toInt());
    const QImage backgroundPicture = FormPicture(description, "background");
    // The background is set only when the form has one; bar and peak are passed on even when they
    // are null.
    if (!backgroundPicture.isNull()) bar->SetBackground(backgroundPicture);
    bar->SetBar(FormPicture(description, "bar"));
    bar->SetPeak(FormPicture(description, "peak"));
    bar->SetPeakX(description["peakOffsetX"].toInt());
    bar->SetMax(description["max"].toInt(100));
    return bar;
}

// A missing resource, malformed JSON or a top level that is not an object ends the program here,
// so the caller gets a real object.
QJsonObject LoadFormDescription() {
    const auto bytes = platform::FindRcData(kFormResource);
    if (!bytes) FailBuild("FindResource");
    QJsonParseError error{};
    const auto document = QJsonDocument::fromJson(
        QByteArray(reinterpret_cast<const char*>(bytes->data()), qsizetype(bytes->size())), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) FailBuild("LoadResource");
    return document.object();
}

// ---------------------------------------------------------------------------
// The news view's page: once the news page is complete, it stays put and
// links the player follows open in the player's browser.

// Whether the player has just clicked or typed in the news view. Scripts can
// click links and open windows as well; only the player's own input may lead
// to a browser page or a box, one for each input.
class TPlayerInput : public QObject {
public:
    // The filter sits on the application, not on the view, because input may be delivered to child
    // widgets inside the view. eventFilter then sorts out what belongs to it.
    explicit TPlayerInput(QWidget* view) : view_(view) { qApp->installEventFilter(this); }

    // True once for each input of the last moments.
    bool Take() {
        // The age is judged before the input is cleared, and a stale input is cleared too. After
        // one click, a request 1 second later gets true and a second request gets false until the
        // player acts again. The steady clock keeps changes of the system time out of this.
        const bool fresh = last_ && std::chrono::steady_clock::now() - *last_ < kFreshFor;
        last_.reset();
        return fresh;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        // A click is complete on release, so that moment counts for the mouse, while a key counts
        // when it goes down.
        if (type == QEvent::MouseButtonRelease || type == QEvent::KeyPress) {
            auto* widget = qobject_cast<QWidget*>(watched);
            // view_ becomes null when the view is destroyed, so events that arrive after that are
            // ignored.
            if (widget && view_ && (widget == view_ || view_->isAncestorOf(widget)))
                last_ = std::chrono::steady_clock::now();
        }
        // The filter only watches: false lets the event go on to its receiver.
        return false;
    }

private:
    // Long enough for the page's engine to turn a click into a request.
    static constexpr std::chrono::seconds kFreshFor{3};
    QPointer<QWidget> view_;
    std::optional<std::chrono::steady_clock::time_point> last_;
};

class TNewsPage : public QWebEnginePage {
public:
    // The view is the page's parent and deletes it. The profile has to outlive the page, which is
    // why the form's destructor resets the view explicitly.
    TNewsPage(QWebEngineProfile* profile, TMainForm& form, QWebEngineView* view)
        : QWebEnginePage(profile, view), form_(form), playerInput_(view) {
        // Scripts open windows only on a gesture of the player.
        settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    }

protected:
    // Take comes after the type test on purpose: a navigation that is not a link click, such as a
    // redirect, does not use up the player's input. The form decides whether the page may move on.
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        (void)isMainFrame;
        // A script's navigation reports a link click too: the player's input decides.
        return form_.BrowserBeforeNavigate2(url, type == NavigationTypeLinkClicked && playerInput_.Take());
    }
    // Returning null refuses the new window, whoever asked; the player's input only decides
    // whether a box reports it.
    QWebEnginePage* createWindow(WebWindowType) override {
        if (playerInput_.Take()) form_.BrowserNewWindow2();
        return nullptr;
    }
    // A page raises no boxes of its own.
    void javaScriptAlert(const QUrl&, const QString&) override {}
    // Confirm and prompt answer as if cancelled, so the script continues at once.
    bool javaScriptConfirm(const QUrl&, const QString&) override { return false; }
    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override { return false; }

private:
    TMainForm& form_;
    TPlayerInput playerInput_;
};

// A label of the form: its caption stays whole, but a caption wider than the
// label is drawn elided in the middle, so that the file name at the end of a
// long path stays in sight.
class TElidingLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // Only the drawing is shortened. text() still returns the whole caption, which SwitchLanguage
    // needs to recover the argument from the status label.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        style()->drawItemText(&painter, contentsRect(), QStyle::visualAlignment(layoutDirection(), alignment()),
                              palette(), isEnabled(), ShownCaption(*this), foregroundRole());
    }
};

// Ends the application through its event loop (a self-update asks for this).
class QtProcess : public platform::Process {
public:
    void RequestQuit() override {
        // Queued to the application's thread, so the request may come from another thread. Without
        // an application object there is no loop to end and nothing happens.
        if (auto* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// Pure helpers.

QImage PremultiplySkin(const QImage& skin) {
    // The loop reads each pixel as one QRgb, so the skin is first brought into the 32-bit layout
    // with plain, not yet multiplied, colours.
    const QImage source = skin.convertToFormat(QImage::Format_ARGB32);
    QImage result(source.size(), QImage::Format_ARGB32_Premultiplied);
    // Adding 127 rounds to the nearest value: channel 100 at alpha 2 gives (200 + 127) / 255 = 1,
    // where plain division would give 0. Alpha 255 keeps the channel, alpha 0 gives 0, and the
    // result does not exceed alpha, as the premultiplied format requires.
    auto scale = [](int channel, int alpha) { return (channel * alpha + 127) / 255; };  // MulDiv rounding
    for (int y = 0; y < source.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < source.width(); ++x) {
            const int a = qAlpha(in[x]);
            out[x] = qRgba(scale(qRed(in[x]), a), scale(qGreen(in[x]), a), scale(qBlue(in[x]), a), a);
        }
    }
    return result;
}

// Collects each row's fully transparent pixels as runs one pixel high, moved by origin into window
// coordinates. A row with alpha 0, 0, 255, 0 at origin (10, 5) gives runs at x 10 with width 2 and
// at x 13 with width 1, both at y 5.
QRegion TransparentPixels(const QImage& picture, QPoint origin) {
    if (!picture.hasAlphaChannel()) return {};
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    QList<QRect> runs;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        // The loop header has no increment: an opaque pixel advances x by one, a transparent one
        // by the length of its run.
        for (int x = 0; x < image.width();) {
            // Only alpha 0 counts as transparent; a pixel at alpha 1 stays part of the window.
            if (qAlpha(row[x]) != 0) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < image.width() && qAlpha(row[x]) == 0) ++x;
            runs.append(QRect(origin.x() + start, origin.y() + y, x - start, 1));
        }
    }
    QRegion region;
    // setRects takes the list as it is, so the rectangles must be sorted by row and then by
    // column, without overlapping or touching within a row. Scanning from left to right for the
    // longest runs ensures that.
    region.setRects(runs.constData(), int(runs.size()));
    return region;
}

QRegion BuildWindowRegion(const QRect& newsPanel, const std::vector<RegionPart>& parts) {
    QRegion region(newsPanel);
    for (const auto& part : parts) {
        // The union has to come before the xor: toggling a pixel outside the region would add it.
        // The order of the parts matters as well, since a transparent pixel is cut even where the
        // news panel or an earlier part covered it, and a later part can fill it again.
        region = region.united(part.rect);
        // The transparent pixels lie inside the rectangle just added: toggling
        // them cuts them out.
        if (!part.picture.isNull()) region = region.xored(TransparentPixels(part.picture, part.rect.topLeft()));
    }
    return region;
}

// One byte per pixel in window coordinates: 255 where the player may drag, 0 elsewhere. Areas
// reaching past the edge are clipped by the painter.
QImage BuildDragMask(QSize size, const std::vector<QRect>& dragAreas) {
    QImage mask(size, QImage::Format_Grayscale8);
    mask.fill(0);
    QPainter painter(&mask);
    for (const auto& area : dragAreas) painter.fillRect(area, Qt::white);
    return mask;
}

bool IsDragArea(const QImage& mask, QPoint point) {
    // Rejects points outside the mask and also a null mask, so before BuildMask has run no point
    // is a drag area.
    if (!mask.valid(point)) return false;
    // Indexing by x works because the mask format uses one byte per pixel.
    return mask.constScanLine(point.y())[point.x()] != 0;
}

std::filesystem::path GameProgramPath(const std::string& launcherFolder, const std::u16string& gamePath) {
    std::string relative = ToUtf8(gamePath);
    std::replace(relative.begin(), relative.end(), '\\', '/');
    // Joined as text, because the path operator would drop the folder if the game path began with
    // a slash. "/opt/vorn" and "\bin\game" give "/opt/vorn/bin/game". No separator is added, so
    // one of the two has to bring it.
    return std::filesystem::path(launcherFolder + relative);
}

// Tells whether the program is this launcher itself or a file mapped into its process.
// StartBtnClick uses this to avoid starting such a file again.
bool IsLoadedModule(const std::filesystem::path& program) {
    std::error_code ec;
    auto same = [&](const std::filesystem::path& other) {
        // Compares the files themselves, not their names, so links and different spellings of a
        // path match. A file that cannot be examined counts as different.
        return !other.empty() && std::filesystem::equivalent(program, other, ec) && !ec;
    };
    if (same(platform::process().ExePath())) return true;
    // Each line describes one mapping and ends with the file's path, if there is one. If the list
    // cannot be opened, the loop does not run and the answer is false.
    std::ifstream maps("/proc/self/maps");
    std::set<std::string> seen;
    for (std::string line; std::getline(maps, line);) {
        // Anonymous memory and entries such as [heap] have no slash and name no file.
        const auto slash = line.find('/');
        if (slash == std::string::npos) continue;
        const std::string path = line.substr(slash);
        // A library usually appears on several lines, one for each mapped segment; the set lets
        // each path be compared only once.
        if (seen.insert(path).second && same(path)) return true;
    }
    return false;
}

// The text has the form "resource|face": "F1|Serif" gives "F1" here and "Serif" from FontFaceOf.
// Without a bar the whole text is the face and there is no resource name.
std::string FontResourceOf(const std::u16string& fontText) {
    const auto bar = fontText.find(u'|');
    return bar == std::u16string::npos ? std::string() : ToUtf8(fontText.substr(0, bar));
}

std::u16string FontFaceOf(const std::u16string& fontText) {
    const auto bar = fontText.find(u'|');
    return bar == std::u16string::npos ? fontText : fontText.substr(bar + 1);
}

LinkSettings BuildLinks() {
    // The values are assigned by position, so their order must follow the order of the fields in
    // LinkSettings.
    LinkSettings links{VORN_INSTAGRAM_LINK, VORN_FACEBOOK_LINK, VORN_WEBSITE_LINK, VORN_ACCOUNT_LINK,
                       VORN_DISCORD_LINK};
    std::optional<LinkFields> own;
    try {
        own = ReadLinkFields(platform::ExecutableResources());
    } catch (const EngineError&) {
        return links;  // a damaged links resource leaves the build's links
    }
    // Without a links resource the addresses of the build stay in force.
    if (!own) return links;
    auto take = [](std::string& link, const std::u16string& given) {
        // An empty field counts as not given, so the resource can replace a single link and leave
        // the others.
        if (!given.empty()) link = ToUtf8(given);
    };
    take(links.instagramLink, own->instagram);
    take(links.facebookLink, own->facebook);
    take(links.websiteLink, own->website);
    take(links.accountLink, own->account);
    take(links.discordLink, own->discord);
    return links;
}

QString ShownCaption(const QLabel& label) {
    return label.fontMetrics().elidedText(label.text(), Qt::ElideMiddle, label.contentsRect().width());
}

// A control without the property, or no control, reads as 0. The number is used in several ways:
// nonzero marks a drag area in BuildMask, the status label's tag selects its text, and a language
// button's tag is its language base.
int ControlTag(const QWidget* control) { return control ? control->property(kTagProperty).toInt() : 0; }
void SetControlTag(QWidget* control, int tag) { control->setProperty(kTagProperty, tag); }

// ---------------------------------------------------------------------------
// Adapters.

void QtLabelControl::SetCaption(const std::u16string& caption) { label_->setText(ToQString(caption)); }
std::u16string QtLabelControl::Caption() const { return FromQString(label_->text()); }
void QtLabelControl::SetVisible(bool visible) { label_->setVisible(visible); }
int QtLabelControl::Tag() const { return ControlTag(label_); }
void QtLabelControl::SetTag(int tag) { SetControlTag(label_, tag); }

void QtProgressBarControl::SetPosition(std::int64_t position) { bar_->SetPosition(position); }
void QtProgressBarControl::SetMax(std::int64_t max) { bar_->SetMax(max); }
std::int64_t QtProgressBarControl::Position() const { return bar_->Position(); }
std::int64_t QtProgressBarControl::Max() const { return bar_->Max(); }

void QtButtonControl::SetEnabled(bool enabled) { button_->SetEnabled(enabled); }

// ---------------------------------------------------------------------------
// Construction from the form.

TMainForm::TMainForm(QWidget* owner, Options options) : QWidget(owner), options_(options), Texts(new TextList) {
    // The foreground is a tool window of the backdrop: no taskbar entry of its
    // own, kept above it and minimised with it by the window manager.
    setWindowFlags(owner ? Qt::Tool | Qt::FramelessWindowHint : Qt::Window | Qt::FramelessWindowHint);
    // The controls have to exist before the adapters below, which take the pointers that
    // BuildControls fills in.
    BuildControls();
    statusLabel_ = QtLabelControl(lblStatus);
    transferLabel_ = QtLabelControl(downloadStatus);
    speedLabel_ = QtLabelControl(speedStatus);
    fileBar_ = QtProgressBarControl(file_progress);
    totalBar_ = QtProgressBarControl(total_progress);
    startButton_ = QtButtonControl(StartBtn);
    checkButton_ = QtButtonControl(FullCheckBtn);
}

TMainForm::~TMainForm() {
    // The news view first, then the pass (waiting for it), then the rest;
    // the controls, children of the window, go last.
    Browser.reset();
    // The pass holds pointers to this form's adapters, texts and taskbar pointer, so it has to be
    // gone before those members are destroyed.
    DestroyPass(std::move(Thread));
    // The foreground is destroyed first; clearing its pointer keeps the backdrop's event handlers
    // from reaching a dead window.
    if (MainFormFG == this) MainFormFG = nullptr;
    if (MainForm == this) MainForm = nullptr;
}

void TMainForm::BuildControls() {
    const QJsonObject form = LoadFormDescription();
    setObjectName(form["object"].toString());
    setWindowTitle(form["caption"].toString());
    setFont(FormFont(form["font"].toObject(), font()));
    resize(form["clientWidth"].toInt(980), form["clientHeight"].toInt(600));

    using Handler = void (TMainForm::*)();
    // Links the names in the form's "onClick" to methods. A name that is not in this table leaves
    // the button without an action.
    static const std::map<QString, Handler> handlers = {
        {"CloseBtnClick", &TMainForm::CloseBtnClick},       {"MinBtnClick", &TMainForm::MinBtnClick},
        {"ForumBtnClick", &TMainForm::ForumBtnClick},       {"FbBtnClick", &TMainForm::FbBtnClick},
        {"WebsiteBtnClick", &TMainForm::WebsiteBtnClick},   {"AccountBtnClick", &TMainForm::AccountBtnClick},
        {"DiscordBtnClick", &TMainForm::DiscordBtnClick},   {"FullCheckBtnClick", &TMainForm::FullCheckBtnClick},
        {"StartBtnClick", &TMainForm::StartBtnClick},       {"engBtnClick", &TMainForm::engBtnClick},
        {"secondlangBtnClick", &TMainForm::secondlangBtnClick},
    };

    // The order in the form is also the stacking order, since a later child lies above an earlier
    // one, and the order of controls_, which ApplyWindowRegion follows.
    for (const QJsonValue& value : form["controls"].toArray()) {
        const QJsonObject description = value.toObject();
        const QString kind = description["class"].toString();
        QWidget* control = nullptr;
        if (kind == "TImgBtn") {
            auto* button = MakeImageButton(this, description);
            const auto handler = handlers.find(description["onClick"].toString());
            if (handler != handlers.end()) {
                const Handler method = handler->second;
                // The method is captured by value. Guarded wraps each click, since an exception
                // must not pass through Qt's signal delivery.
                connect(button, &TImgBtn::clicked, this, [this, method] { Guarded([&] { (this->*method)(); }); });
            }
            control = button;
        } else if (kind == "TALProgressBar") {
            control = MakeProgressBar(this, description);
        } else if (kind == "label") {
            auto* label = new TElidingLabel(this);
            ApplyLabelStyle(label, description);
            control = label;
        } else if (kind == "panel") {
            auto* panel = new QLabel(description["caption"].toString(), this);
            panel->setAlignment(Qt::AlignCenter);
            control = panel;
        } else {  // "image"
            auto* image = new QLabel(this);
            image->setScaledContents(false);
            control = image;
        }
        control->setObjectName(description["name"].toString());
        control->move(description["left"].toInt(), description["top"].toInt());
        // Buttons and progress bars already got their size when they were made.
        if (kind != "TImgBtn" && kind != "TALProgressBar")
            control->resize(description["width"].toInt(), description["height"].toInt());
        SetControlTag(control, description["tag"].toInt());
        // MakeImageButton has already applied this state through the button's own SetEnabled.
        if (kind != "TImgBtn") control->setEnabled(description["enabled"].toBool(true));
        if (!description["visible"].toBool(true)) control->hide();
        controls_.push_back(control);
    }

    // A missing name gives null here, and a control of another class gives null in the cast, so
    // the one check below covers both. Once it has passed, the foreground uses these pointers
    // without testing them.
    auto find = [this](const char* name) { return findChild<QWidget*>(QString::fromLatin1(name)); };
    background = qobject_cast<QLabel*>(find("background"));
    file_progress = qobject_cast<TALProgressBar*>(find("file_progress"));
    CloseBtn = qobject_cast<TImgBtn*>(find("CloseBtn"));
    total_progress = qobject_cast<TALProgressBar*>(find("total_progress"));
    MinBtn = qobject_cast<TImgBtn*>(find("MinBtn"));
    ForumBtn = qobject_cast<TImgBtn*>(find("ForumBtn"));
    FbBtn = qobject_cast<TImgBtn*>(find("FbBtn"));
    downloadStatus = qobject_cast<QLabel*>(find("downloadStatus"));
    StartBtn = qobject_cast<TImgBtn*>(find("StartBtn"));
    FullCheckBtn = qobject_cast<TImgBtn*>(find("FullCheckBtn"));
    lblStatus = qobject_cast<QLabel*>(find("lblStatus"));
    engBtn = qobject_cast<TImgBtn*>(find("engBtn"));
    secondlangBtn = qobject_cast<TImgBtn*>(find("secondlangBtn"));
    speedStatus = qobject_cast<QLabel*>(find("speedStatus"));
    fileProgress = qobject_cast<QLabel*>(find("fileProgress"));
    totalProgress = qobject_cast<QLabel*>(find("totalProgress"));
    WebsiteBtn = qobject_cast<TImgBtn*>(find("WebsiteBtn"));
    AccountBtn = qobject_cast<TImgBtn*>(find("AccountBtn"));
    DiscordBtn = qobject_cast<TImgBtn*>(find("DiscordBtn"));
    Panel1 = qobject_cast<QLabel*>(find("Panel1"));
    const bool complete = background && file_progress && CloseBtn && total_progress && MinBtn && ForumBtn &&
                          FbBtn && downloadStatus && StartBtn && FullCheckBtn && lblStatus && engBtn &&
                          secondlangBtn && speedStatus && fileProgress && totalProgress && WebsiteBtn &&
                          AccountBtn && DiscordBtn && Panel1;
    if (!complete) FailBuild("LoadResource");
}

// ---------------------------------------------------------------------------
// Creation.

bool TMainForm::IsBackdrop() const { return this == MainForm; }

void TMainForm::FormCreate() {
    if (IsBackdrop())
        BackdropCreate();
    else
        ForegroundCreate();
}

void TMainForm::BackdropCreate() {
    if (!LoadSettings()) {
        platform::process().RequestQuit();
        platform::process().Exit(1);
    }
    // The shortcut takes its name from the settings, so this can only follow LoadSettings.
    if (!CurrentSettings.skipShortcut) AddDesktopShortcut();

    Pack.Load(kPackResource);
    QImage skin;
    Pack.GetImage(kSkinImage, skin);
    // The window takes exactly the size of the skin, which paintEvent draws at (0, 0) without
    // scaling.
    setFixedSize(skin.size());
    // A skin that is not null also switches paintEvent to drawing it; the foreground leaves this
    // member empty and is painted as a normal widget.
    skin_ = PremultiplySkin(skin);
    // Per-pixel alpha: the compositor blends this window's pixels with the
    // desktop, which shows through wherever the skin is transparent.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    update();

    // The backdrop keeps no controls: the foreground has them.
    for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) delete *it;
    // The controls are deleted, so the list, the named pointers and the adapters are all emptied;
    // otherwise they would point to freed widgets.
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

void TMainForm::ForegroundCreate() {
    // The order counts: ApplyLanguage takes button pictures from the pack and a font face that
    // RegisterFonts has to make available first. The window region then uses those pictures, and
    // the pass starts last because it receives the labels, texts and taskbar prepared here.
    Pack.Load(kPackResource);
    RegisterFonts();
    ApplyLanguage(u"");

    QImage skin;
    Pack.GetImage(kSkinImage, skin);
    background->setPixmap(QPixmap::fromImage(skin));
    // A label does not grow with its picture by itself, and it would show the skin cut to the size
    // given in the form.
    background->resize(skin.size());
    ApplyWindowRegion();

    CreateTaskbar();
    // Both stay disabled while the first pass runs; the pass gets adapters for them in its
    // settings.
    StartBtn->SetEnabled(false);
    FullCheckBtn->SetEnabled(false);
    BuildMask();
    if (options_.newsView) CreateNewsView();
    StartPass(false);
}

void TMainForm::RegisterFonts() {
    // Reads the texts numbered 0, 100, 200 and so on until one is empty, so a gap would hide the
    // fonts after it. The part before the bar names the font resource; ApplyLanguage uses the part
    // after it from entry 0 of its list.
    for (int base = 0;; base += 100) {
        const std::string text = platform::LoadStringResource(base);
        if (text.empty()) break;
        LoadFontResource(FontResourceOf(FromUtf8(text)));
    }
}

void TMainForm::ApplyWindowRegion() {
    std::vector<RegionPart> parts;
    for (QWidget* control : controls_) {
        // isHidden tells whether a control was hidden explicitly. isVisible would be false for all
        // of them, since the window itself is not shown yet. The background is left out because
        // its rectangle would fill the whole region.
        if (control->isHidden() || control == background) continue;
        RegionPart part{control->geometry(), {}};
        // Only buttons whose picture has an alpha channel get holes; other controls count as full
        // rectangles.
        if (auto* button = qobject_cast<TImgBtn*>(control); button && button->Picture().hasAlphaChannel())
            part.picture = button->Picture();
        parts.push_back(std::move(part));
    }
    // Panel1's rectangle is in the region even if the panel is hidden, because the news view takes
    // that place. The region is a snapshot: a control moved or hidden later changes it only
    // through another call.
    setMask(BuildWindowRegion(Panel1->geometry(), parts));
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    update();
}

void TMainForm::BuildMask() {
    // Buttons are left out although some carry a tag: theirs is a language base, and a press on
    // them must stay a click. The mask is made before the pass starts, since the status label's
    // tag can change through its adapter.
    std::vector<QRect> dragAreas;
    for (QWidget* control : controls_)
        if (!control->isHidden() && ControlTag(control) != 0 && !qobject_cast<TImgBtn*>(control))
            dragAreas.push_back(control->geometry());
    Mask = BuildDragMask(size(), dragAreas);
}

void TMainForm::CreateTaskbar() {
    taskbarObject_ = platform::CreateTaskbarProgress();
    // taskbarObject_ owns the object and Taskbar is a plain view of it, which may be null. The
    // pass receives the address of this pointer.
    Taskbar = taskbarObject_.get();
    if (Taskbar) Taskbar->SetProgressState(TaskbarState::NoProgress);
}

void TMainForm::CreateNewsView() {
    // While this is false, BrowserBeforeNavigate2 lets the view navigate, which the first load and
    // its redirects need.
    PageLoaded = false;
    // A profile of its own that keeps nothing: the news page is never taken
    // from a cache.
    newsProfile_ = std::make_unique<QWebEngineProfile>();
    newsProfile_->setHttpCacheType(QWebEngineProfile::NoCache);
    Browser = std::make_unique<QWebEngineView>(this);
    Browser->setPage(new TNewsPage(newsProfile_.get(), *this, Browser.get()));
    Browser->setGeometry(Panel1->geometry());
    // Panel1 stays in sight until the page has loaded; BrowserDocumentComplete then swaps the two.
    Browser->hide();
    connect(Browser.get(), &QWebEngineView::loadFinished, this, [this](bool ok) { BrowserDocumentComplete(ok); });
    Browser->load(QUrl(ToQString(CurrentSettings.newsAddress)));
}

// ---------------------------------------------------------------------------
// Texts, fonts and languages.

void LoadFontResource(const std::string& name) {
    // A font that is missing or is refused by the system ends the program instead of leaving the
    // texts in a substitute font.
    const auto bytes = platform::FindRcData(name);
    if (!bytes) FailBuild("FindResource");
    if (!platform::RegisterPrivateFont(*bytes)) FailBuild("AddFontMemResourceEx");
}

// The list object is overwritten, not replaced, because the pass was given a pointer to it. The
// argument is what a status text with a variable part shows, such as a path.
void TMainForm::ApplyLanguage(const std::u16string& argument) {
    *Texts = LoadLanguageTexts(LanguageBase);
    const TextList& texts = *Texts;
    // A number outside the list gives an empty text instead of reading past its end.
    auto entry = [&texts](int n) { return n >= 0 && std::size_t(n) < texts.size() ? texts[n] : std::u16string(); };
    const QString face = ToQString(FontFaceOf(entry(0)));

    // The sign selects how the status is made: tag 7 shows entry 7 as it is, and tag -7 combines
    // entry 7 with the argument. Tag 0 leaves the status text and the fonts of the five labels
    // unchanged.
    const int tag = ControlTag(lblStatus);
    if (tag != 0) {
        lblStatus->setText(ToQString(tag < 0 ? ComposeStatus(entry(-tag), argument) : entry(tag)));
        for (QLabel* label : {lblStatus, downloadStatus, speedStatus, totalProgress, fileProgress}) {
            QFont font = label->font();
            font.setFamily(face);
            label->setFont(font);
        }
    }
    fileProgress->setText(ToQString(entry(11)));
    totalProgress->setText(ToQString(entry(12)));

    // Each button has three pictures in a row: with language base 100 this one uses 150 to 152 and
    // the start button 153 to 155.
    ApplyButtonPictures(FullCheckBtn, LanguageBase + 50);
    ApplyButtonPictures(StartBtn, LanguageBase + 53);
}

void TMainForm::ApplyButtonPictures(TImgBtn* button, int firstImage) {
    // The pack holds them in this order: disabled, normal, hover. There is none for the pressed
    // state, which reuses the normal one.
    QImage disabled, normal, hover;
    Pack.GetImage(firstImage, disabled);
    Pack.GetImage(firstImage + 1, normal);
    Pack.GetImage(firstImage + 2, hover);
    button->StorePicture(TImgBtnState::ibDisabled, disabled);
    button->StorePicture(TImgBtnState::ibUp, normal);
    button->StorePicture(TImgBtnState::ibDown, normal);
    button->StorePicture(TImgBtnState::ibOver, hover);
    // Show the new picture now; the button's size is its frame size, so the
    // normal picture (an animation strip) is shown cut, by the next tick.
    if (!button->Enabled())
        button->ShowPicture(disabled);
    else if (normal.size() == button->size())
        button->ShowPicture(normal);
    // Frames already cut belong to the old pictures: cut again at the next tick.
    button->SetFramesCount(button->FramesCount());
}

bool TMainForm::SwitchLanguage(int base) {
    if (base == LanguageBase) return false;
    // The pass reads the texts from its own thread without a lock: the list
    // is only rewritten while no pass runs.
    if (PassRunning()) return false;
    std::u16string argument;
    // A negative tag means the shown status contains an argument. It is extracted by comparing the
    // caption with the old language's text, so this has to happen before LanguageBase and the list
    // change.
    if (ControlTag(lblStatus) < 0) {
        const int n = -ControlTag(lblStatus);
        const std::u16string current = std::size_t(n) < Texts->size() ? (*Texts)[n] : std::u16string();
        argument = ExtractStatusArgument(current, FromQString(lblStatus->text()));
    }
    LanguageBase = base;
    ApplyLanguage(argument);
    // False means nothing changed: the language was already active or a pass was running.
    return true;
}

void TMainForm::engBtnClick() { SwitchLanguage(ControlTag(engBtn)); }
void TMainForm::secondlangBtnClick() { SwitchLanguage(ControlTag(secondlangBtn)); }

// ---------------------------------------------------------------------------
// The update pass.

bool TMainForm::PassRunning() const { return Thread && Thread->Outcome() == PassOutcome::Running; }

DownloadSettings TMainForm::PassSettings(bool fullCheck) {
    // Most of what follows is pointers into this form, not copies, so the pass reports straight to
    // its controls and must not outlive it.
    DownloadSettings s;
    s.address = CurrentSettings.updateAddress;
    s.gamePath = CurrentSettings.gamePath;
    s.fullCheck = fullCheck;
    s.statusLabel = &statusLabel_;
    s.transferLabel = &transferLabel_;
    s.speedLabel = &speedLabel_;
    s.fileBar = &fileBar_;
    s.totalBar = &totalBar_;
    s.startButton = &startButton_;
    s.checkButton = &checkButton_;
    s.texts = Texts.get();
    s.skipPeerCheck = false;
    s.skipHostCheck = false;
    s.manifestKey = ConfiguredManifestKey();
    return s;
}

void TMainForm::StartPass(bool fullCheck) {
    // The pass gets the addresses of the update stamp and of the Taskbar pointer, so both must
    // exist as long as it does.
    auto pass = std::make_unique<TDownloaderThread>(&CurrentSettings.updateStamp, &Taskbar, PassSettings(fullCheck));
    // The previous pass has ended (Full check is only enabled then); its
    // object goes before the new one runs.
    DestroyPass(std::move(Thread));
    // Stored before the start, so that PassRunning already sees the new pass when it begins to
    // report.
    Thread = std::move(pass);
    Thread->Start();
}

void TMainForm::FullCheckBtnClick() {
    // Disabled before StartPass, because DestroyPass runs an event loop while it waits and a
    // second click could be handled there.
    StartBtn->SetEnabled(false);
    FullCheckBtn->SetEnabled(false);
    StartPass(true);
}

// ---------------------------------------------------------------------------
// Buttons.

void TMainForm::CloseBtnClick() { platform::process().Exit(0); }

void TMainForm::MinBtnClick() {
    // Minimising the backdrop is enough: its changeEvent hides the foreground, which has no
    // taskbar entry to be restored from.
    if (MainForm) MainForm->showMinimized();
}

void TMainForm::OpenLink(const std::string& address) {
    if (!address.empty()) QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
}

// Go by the link, not by the button's name: this one opens the Instagram address. The links are
// built anew at each click, so the resource is read only when it is needed.
void TMainForm::ForumBtnClick() { OpenLink(BuildLinks().instagramLink); }
void TMainForm::FbBtnClick() { OpenLink(BuildLinks().facebookLink); }
void TMainForm::WebsiteBtnClick() { OpenLink(BuildLinks().websiteLink); }
void TMainForm::AccountBtnClick() { OpenLink(BuildLinks().accountLink); }
void TMainForm::DiscordBtnClick() { OpenLink(BuildLinks().discordLink); }

void TMainForm::StartBtnClick() {
    const auto program = GameProgramPath(platform::ExecutableFolder(), CurrentSettings.gamePath);
    // Normalised only for the messages; the program is started by the path as it was built.
    const std::string shownPath = program.lexically_normal().string();
    // A game that is missing or does not start is said so, and the launcher
    // stays open: closing would look as if the game had started.
    std::error_code ec;
    // With the error code variant a path that cannot be examined gives false and not an exception,
    // so it ends in this message as well.
    if (!std::filesystem::is_regular_file(program, ec)) {
        platform::dialogs().MessageBox("The game is not installed:\n" + shownPath, "Error",
                                       platform::Icon::Error);
        return;
    }
    // If the configured game is the launcher itself or a file it has mapped, nothing is started
    // and the launcher only closes.
    if (!IsLoadedModule(program)) {
        // Has to come before the start, since Linux refuses to run a file without execute
        // permission.
        platform::MarkExecutableIfProgram(program);
        // The path is the program itself, never a command line: no shell.
        QProcess game;
        game.setProgram(QString::fromStdString(program.string()));
        // The game inherits the launcher's current folder, which need not be the folder of the
        // program.
        game.setWorkingDirectory(QDir::currentPath());
        // Detached, so the game lives on after the launcher ends and the QProcess object may go
        // out of scope.
        if (!game.startDetached()) {
            std::string text = "The game could not start:\n" + shownPath;
            // "Unknown error" is Qt's text for having no reason recorded and would tell the player
            // nothing.
            if (const QString reason = game.errorString(); !reason.isEmpty() && reason != "Unknown error")
                text += "\n" + reason.toStdString();
            platform::dialogs().MessageBox(text, "Error", platform::Icon::Error);
            return;
        }
    }
    // Closing the backdrop ends the application through closeEvent.
    if (MainForm) MainForm->close();
}

// ---------------------------------------------------------------------------
// The news view.

void TMainForm::BrowserDocumentComplete(bool ok) {
    // Only the first successful load counts. After a failed one the panel stays in front and
    // navigation remains allowed, so a later load can still complete.
    if (!ok || PageLoaded || !Browser) return;
    PageLoaded = true;
    Browser->show();
    Panel1->lower();
    Browser->raise();
    update();
}

bool TMainForm::BrowserBeforeNavigate2(const QUrl& target, bool playerClick) {
    // Until the first complete load each navigation is accepted, redirects included.
    if (!PageLoaded) return true;
    // The news view keeps its page; what the player follows opens in the
    // default browser. Only web and mail addresses go there: the page must not
    // make the desktop open local files or other handlers.
    const QString scheme = target.scheme().toLower();
    if (playerClick && (scheme == "http" || scheme == "https" || scheme == "mailto"))
        QDesktopServices::openUrl(target);
    // This also holds for frames inside the page and for links that were not handed to the
    // browser.
    return false;
}

void TMainForm::BrowserNewWindow2() {
    if (!PageLoaded || !Browser) return;
    // One box, then a second of quiet: requests within it are dropped.
    const auto now = std::chrono::steady_clock::now();
    // The second is counted from the last box, not from the last request: of requests at 0, 0.4
    // and 1.2 seconds, the first and the third get a box.
    if (lastNewWindow_ && now - *lastNewWindow_ < std::chrono::seconds(1)) return;
    lastNewWindow_ = now;
    // This is the address of the news page itself, not of the window it asked for. It is copied
    // now because the timer runs later, and the timer is dropped if the form is destroyed first.
    const std::string address = Browser->url().toString().toStdString();
    // Shown once the page's request is answered, not inside the engine's call.
    QTimer::singleShot(0, this, [address] {
        platform::dialogs().MessageBox(address, "NewWindow2", platform::Icon::Information);
    });
}

// ---------------------------------------------------------------------------
// Painting, dragging and moving together.

void TMainForm::paintEvent(QPaintEvent* event) {
    // True for the foreground, and for the backdrop until its skin is loaded.
    if (skin_.isNull()) {
        QWidget::paintEvent(event);
        return;
    }
    QPainter painter(this);
    // Source mode replaces the pixels together with their alpha. The default mode would blend over
    // what is already there, and half-transparent edges would grow denser with each repaint.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, skin_);
}

void TMainForm::mousePressEvent(QMouseEvent* event) {
    if (!isEnabled() || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const bool foreground = !IsBackdrop();
    // The backdrop can be dragged anywhere, the foreground only where the mask allows it. Labels
    // pass their presses on to the window, with the position translated into its coordinates.
    DragHit = foreground && IsDragArea(Mask, event->position().toPoint());
    if (foreground && !DragHit) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    QWindow* window = windowHandle();
    // The window manager does the move if it can, and the new positions arrive in moveEvent. Only
    // if it refuses does the window follow the mouse by itself.
    if (window && window->startSystemMove()) return;
    manualDrag_ = true;
    // The distance from the window's corner to the cursor stays fixed: a press at (500, 300) on a
    // window at (400, 250) stores (100, 50), and the cursor at (520, 310) then puts the window at
    // (420, 260).
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void TMainForm::mouseMoveEvent(QMouseEvent* event) {
    // The button state is tested too, so a release that did not arrive here does not leave the
    // window stuck to the cursor.
    if (manualDrag_ && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - dragOffset_);
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void TMainForm::mouseReleaseEvent(QMouseEvent* event) {
    manualDrag_ = false;
    QWidget::mouseReleaseEvent(event);
}

void TMainForm::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (!isEnabled()) return;
    // The foreground drags the backdrop only when the player dragged it; its
    // moves made by the backdrop go no further.
    if (!IsBackdrop() && !DragHit) return;
    TMainForm* other = IsBackdrop() ? MainFormFG : MainForm;
    if (!other || other == this) return;
    // Moving the other window raises its own moveEvent, which may call back here; equal positions
    // end that exchange.
    if (other->pos() != pos()) other->move(pos());
}

void TMainForm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !IsBackdrop() || !MainFormFG) return;
    // Minimise and restore together, also where the window manager leaves
    // tool windows alone.
    if (isMinimized()) {
        // Only a foreground that was visible is hidden and remembered, so restoring does not bring
        // up a window hidden for another reason.
        if (MainFormFG->isVisible()) {
            MainFormFG->hide();
            hiddenWithBackdrop_ = true;
        }
    } else if (hiddenWithBackdrop_) {
        hiddenWithBackdrop_ = false;
        // Moved before it is shown, so that it appears in place over the backdrop.
        MainFormFG->move(pos());
        MainFormFG->show();
    }
}

void TMainForm::closeEvent(QCloseEvent* event) {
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

int RunWindowed(int argc, char** argv) {
    // The skin is two windows placed over each other by the program, which
    // Wayland does not let a client do: use X11 (XWayland) where it exists.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);  // the web view needs it before the app
    QApplication app(argc, argv);
    // The application ends through closeEvent or RequestQuit, not by Qt's count of open windows.
    app.setQuitOnLastWindowClosed(false);
    // The window's class and the taskbar progress name the same desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("vorn-launcher"));

    // These three are installed before any form exists, because building a form can already report
    // errors or quit through them.
    platform::QtWindowThread windowThread(&app);
    platform::QtDialogs dialogs(&app);
    QtProcess process;
    platform::SetWindowThread(&windowThread);
    platform::SetDialogs(&dialogs);
    platform::SetProcess(&process);

    auto centre = [](QWidget& window) {
        // Without a primary screen the window keeps the position it has.
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect area = QRect(QPoint(), window.size());
            area.moveCenter(screen->availableGeometry().center());
            window.move(area.topLeft());
        }
    };

    int status = 0;
    {
        auto backdrop = std::make_unique<TMainForm>();
        MainForm = backdrop.get();
        Guarded([&] { backdrop->FormCreate(); });
        // Centred after FormCreate, which gives the backdrop its final size from the skin.
        centre(*backdrop);
        backdrop->show();

        // The backdrop is passed as the owner, which makes the foreground its child and keeps it
        // above.
        auto foreground = std::make_unique<TMainForm>(backdrop.get());
        MainFormFG = foreground.get();
        Guarded([&] { foreground->FormCreate(); });
        foreground->move(backdrop->pos());
        foreground->show();

        status = app.exec();
        // The foreground has to go first: it is a child of the backdrop, whose destructor would
        // otherwise delete it while this pointer still owns it.
        foreground.reset();
        backdrop.reset();
    }
    // Removed only after both windows are gone, because their destruction may still use the
    // services, for example when a pass calls into the window thread.
    platform::SetProcess(nullptr);
    platform::SetDialogs(nullptr);
    platform::SetWindowThread(nullptr);
    return status;
}

}  // namespace vorn
