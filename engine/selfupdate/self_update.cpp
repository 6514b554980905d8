// Self-update: fetch a new launcher beside the running one, verify it, and
// hand over to a script that replaces the launcher once it has ended.

#include "engine/pass/update_pass.h"
#include "manifest/signature.h"
#include "settings/texts.h"
#include "platform/atomic_file.h"
#include "platform/codepage.h"
#include "platform/process.h"
#include "platform/system_error.h"

namespace vorn {
namespace {

// A text as one single-quoted shell word.
std::string ShellQuote(const std::string& text) {
    std::string out = "'";
    for (char ch : text) {
        if (ch == '\'') out += "'\\''";
        else out += ch;
    }
    return out + "'";
}

std::string Absolute(const std::filesystem::path& p) {
    std::error_code ec;
    auto a = std::filesystem::absolute(p, ec);
    return (ec ? p : a).lexically_normal().string();
}

}  // namespace

std::string UnsafeLauncherName(const std::u16string& path) {
    if (path.empty()) return "empty name";
    std::u16string folded = path;
    for (char16_t& ch : folded)
        if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch - u'A' + u'a');
    if (folded == u"data.dat") return "the name of the update stamp";
    if (folded == u"update.sh") return "the name of the update script";
    if (folded == FromUtf8(TrustStateFileName)) return "the name of the launcher's record of accepted lists";
    if (path.front() == u'-' || path.front() == u'.') return "a name may not start with \"-\" or \".\"";
    for (char16_t ch : path) {
        const bool plain = (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || (ch >= u'0' && ch <= u'9') ||
                           ch == u' ' || ch == u'.' || ch == u'_' || ch == u'-' || ch == u'+' || ch >= 0xA0;
        if (!plain) return "not a plain file name";
    }
    return {};
}

std::string BuildUpdateBatch(int processId, const std::u16string& exeName, const std::u16string& selfPath,
                             bool renameLine) {
    const std::string exe = ToUtf8(exeName);
    const std::string path = ToUtf8(selfPath);
    std::string s;
    s += "@echo off\r\n";
    s += "chcp 65001\r\n";
    s += "taskkill /PID " + std::to_string(processId) + "\r\n";
    s += "ping 127.0.0.1 -n 3 > nul\r\n";
    s += "del \"" + exe + "\"\r\n";
    if (renameLine) s += "ren \"" + path + ".new\" \"" + path + "\"\r\n";
    s += "start \"\" \"" + path + "\"\r\n";
    s += "del update.bat\r\n";
    return s;
}

std::string BuildUpdateScript(const UpdateScriptPlan& plan) {
    std::string args;
    for (const auto& a : plan.arguments) args += " " + ShellQuote(a);
    std::string s;
    s += "#!/bin/sh\n";
    s += "# Replaces the VORN launcher after an update; written and started by the launcher.\n";
    s += "pid=" + std::to_string(plan.processId) + "\n";
    s += "old=" + ShellQuote(plan.oldExecutable) + "\n";
    s += "received=" + ShellQuote(plan.receivedFile) + "\n";
    s += "new=" + ShellQuote(plan.newExecutable) + "\n";
    // The launcher is already ending by itself: give it about two seconds,
    // and only then ask it to end. Only a process that still runs the old
    // launcher is asked: its id may belong to another program by now.
    s += "running() { [ \"$(readlink \"/proc/$pid/exe\" 2>/dev/null)\" = \"$old\" ]; }\n";
    s += "n=0\n";
    s += "while running && [ $n -lt 20 ]; do sleep 0.1; n=$((n + 1)); done\n";
    s += "if running; then kill \"$pid\" 2>/dev/null; sleep 2; fi\n";
    s += "rm -f -- \"$old\"\n";
    if (plan.receivedFile != plan.newExecutable) s += "mv -f -- \"$received\" \"$new\"\n";
    s += "chmod +x -- \"$new\"\n";
    s += "cd " + ShellQuote(plan.workingFolder) + " && \"$new\"" + args + " </dev/null &\n";
    s += "rm -f -- \"$0\"\n";
    return s;
}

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
    ReportStatus(text::Downloading, selfEntry.path);
    StartFetchSequence(list, selfEntry.size);
    display.SetTotalPosition(0).SetTotalMax(selfEntry.size > 0 ? selfEntry.size : 0);
    ApplyDisplay();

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
    sampleCount = PerformanceCounter();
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
