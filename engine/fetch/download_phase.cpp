// The download phase: folders, order, single fetches of large objects and
// the batch fetch of the others through download.php.
//
// The bytes of every reply are cut into objects by the write callbacks and
// unpacked, verified and put in place by the unpack pool; this phase decides
// what to request, collects the pool's reports and says how it ended.
#include <algorithm>
#include <filesystem>
#include <list>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "engine/pass/update_pass.h"
#include "engine/fetch/batch_protocol.h"
#include "engine/pass/player_words.h"
#include "settings/settings.h"
#include "settings/texts.h"
#include "platform/bzip2.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/system_error.h"
#include "platform/window_thread.h"

namespace vorn {
namespace {

bool IsSeparator(char16_t ch) { return ch == u'\\' || ch == u'/'; }

// The text up to (not including) the last separator; empty without one.
std::u16string FolderPart(const std::u16string& path) {
    const auto it = std::find_if(path.rbegin(), path.rend(), IsSeparator);
    if (it == path.rend()) return {};
    return path.substr(0, static_cast<std::size_t>(path.rend() - it) - 1);
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
        text.replace(pos, from.size(), to);
}

// Object address of a manifest path: "/" between folders, the UTF-8 form
// percent-encoded, ".bz2" behind.
std::string ObjectAddress(CURL* handle, const std::u16string& base, const std::u16string& path) {
    std::u16string slashed = path;
    std::replace(slashed.begin(), slashed.end(), u'\\', u'/');
    std::string encoded = UrlEscape(handle, WideToUtf8(slashed));
    ReplaceAll(encoded, "%2F", "/");
    return platform::ToSystemCodePage(base) + encoded + ".bz2";
}

// The first line of the batch failure box: the server's text ("Missing NAME"
// shortened to the path), or, when the server said nothing, why the request
// failed.
std::u16string BatchFailureText(const TextList* texts, const std::u16string& serverReply, CURLcode result,
                                const char* curlError) {
    if (const auto missing = MissingObjectPath(serverReply)) return *missing;
    if (!serverReply.empty()) return serverReply;
    if (result == CURLE_OK) return {};
    return FromUtf8(InPlayersWords(texts, result, curlError && *curlError ? curlError : curl_easy_strerror(result)));
}

struct CurlMultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

// A large object on a GET of its own.
struct LargeTransfer {
    EasyHandle handle;
    ReplyCursor cursor;
    std::string url;
};

// The failure of a single fetch: the object's own box where it has one,
// then the path.
// `result`: how its transfer ended; a connection that failed is said in the
// player's words before the path.
[[noreturn]] void FailSingleFetch(UpdatePass& pass, const std::u16string& path, CURLcode result = CURLE_OK) {
    pass.CloseOutputFile();
    std::string named = ToUtf8(path);
    if (pass.ObjectFailure()) named = pass.EntryPath(*pass.ObjectFailure());
    else if (TransferProblem(result))
        named = InPlayersWords(pass.settings.texts, result, std::string(curl_easy_strerror(result)) + ": " + named);
    throw Failure(FailureReach::Pass,
                  pass.FetchFailureMessages(Message{named, DownloadErrorCaption, platform::Icon::Error}));
}

// The batch requests through download.php, one after another, from the
// first entry that is not large. Each names the entries up to the one that
// takes the request past the batch size limit.
class BatchRequests {
public:
    BatchRequests(UpdatePass& pass, std::vector<File>& files, std::vector<File>::iterator first)
        : pass_(pass), files_(files), first_(static_cast<std::size_t>(first - files.begin())) {}

    // Whether an entry is left to request (the list ends with its end marker).
    bool HasMore() const { return first_ + 1 < files_.size(); }

    // Prepares the next request on `handle`, which is not in use.
    void Prepare(CURL* handle) {
        last_ = BatchEnd(files_, first_, pass_.settings.batchSizeLimit) - 1;
        const std::string body = BatchRequestBody(handle, files_, first_, last_ + 1);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(handle, CURLOPT_COPYPOSTFIELDS, body.c_str());
        pass_.bzStatus = BZ_OK;
        pass_.serverReply.clear();
        curlError[0] = '\0';
        const auto begin = files_.begin();
        pass_.reply.Reset(&pass_, begin + static_cast<std::ptrdiff_t>(first_),
                          begin + static_cast<std::ptrdiff_t>(last_) + 1);
        pass_.current = pass_.reply.next;
    }

    // The request has ended. False when the fetch has failed; true when it
    // goes on, with the next request or, once, the rest again from an
    // entry whose place held the server's text instead of its stream.
    bool Finish(CURLcode ended) {
        result = ended;
        const bool complete = pass_.EndReply(pass_.reply, result == CURLE_OK);
        pass_.current = pass_.reply.next;
        if (complete) {
            first_ = last_ + 1;
            return true;
        }
        // Whether an earlier object of the reply failed decides what the
        // text in place of a stream means.
        const bool objectsSound = pass_.SettleObjects(true);
        if (objectsSound && pass_.reply.notBzip2 && pass_.current->path != retryPath_) {
            retryPath_ = pass_.current->path;
            first_ = static_cast<std::size_t>(pass_.current - files_.begin());
            return true;
        }
        return false;
    }

    CURLcode result = CURLE_OK;
    char curlError[CURL_ERROR_SIZE] = {};

private:
    UpdatePass& pass_;
    std::vector<File>& files_;
    std::size_t first_;  // the next request's first entry
    std::size_t last_ = 0;
    std::u16string retryPath_;
};

// The failure of the batch fetch, or of an object that failed after its
// transfer: the object's own box where it has one, else the server's text or
// the reason of the request, with the letter case hint.
[[noreturn]] void FailBatchFetch(UpdatePass& pass, const BatchRequests& batches) {
    pass.CloseOutputFile();
    std::u16string firstLine = pass.ObjectFailure()
                                   ? FromUtf8(pass.EntryPath(*pass.ObjectFailure()))
                                   : BatchFailureText(pass.settings.texts, pass.serverReply, batches.result, batches.curlError);
    if (firstLine.empty()) firstLine = pass.current->path;
    throw Failure(FailureReach::Pass,
                  pass.FetchFailureMessages(Message{ToUtf8(firstLine) + "\n" + ToUtf8(pass.Display().Text(text::CaseSensitiveHint)),
                                                    DownloadErrorCaption, platform::Icon::Error}));
}

// Fetches every entry from `current` on: the large objects each alone, with
// as many GETs at once as the pool has workers, each streaming into a worker
// of its own; the others in batches. The batches begin as soon as every
// large object has its request and a worker is left for them, so that one
// huge object does not leave the other cores idle while it unpacks.
void FetchObjects(UpdatePass& pass, std::vector<File>& files) {
    const std::int64_t threshold = pass.settings.largeObjectThreshold;
    auto next = pass.current;  // the next large object to request
    auto isLarge = [&](std::vector<File>::iterator it) { return it != files.end() && it->size > threshold; };
    auto firstSmall = next;
    while (isLarge(firstSmall)) ++firstSmall;
    BatchRequests batches(pass, files, firstSmall);
    const auto smallStart = static_cast<std::size_t>(firstSmall - files.begin());
    std::optional<std::u16string> largeFailed;  // the path that a failed single fetch names
    CURLcode largeResult = CURLE_OK;            // and how its transfer ended
    bool batchFailed = false;
    // A worker's failure is told as its object's fetch: a large object's alone, or the batch's.
    auto objectFailed = [&] {
        if (pass.ObjectFailure() && pass.ObjectFailure()->tag < smallStart) largeFailed = u"";
        else batchFailed = true;
    };

    std::unique_ptr<CURLM, CurlMultiDeleter> multi(curl_multi_init());
    if (!multi) FailSingleFetch(pass, next->path);
    CURL* batchHandle = pass.easyHandle.get();
    curl_easy_reset(batchHandle);
    pass.SetupFileTransfer(batchHandle);  // its bytes go through the pass's own cursor, `reply`
    curl_easy_setopt(batchHandle, CURLOPT_POST, 1L);
    const std::string batchUrl = platform::ToSystemCodePage(pass.settings.address) + std::string(BatchScriptName);
    curl_easy_setopt(batchHandle, CURLOPT_URL, batchUrl.c_str());
    curl_easy_setopt(batchHandle, CURLOPT_ERRORBUFFER, batches.curlError);

    const std::size_t atOnce = pass.pool->Workers();
    std::list<LargeTransfer> running;
    bool batchRunning = false;

    for (;;) {
        while (!largeFailed && !batchFailed && running.size() < atOnce && isLarge(next)) {
            LargeTransfer& t = running.emplace_back();
            t.handle.reset(curl_easy_init());
            if (!t.handle) {
                largeFailed = next->path;
                running.pop_back();
                break;
            }
            t.url = ObjectAddress(t.handle.get(), pass.settings.address, next->path);
            t.cursor.Reset(&pass, next, next + 1);
            pass.SetupFileTransfer(t.handle.get());
            curl_easy_setopt(t.handle.get(), CURLOPT_WRITEFUNCTION, &UpdatePass::ReplyWriteCallback);
            curl_easy_setopt(t.handle.get(), CURLOPT_WRITEDATA, &t.cursor);
            curl_easy_setopt(t.handle.get(), CURLOPT_PRIVATE, &t);
            curl_easy_setopt(t.handle.get(), CURLOPT_URL, t.url.c_str());
            curl_multi_add_handle(multi.get(), t.handle.get());
            pass.url = t.url;
            pass.current = ++next;
        }
        // One batch request at a time; every open object keeps a worker.
        if (!largeFailed && !batchFailed && !batchRunning && !isLarge(next) && running.size() < atOnce &&
            batches.HasMore()) {
            batches.Prepare(batchHandle);
            pass.url = batchUrl;
            curl_multi_add_handle(multi.get(), batchHandle);
            batchRunning = true;
        }
        if ((running.empty() && !batchRunning) || largeFailed || batchFailed) break;

        int active = 0;
        curl_multi_perform(multi.get(), &active);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
            if (msg->msg != CURLMSG_DONE) continue;
            const CURLcode result = msg->data.result;
            CURL* done = msg->easy_handle;
            curl_multi_remove_handle(multi.get(), done);
            if (done == batchHandle) {
                batchRunning = false;
                if (!batches.Finish(result) && !largeFailed) objectFailed();
                continue;
            }
            LargeTransfer* t = nullptr;
            curl_easy_getinfo(done, CURLINFO_PRIVATE, &t);
            if (!pass.EndReply(t->cursor, result == CURLE_OK) && !largeFailed) {
                largeFailed = t->cursor.end[-1].path;
                largeResult = result;
            }
            running.remove_if([&](const LargeTransfer& r) { return &r == t; });
        }
        if (!pass.SettleObjects(false) && !largeFailed && !batchFailed) objectFailed();
        if (largeFailed || batchFailed) break;
        if (active > 0) curl_multi_poll(multi.get(), nullptr, 0, 200, nullptr);
    }
    // A failure stops the other transfers.
    for (LargeTransfer& t : running) {
        curl_multi_remove_handle(multi.get(), t.handle.get());
        pass.EndReply(t.cursor, false);
    }
    running.clear();
    if (batchRunning) {
        curl_multi_remove_handle(multi.get(), batchHandle);
        pass.EndReply(pass.reply, false);
    }
    curl_easy_setopt(batchHandle, CURLOPT_ERRORBUFFER, nullptr);
    if (largeFailed) FailSingleFetch(pass, *largeFailed, largeResult);
    if (!batchFailed) {
        // Every byte is in: what the workers still unpack, check and put in
        // place is a step of its own, not a frozen last file.
        pass.Display().SetSpeedText(u"");
        pass.Display().ReportStatus(text::Finishing);
    }
    // Every object must be in place before the phase counts as done.
    if (!batchFailed && pass.SettleObjects(true)) return;
    FailBatchFetch(pass, batches);
}

}  // namespace

void UpdatePass::OrderForFetching(std::vector<File>& files, std::int64_t threshold) {
    std::size_t p = 0;
    while (p < files.size() && files[p].size > threshold) ++p;
    for (std::size_t i = p + 1; i < files.size(); ++i) {
        if (files[i].size > threshold) {
            std::swap(files[p], files[i]);
            ++p;
        }
    }
}

namespace {

Failure RefusedFolder(std::string text, std::string caption, platform::Icon icon) {
    return Failure(FailureReach::Pass, Message{std::move(text), std::move(caption), icon});
}

}  // namespace

void UpdatePass::CreateFolders(const std::vector<File>& files) {
    std::set<std::u16string> folders;
    for (const File& entry : files) {
        if (entry.path.empty()) continue;  // the end marker
        // Nothing is created until every path is known to stay in the game folder.
        if (const std::string reason = platform::UnsafePathReason(ToUtf8(entry.path), "."); !reason.empty())
            throw RefusedFolder("Refused to write \"" + ToUtf8(entry.path) + "\": " + reason + ".",
                                DownloadErrorCaption, platform::Icon::Error);
        const std::u16string folder = FolderPart(entry.path);
        for (std::size_t i = 0; i < folder.size(); ++i)
            if (IsSeparator(folder[i])) folders.insert(folder.substr(0, i));
        if (!folder.empty()) folders.insert(folder);
    }
    for (const std::u16string& folder : folders) {
        const std::string utf8 = ToUtf8(folder);
        if (const std::string reason = platform::UnsafePathReason(utf8, "."); !reason.empty())
            throw RefusedFolder("Refused to create the folder \"" + utf8 + "\": " + reason + ".", DownloadErrorCaption,
                                platform::Icon::Error);
    }
    // Made one component at a time beneath the game folder, never through a
    // symbolic link: a link where a folder should be fails like a file there.
    const platform::Folder root = platform::Folder::Working();
    for (const std::u16string& folder : folders) {
        int error = root.IsOpen() ? 0 : platform::SystemError::Last().Code();
        if (error == 0) root.Descend(ToUtf8(folder), true, error);
        if (error != 0) throw RefusedFolder(ToUtf8(folder), std::to_string(error), platform::Icon::None);
    }
}

void UpdatePass::DownloadFiles(std::vector<File>& files) {
    EnsureSpaceFor(files);
    CreateFolders(files);
    if (files.empty()) {
        display_.ReportStatus(text::AllUpToDate);
        return;
    }

    // The game program's folder, which the window starts the game in.
    {
        int error = 0;
        OpenStampFolder(settings.gamePath, error);
        if (error != 0)
            Show({"Nie utworzono dla run_custom", "", platform::Icon::Error});  // a notice: the fetch goes on
    }

    if (taskbar_ && *taskbar_) {
        TaskbarProgress* progress = *taskbar_;
        platform::windowThread().Synchronize([progress] { progress->SetProgressState(TaskbarState::Normal); });
    }

    hashMismatch = false;
    StartFetchSequence(files, total);
    display_.SetTotalPosition(0).SetTotalMax(total);
    display_.Apply();
    sampleCount_ = PerformanceCounter();

    try {
        FetchObjects(*this, files);
    } catch (const Failure&) {
        pool.reset();
        throw;
    }
    pool.reset();  // every object has its report

    // The write path has shown "Hashes mismatch!"; the pass must not count
    // as complete, so that the next one fetches the file again.
    if (hashMismatch) throw Failure(FailureReach::Pass);
    // What the pass wrote reaches the disk before the screen or the stamp
    // vouches for it: a step of its own, for the files of this pass only.
    display_.ReportStatus(text::SavingToDisk);
    if (!gameFolder.SyncFileSystem())
        throw EngineError(std::string("Cannot write the game files to the disk: ") +
                          platform::SystemError::Last().Text());
    display_.ReportStatus(text::DownloadComplete);
}

}  // namespace vorn
