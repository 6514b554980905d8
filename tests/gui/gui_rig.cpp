/*
 * Builds the launcher's surroundings for the window tests and takes them down again. Pictures of
 * known colours are encoded to PNG and packed, then put with a scrambled settings resource into
 * the resource archive that the program reads as its own. The rig's constructor installs that
 * archive, the global settings and the dialog, process and window-thread ports, which point at the
 * rig's own members. A window therefore has to be made after the rig and destroyed before it.
 * Waiting is done by serving Qt events, since passes report back through them.
 */
#include "tests/gui/gui_rig.h"

#include <QApplication>
#include <QBuffer>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QPainter>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "settings/languages.h"
#include "settings/settings.h"
#include "frontends/windowed/skin_widgets.h"
#include "platform/resources.h"

namespace vorn::test {
namespace {

// QBuffer lets QImage::save write into memory as if to a file; the bytes are then copied into the
// std::byte vector that the resource archive takes.
std::vector<std::byte> PngBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    std::vector<std::byte> out(std::size_t(bytes.size()));
    std::memcpy(out.data(), bytes.constData(), out.size());
    return out;
}

QImage Filled(QSize size, QColor colour) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// The skin: opaque inside a transparent 10-pixel border.
QImage TestSkin() {
    // The format needs an alpha channel, or the transparent border would be lost.
    QImage skin(980, 600, QImage::Format_ARGB32);
    skin.fill(Qt::transparent);
    QPainter painter(&skin);
    // 980 - 2 * 10 = 960 and 600 - 2 * 10 = 580, which leaves 10 pixels free on each side.
    painter.fillRect(QRect(10, 10, 960, 580), QColor(40, 30, 20));
    return skin;
}

// The skin goes in under -1, and each language's button pictures under its base plus a fixed
// offset. For base 100 the Full check pictures take 100 + picture::FullCheckButton and the two
// numbers after it.
std::vector<std::byte> TestPack() {
    std::vector<std::pair<std::int32_t, std::vector<std::byte>>> images;
    images.emplace_back(-1, PngBytes(TestSkin()));
    for (const Language& language : Languages) {
        const int fullCheck = language.base + picture::FullCheckButton, start = language.base + picture::StartButton;
        const QColor colour = LanguageColour(language.base);
        for (int i = 0; i < 3; ++i) images.emplace_back(fullCheck + i, PngBytes(Filled({152, 52}, colour)));
        QImage startDisabled = Filled({182, 52}, colour);
        // Only the disabled picture gets the hole; the other two Start pictures are opaque at that
        // point.
        startDisabled.setPixelColor(kStartBtnHole, Qt::transparent);
        images.emplace_back(start, PngBytes(startDisabled));
        images.emplace_back(start + 1, PngBytes(Filled({182, 52}, colour)));
        // The lighter shade tells this picture from the two before it, which share the plain
        // colour.
        images.emplace_back(start + 2, PngBytes(Filled({182, 52}, colour.lighter())));
    }
    return pngpack::Build(images);
}

}  // namespace

// Flags are stored as the texts "1" and "0", not as numbers. The fields are encoded first and the
// finished bytes are then scrambled in place, so the order of the two calls matters.
std::vector<std::byte> SettingsResource(const std::string& updateAddress, bool skipShortcut,
                                        const std::u16string& shortcutName) {
    SettingsFields fields;
    fields.newsAddress = u"about:blank";
    fields.updateAddress = FromUtf8(updateAddress);
    fields.shortcutName = shortcutName;
    fields.skipShortcut = skipShortcut ? u"1" : u"0";
    fields.spareFlag = u"0";
    fields.gamePath = u"game\\run.sh";
    auto data = EncodeSettingsFields(fields);
    ScrambleSettings(data);
    return data;
}

// Qt calls the handler by the name of its slot, so "Open" has to match the slot declared in the
// class.
UrlCatcher::UrlCatcher(const QString& scheme) : scheme_(scheme) {
    QDesktopServices::setUrlHandler(scheme_, this, "Open");
}

// Without this, Qt would keep sending the scheme's addresses to a destroyed object.
UrlCatcher::~UrlCatcher() { QDesktopServices::unsetUrlHandler(scheme_); }

// The old value is copied before setenv, which may invalidate the pointer from getenv. An unset
// variable leaves previous_ empty, which is different from one set to an empty text.
ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    ::setenv(name, value.c_str(), 1);
}

// Scopes nest: an inner one that set "ar_EG.UTF-8" puts back the rig's "C.UTF-8", and the rig's
// own then restores what the process started with.
ScopedEnv::~ScopedEnv() {
    if (previous_)
        ::setenv(name_.c_str(), previous_->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

// Base 0 is red and any other base green, so a picture's colour tells the first language from the
// rest.
QColor LanguageColour(int base) { return base == 0 ? QColor(200, 30, 30) : QColor(30, 200, 30); }

std::string Png(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// The condition is tested before the clock, so one that already holds returns true without serving
// any event, and one met during the last round still counts. The short sleep keeps the loop from
// spinning and leaves time to worker threads.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeout.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The manifest lists no files, so a pass has nothing to fetch and ends up to date. It is served
// before any window can ask for it, and the server's address goes into both the settings resource
// and CurrentSettings.
GuiRig::GuiRig() : windowThread_(qApp) {
    server.Put("files.xml", "<?xml version=\"1.0\"?>\n<files>\n</files>\n");
    auto archive = platform::ResourceArchive::ReadFrom(VORN_GUI_TEST_RESOURCES);
    archive.Put({platform::ResourceType::RcData, 1}, TestPack());
    archive.Put({platform::ResourceType::RcData, SettingsResourceId}, SettingsResource(server.BaseUrl(), true));
    platform::SetExecutableResources(std::move(archive));

    CurrentSettings = Settings();
    CurrentSettings.updateAddress = FromUtf8(server.BaseUrl());
    CurrentSettings.gamePath = u"game\\run.sh";
    CurrentSettings.skipShortcut = true;

    // The ports receive plain pointers to members of this rig, so they are valid only as long as
    // it lives.
    platform::SetDialogs(&boxes);
    platform::SetProcess(&proc);
    platform::SetWindowThread(&windowThread_);
}

// The body runs before the members are destroyed, so the ports are cleared while the objects
// behind them still exist. The globals are reset as well, so that the next test doesn't inherit a
// window or a drag state.
GuiRig::~GuiRig() {
    MainForm = nullptr;
    MainFormFG = nullptr;
    DragHit = false;
    platform::SetWindowThread(nullptr);
    platform::SetProcess(nullptr);
    platform::SetDialogs(nullptr);
}

std::unique_ptr<SkinForm> GuiRig::MakeForeground(QWidget* owner) {
    auto form = std::make_unique<SkinForm>(owner, FormOptions{.newsView = false});
    form->FormCreate();
    return form;
}

// The null test comes first because the window may have no pass yet. The lambda is asked again
// after each round of events, so form has to stay alive for the whole wait.
bool GuiRig::WaitForPass(SkinForm& form) {
    return WaitUntil([&] {
        // Start stays off where the game program is missing; Full check comes back after every pass.
        return form.Pass() && form.Pass()->Outcome() != PassOutcome::Running && form.FullCheckBtn->Enabled();
    });
}

}  // namespace vorn::test
