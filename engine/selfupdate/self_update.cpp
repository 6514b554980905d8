// Self-update: fetch a new launcher beside the running one, verify it, and
// hand over to it (platform/handover.h).

#include "engine/check/check_phase.h"
#include "engine/download/fetch_routes.h"  // GiveWay
#include "engine/fetch/batch_protocol.h"
#include "engine/fetch/fetch_sequence.h"
#include "engine/fetch/resume.h"
#include "engine/fetch/transfer.h"
#include "engine/display/progress_text.h"
#include "engine/pass/update_pass.h"
#include "engine/selfupdate/update_script.h"
#include "manifest/signature.h"
#include "settings/texts.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/handover.h"
#include "platform/process.h"
#include "platform/system_error.h"

namespace vorn {

bool UpdatePass::SelfUpdate(File selfEntry) {
    // What went wrong, and before it the failed object's own box, if any.
    auto fail = [&](const std::string& text, std::optional<Message> objectMessage = std::nullopt) {
        std::vector<Message> messages;
        if (objectMessage) messages.push_back(std::move(*objectMessage));
        messages.push_back({text, DownloadErrorCaption, platform::Icon::Error});
        return Failure(FailureReach::Pass, std::move(messages));
    };

    const std::string path = ToUtf8(selfEntry.path);
    if (const std::string why = UnsafeLauncherName(selfEntry.path); !why.empty())
        throw fail("Refusing \"" + path + "\" as the launcher's name: " + why + ".");

    const std::filesystem::path exe = platform::process().ExePath();
    platform::RemoveFormerVersions(exe);
    Digest running{};
    // A launcher that cannot read itself cannot tell whether it is current
    // (HashFile has said why); it goes on with the game files.
    if (!HashFile(FromUtf8(exe.string()), running)) return false;
    if (running == selfEntry.hash) return false;

    std::vector<File> list{selfEntry, File{}};
    UseWholeObject(list.front());
    const File& object = list.front();
    EnsureSpaceFor(list, 0);  // the launcher's own object always goes on from a cut transfer
    display_.ReportStatus(text::Downloading, selfEntry.path);
    // The update address first, then the mirrors: an object that fails on
    // one address is fetched whole from the next (the list's digest decides),
    // once a refused zstd object has given way to the bzip2 object there.
    std::vector<std::u16string> addresses{settings_.address};
    addresses.insert(addresses.end(), settings_.mirrors.begin(), settings_.mirrors.end());
    std::optional<Failure> failed;
    for (std::size_t next = 0; next < addresses.size();) {
        const std::u16string& address = addresses[next];
        FetchSequence sequence(display_, list, object.size);
        display_.SetTotalPosition(0).SetTotalMax(object.size > 0 ? object.size : 0);
        display_.Apply();

        const std::string name =
            platform::ToSystemCodePage(selfEntry.path) + std::string(ObjectSuffixOf(object.form));
        CURL* handle = Connection();
        char* escaped = curl_easy_escape(handle, name.c_str(), static_cast<int>(name.size()));
        if (!escaped) throw fail(path);
        const std::string url = platform::ToSystemCodePage(address) + escaped;
        curl_free(escaped);

        curl_easy_reset(handle);
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        ApplyConnectionOptions(handle, settings_.connection);
        ResumableGet get(sequence, sequence.Reply(), 0);
        get.Prepare(handle);
        CURLcode result = curl_easy_perform(handle);
        if (get.EndedWantsWhole()) {
            // The kept bytes did not fit the server's answer and are gone: the whole object, once.
            sequence.Aim(sequence.Reply(), list.begin(), list.begin() + 1);
            get.Prepare(handle);
            result = curl_easy_perform(handle);
        }
        // A transfer that ended before the object did is a failure too.
        const bool complete = sequence.EndReply(sequence.Reply(), result == CURLE_OK) && sequence.SettleObjects(true) &&
                              !sequence.HashMismatch();
        if (complete) {
            failed.reset();
            break;
        }
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        const bool badBytes = sequence.ObjectFailure() || sequence.HashMismatch() || sequence.Reply().notObject ||
                              sequence.Reply().overrun;
        const Fault fault = badBytes ? Fault::Refused : FaultOf(result, status, get.AskedRange());
        sequence.Abandon();
        // With mirrors, the box names the address tried last.
        failed = Failure(FailureReach::Pass,
                         sequence.FetchFailureMessages({addresses.size() > 1 ? path + "\n" + AddressForDisplay(url) : path,
                                                        DownloadErrorCaption, platform::Icon::Error}));
        // A refused zstd object gives way to the bzip2 object, from the same
        // address first (the part file of the other object goes).
        if (!GiveWay(list.front(), fault)) ++next;
    }  // every object has its report
    if (failed) throw *failed;

    const std::u16string receivedName = selfEntry.path == exe.filename().u16string() ? selfEntry.path + u".new"
                                                                                        : selfEntry.path;
    Digest received{};
    if (!HashFile(receivedName, received) || received != selfEntry.hash) throw fail(path);
    // A wrong upload has the list's digest as well: it must be a program
    // this system runs before the running launcher is given up for it.
    if (const auto receivedPath = platform::NativePath(ToUtf8(receivedName));
        !platform::IsProgramForThisSystem(receivedPath)) {
        std::error_code ignored;
        std::filesystem::remove(receivedPath, ignored);
        throw fail("The new launcher \"" + path +
                   "\" that the update server offers is not a program for this computer, so the launcher stays as "
                   "it is. Tell the server's operator.");
    }
    connection_.reset();
    // The window stays until the handover takes over: it shows the new
    // launcher in full, not whichever figures the last throttled update left.
    const std::int64_t launcherSize = object.size > 0 ? object.size : 0;
    display_.SetFileMax(1).SetFilePosition(1).SetTotalMax(1).SetTotalPosition(1).SetSpeedText(u"");
    display_.SetTransferText(TransferText(launcherSize, launcherSize));
    display_.ReportStatus(text::LauncherUpdated);

    platform::Handover plan;
    plan.processId = platform::process().Id();
    plan.oldExecutable = exe.string();
    plan.receivedFile = platform::AbsoluteNativePath(ToUtf8(receivedName)).string();
    plan.newExecutable = platform::AbsoluteNativePath(path).string();
    plan.workingFolder = platform::WorkingFolderPath().string();
    plan.arguments = platform::process().Arguments();
    if (const auto failure = platform::HandOver(plan)) {
        if (failure->preparing) throw EngineError(failure->text);
        throw fail(failure->text);  // the launcher keeps running as it is
    }
    return true;  // the front end closes the application
}

}  // namespace vorn
