// Self-update: fetch a new launcher beside the running one, verify it, and
// hand over to a script that replaces the launcher once it has ended.

#include "engine/pass/progress_text.h"
#include "engine/pass/update_pass.h"
#include "manifest/signature.h"
#include "settings/texts.h"
#include "platform/atomic_file.h"
#include "platform/codepage.h"
#include "platform/process.h"
#include "platform/system_error.h"

namespace vorn {
namespace {

std::string Absolute(const std::filesystem::path& p) {
    std::error_code ec;
    auto a = std::filesystem::absolute(p, ec);
    return (ec ? p : a).lexically_normal().string();
}

}  // namespace

bool UpdatePass::SelfUpdate(File selfEntry) {
    // What went wrong, and before it the failed object's own box, if any.
    auto fail = [&](const std::string& text, std::optional<Message> objectMessage = std::nullopt) {
        CloseOutputFile();
        std::vector<Message> messages;
        if (objectMessage) messages.push_back(std::move(*objectMessage));
        messages.push_back({text, DownloadErrorCaption, platform::Icon::Error});
        return Failure(FailureReach::Pass, std::move(messages));
    };

    const std::string path = ToUtf8(selfEntry.path);
    if (const std::string why = UnsafeLauncherName(selfEntry.path); !why.empty())
        throw fail("Refusing \"" + path + "\" as the launcher's name: " + why + ".");

    const std::filesystem::path exe = platform::process().ExePath();
    Digest running{};
    // A launcher that cannot read itself cannot tell whether it is current
    // (HashFile has said why); it goes on with the game files.
    if (!HashFile(FromUtf8(exe.string()), running)) return false;
    if (running == selfEntry.hash) return false;

    std::vector<File> list{selfEntry, File{}};
    EnsureSpaceFor(list);
    display_.ReportStatus(text::Downloading, selfEntry.path);
    StartFetchSequence(list, selfEntry.size);
    display_.SetTotalPosition(0).SetTotalMax(selfEntry.size > 0 ? selfEntry.size : 0);
    display_.Apply();

    std::u16string objectPath = selfEntry.path + u".bz2";
    const std::string object = platform::ToSystemCodePage(objectPath);
    if (!easyHandle) easyHandle.reset(curl_easy_init());
    if (!easyHandle) throw fail(path);
    char* escaped = curl_easy_escape(easyHandle.get(), object.c_str(), static_cast<int>(object.size()));
    if (!escaped) throw fail(path);
    url = platform::ToSystemCodePage(settings.address) + escaped;
    curl_free(escaped);

    curl_easy_reset(easyHandle.get());
    curl_easy_setopt(easyHandle.get(), CURLOPT_URL, url.c_str());
    SetupFileTransfer(easyHandle.get());
    sampleCount_ = PerformanceCounter();
    hashMismatch = false;
    const CURLcode result = curl_easy_perform(easyHandle.get());
    // A transfer that ended before the object did is a failure too.
    const bool complete = EndReply(reply, result == CURLE_OK) && SettleObjects(true) && !hashMismatch;
    if (!complete) {
        CloseOutputFile();
        throw fail(path, ObjectFailureMessage());
    }
    pool.reset();

    const std::u16string receivedName = selfEntry.path == exe.filename().u16string() ? selfEntry.path + u".new"
                                                                                        : selfEntry.path;
    Digest received{};
    if (!HashFile(receivedName, received) || received != selfEntry.hash) throw fail(path);
    easyHandle.reset();
    // The window stays until the script takes over: it shows the new launcher
    // in full, not whichever figures the last throttled update left.
    display_.SetFileMax(1).SetFilePosition(1).SetTotalMax(1).SetTotalPosition(1).SetSpeedText(u"");
    display_.SetTransferText(TransferText(this->received, selfEntry.size > 0 ? selfEntry.size : 0));
    display_.ReportStatus(text::LauncherUpdated);

    UpdateScriptPlan plan;
    plan.processId = platform::process().Id();
    plan.oldExecutable = Absolute(exe);
    plan.receivedFile = Absolute(platform::NativePath(ToUtf8(receivedName)));
    plan.newExecutable = Absolute(platform::NativePath(path));
    plan.workingFolder = Absolute(std::filesystem::current_path());
    plan.arguments = platform::process().Arguments();
    const std::filesystem::path script = std::filesystem::path(platform::ExecutableFolder()) / "update.sh";
    // Replaced whole: a link at that name is replaced itself, never followed.
    const platform::Folder launcherFolder = platform::Folder::At(platform::ExecutableFolder());
    const int error = launcherFolder.IsOpen()
                          ? platform::ReplaceFile(launcherFolder, "update.sh", BuildUpdateScript(plan))
                          : platform::SystemError::Last().Code();
    if (error != 0) throw EngineError("Cannot write " + script.string() + ": " + platform::SystemError(error).Text());
    if (const platform::SystemError started = platform::StartScriptDetached(script)) {
        // Without the script nothing would replace the launcher: keep running.
        std::error_code ec;
        std::filesystem::remove(script, ec);
        throw fail("Cannot start " + script.string() + ": " + started.Text());
    }
    return true;  // the front end closes the application
}

}  // namespace vorn
