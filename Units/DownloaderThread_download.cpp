// The download phase: folders, order, single fetches of large objects and
// the batch fetch of the others through download.php.
//
// The bytes of every reply are cut into objects by the write callbacks and
// unpacked, verified and put in place by the unpack pool; this phase decides
// what to request, collects the pool's reports and says how it ended.
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <list>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "Units/DownloaderThread.h"
#include "Units/Texts.h"
#include "platform/bzip2.h"
#include "platform/codepage.h"
#include "platform/files.h"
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

// libcurl's percent-encoding of the whole text.
std::string Escape(CURL* handle, const std::string& text) {
    char* escaped = curl_easy_escape(handle, text.data(), static_cast<int>(text.size()));
    if (!escaped) throw VORN_INTERNAL_ERROR("curl_easy_escape");
    std::string result(escaped);
    curl_free(escaped);
    return result;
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
    std::string encoded = Escape(handle, WideToUtf8(slashed));
    ReplaceAll(encoded, "%2F", "/");
    return platform::ToSystemCodePage(base) + encoded + ".bz2";
}

// The first line of the batch failure box: the server's text ("Missing NAME"
// shortened to the path), or, when the server said nothing, why the request
// failed.
std::u16string BatchFailureText(const std::u16string& serverReply, CURLcode result, const char* curlError) {
    if (serverReply.rfind(u"Missing", 0) == 0) {
        if (serverReply.size() <= 12) return {};
        return serverReply.substr(8, serverReply.size() - 12);
    }
    if (!serverReply.empty()) return serverReply;
    if (result == CURLE_OK) return {};
    return FromUtf8(curlError && *curlError ? curlError : curl_easy_strerror(result));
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
[[noreturn]] void FailSingleFetch(TDownloaderThread& pass, const std::u16string& path) {
    pass.CloseOutputFile();
    const std::string named = pass.ObjectFailure() ? pass.EntryPath(*pass.ObjectFailure()) : ToUtf8(path);
    throw Failure(FailureReach::Pass,
                  pass.FetchFailureMessages(Message{named, DownloadErrorCaption, platform::Icon::Error}));
}

// Fetches the large objects from `current` on, each alone, with as many GETs
// at once as the pool has workers: each reply streams into a worker of its own.
void FetchLargeObjects(TDownloaderThread& pass, std::vector<File>& files) {
    const std::int64_t threshold = pass.settings.largeObjectThreshold;
    auto next = pass.current;
    auto isLarge = [&](std::vector<File>::iterator it) { return it != files.end() && it->size > threshold; };
    if (!isLarge(next)) return;

    std::unique_ptr<CURLM, CurlMultiDeleter> multi(curl_multi_init());
    if (!multi) FailSingleFetch(pass, next->path);
    const std::size_t atOnce = pass.pool->Workers();
    std::list<LargeTransfer> running;
    std::optional<std::u16string> failedPath;

    for (;;) {
        while (!failedPath && running.size() < atOnce && isLarge(next)) {
            LargeTransfer& t = running.emplace_back();
            t.handle.reset(curl_easy_init());
            if (!t.handle) {
                failedPath = next->path;
                running.pop_back();
                break;
            }
            t.url = ObjectAddress(t.handle.get(), pass.settings.address, next->path);
            t.cursor.Reset(&pass, next, next + 1);
            pass.SetupFileTransfer(t.handle.get());
            curl_easy_setopt(t.handle.get(), CURLOPT_WRITEFUNCTION, &TDownloaderThread::ReplyWriteCallback);
            curl_easy_setopt(t.handle.get(), CURLOPT_WRITEDATA, &t.cursor);
            curl_easy_setopt(t.handle.get(), CURLOPT_PRIVATE, &t);
            curl_easy_setopt(t.handle.get(), CURLOPT_URL, t.url.c_str());
            curl_multi_add_handle(multi.get(), t.handle.get());
            pass.url = t.url;
            ++next;
        }
        if (running.empty() || failedPath) break;

        int active = 0;
        curl_multi_perform(multi.get(), &active);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
            if (msg->msg != CURLMSG_DONE) continue;
            const CURLcode result = msg->data.result;
            LargeTransfer* t = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
            curl_multi_remove_handle(multi.get(), t->handle.get());
            if (!pass.EndReply(t->cursor, result == CURLE_OK) && !failedPath) failedPath = t->cursor.end[-1].path;
            running.remove_if([&](const LargeTransfer& r) { return &r == t; });
        }
        if (!pass.SettleObjects(false) && !failedPath) failedPath = u"";
        if (failedPath) break;
        if (active > 0) curl_multi_poll(multi.get(), nullptr, 0, 200, nullptr);
    }
    // A failure stops the other transfers.
    for (LargeTransfer& t : running) {
        curl_multi_remove_handle(multi.get(), t.handle.get());
        pass.EndReply(t.cursor, false);
    }
    running.clear();
    pass.current = next;
    if (failedPath) FailSingleFetch(pass, *failedPath);
}

// Fetches every entry from `current` on through download.php, in batches.
void FetchBatches(TDownloaderThread& pass, std::vector<File>& files) {
    CURL* handle = pass.easyHandle.get();
    pass.url = platform::ToSystemCodePage(pass.settings.address) + "download.php";
    char curlError[CURL_ERROR_SIZE] = {};
    curl_easy_reset(handle);
    pass.SetupFileTransfer(handle);
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_URL, pass.url.c_str());
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, curlError);

    const std::size_t n = files.size();
    std::size_t i = static_cast<std::size_t>(pass.current - files.begin());
    std::size_t first = i;  // the batch's first entry
    std::uint64_t sum = 0;
    std::string list;
    std::u16string retryPath;
    CURLcode result = CURLE_OK;
    bool failed = false;

    while (i + 1 < n) {
        sum += static_cast<std::uint64_t>(files[i].size);
        list += WideToUtf8(files[i].path) + ".bz2*";
        if (sum > static_cast<std::uint64_t>(pass.settings.batchSizeLimit) || i == n - 2) {
            list.pop_back();
            const std::string packed = Bz2Compress(list.data(), static_cast<unsigned>(list.size()), 9, 0, 0);
            const std::string body = "files=" + Escape(handle, packed);
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(handle, CURLOPT_COPYPOSTFIELDS, body.c_str());
            pass.bzStatus = BZ_OK;
            pass.serverReply.clear();
            curlError[0] = '\0';
            pass.reply.Reset(&pass, files.begin() + static_cast<std::ptrdiff_t>(first),
                             files.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            result = curl_easy_perform(handle);
            const bool complete = pass.EndReply(pass.reply, result == CURLE_OK);
            pass.current = pass.reply.next;
            sum = 0;
            list.clear();
            if (!complete) {
                // Whether an earlier object of the reply failed decides what
                // the text in place of a stream means.
                const bool objectsSound = pass.SettleObjects(true);
                if (objectsSound && pass.reply.notBzip2 && pass.current->path != retryPath) {
                    // Once per entry: send the rest again from the entry being received.
                    retryPath = pass.current->path;
                    i = first = static_cast<std::size_t>(pass.current - files.begin());
                    continue;
                }
                failed = true;
                break;
            }
            first = i + 1;
        }
        ++i;
    }
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
    // Every object must be in place before the phase counts as done.
    if (!failed && pass.SettleObjects(true)) return;

    pass.CloseOutputFile();
    std::u16string firstLine = pass.ObjectFailure() ? FromUtf8(pass.EntryPath(*pass.ObjectFailure()))
                                                    : BatchFailureText(pass.serverReply, result, curlError);
    if (firstLine.empty()) firstLine = pass.current->path;
    throw Failure(FailureReach::Pass, pass.FetchFailureMessages(
                                          Message{ToUtf8(firstLine) + "\n" + ToUtf8(pass.Text(text::CaseSensitiveHint)),
                                                  DownloadErrorCaption, platform::Icon::Error}));
}

}  // namespace

std::string Bz2Compress(const char* source, unsigned sourceLen, int blockSize100k, int /*verbosity*/,
                        int workFactor) {
    std::string out;
    if (platform::Bzip2CompressBuffer({source, sourceLen}, out, blockSize100k, workFactor) != BZ_OK)
        throw VORN_INTERNAL_ERROR("BZ2_bzBuffToBuffCompress");
    return out;
}

void TDownloaderThread::OrderForFetching(std::vector<File>& files, std::int64_t threshold) {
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

void TDownloaderThread::CreateFolders(const std::vector<File>& files) {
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
        int error = root.IsOpen() ? 0 : errno;
        if (error == 0) root.Descend(ToUtf8(folder), true, error);
        if (error != 0) throw RefusedFolder(ToUtf8(folder), std::to_string(error), platform::Icon::None);
    }
}

void TDownloaderThread::DownloadFiles(std::vector<File>& files) {
    EnsureSpaceFor(files);
    CreateFolders(files);
    if (files.empty()) {
        ReportStatus(text::AllUpToDate);
        return;
    }

    // The game program's folder, which the window starts the game in.
    {
        const std::u16string gameFolder = FolderPart(settings.gamePath);
        std::error_code ec;
        const auto native = platform::NativePath(platform::ExecutableFolder() + ToUtf8(gameFolder));
        std::filesystem::create_directories(native, ec);
        if (ec || !platform::IsDirectory(native))
            Show({"Nie utworzono dla run_custom", "", platform::Icon::Error});  // a notice: the fetch goes on
    }

    if (taskbar && *taskbar) {
        TaskbarProgress* progress = *taskbar;
        platform::windowThread().Synchronize([progress] { progress->SetProgressState(TaskbarState::Normal); });
    }

    hashMismatch = false;
    StartFetchSequence(files, total);
    display.SetTotalPosition(0).SetTotalMax(total);
    ApplyDisplay();
    sampleCount = PerformanceCounter();

    try {
        FetchLargeObjects(*this, files);
        FetchBatches(*this, files);
    } catch (const Failure&) {
        pool.reset();
        throw;
    }
    pool.reset();  // every object has its report

    // The write path has shown "Hashes mismatch!"; the pass must not count
    // as complete, so that the next one fetches the file again.
    if (hashMismatch) throw Failure(FailureReach::Pass);
    ReportStatus(text::DownloadComplete);
}

}  // namespace vorn
