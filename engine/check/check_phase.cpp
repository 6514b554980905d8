// The check phase: which manifest entries must be fetched.
//
// The check's workers (VORN_WORKERS, one per logical processor by default)
// take entries from a shared counter; a missing file is fetched, a "once" file is kept, and the others
// are compared by MD5 digest or, in a quick check, by timestamp.
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/check/check_phase.h"

#include "engine/display/file_words.h"
#include "engine/pass/update_pass.h"
#include "engine/unpack/worker_count.h"
#include "settings/texts.h"
#include "platform/files.h"
#include "platform/library_error.h"
#include "platform/window_thread.h"

namespace vorn {
namespace {

constexpr std::size_t HashBlockSize = 65536;

// Serialises a queued progress update with the destruction of its worker:
// the update checks that the worker is alive and reads it under this lock,
// and the destructor marks the worker dead under it.
std::mutex& ProgressTeardownMutex() {
    static std::mutex m;
    return m;
}

// Moves the critical entries to the front with the launcher's exchange
// procedure (the download order depends on its exact result).
void PutCriticalFirst(std::vector<File>& files) {
    std::size_t k = 0;
    while (k < files.size() && files[k].critical) ++k;
    for (std::size_t i = k + 1; i < files.size(); ++i) {
        if (files[i].critical) {
            std::swap(files[k], files[i]);
            ++k;
        }
    }
}

// A notice: the check goes on, and the file is fetched again.
void ReportUnreadable(const std::u16string& path, int error) { Show(FileFailure(FileStep::Read, ToUtf8(path), error)); }

// One hashing worker of the check phase.
class CheckWorker {
public:
    CheckWorker(ProgressBarControl* progressBar, std::mutex* mutex, std::int32_t* nextIndex,
                std::vector<File>* files, int quickCheck, double savedTimestamp);
    ~CheckWorker();  // waits for the worker; drops its queued progress updates
    CheckWorker(const CheckWorker&) = delete;
    CheckWorker& operator=(const CheckWorker&) = delete;
    void WaitFor();

private:
    void Execute();

    const int quickCheck_;
    const double savedTimestamp_;
    std::vector<File>* const files_;
    std::int32_t* const nextIndex_;
    std::mutex* const mutex_;
    ProgressBarControl* const progressBar_;
    std::int64_t currentIndex_ = 0;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
    std::thread thread_;
};

}  // namespace

bool HashFile(const std::u16string& path, Digest& digest) {
    // Only a regular file is digested: a FIFO would never deliver its end, a
    // device such as /dev/zero never ends, and a folder is no file.
    int error = 0;
    platform::UniqueFd fd = platform::OpenRegularForReading(platform::NativePath(ToUtf8(path)), error);
    if (!fd) {
        ReportUnreadable(path, error);
        return false;
    }

    std::optional<Md5> md5;
    try {
        md5.emplace();
    } catch (const platform::LibraryError&) {
        return false;
    }
    std::vector<char> block(HashBlockSize);
    for (;;) {
        const long n = platform::ReadSome(fd.Get(), block.data(), block.size());
        if (n <= 0) break;  // end of file, or a read error: the digest then covers what was read
        if (!md5->Update(block.data(), static_cast<std::size_t>(n))) return false;
    }
    fd.Reset();
    return md5->Final(digest);
}

namespace {

CheckWorker::CheckWorker(ProgressBarControl* progressBar, std::mutex* mutex, std::int32_t* nextIndex,
                         std::vector<File>* files, int quickCheck, double savedTimestamp)
    : quickCheck_(quickCheck),
      savedTimestamp_(savedTimestamp),
      files_(files),
      nextIndex_(nextIndex),
      mutex_(mutex),
      progressBar_(progressBar) {
    thread_ = std::thread([this] { Execute(); });
}

CheckWorker::~CheckWorker() {
    WaitFor();
    std::lock_guard lock(ProgressTeardownMutex());
    alive_->store(false);
}

void CheckWorker::WaitFor() {
    if (thread_.joinable()) thread_.join();
}

void CheckWorker::Execute() {
    auto& window = platform::windowThread();
    platform::ExistenceProbe probe;
    for (;;) {
        File* entry = nullptr;
        bool endMarker = false;
        {
            std::lock_guard lock(*mutex_);
            const std::int32_t index = *nextIndex_;
            std::atomic_ref<std::int64_t>(currentIndex_).store(index);
            entry = &(*files_)[static_cast<std::size_t>(index)];
            endMarker = entry->size == 0;
            if (!endMarker) ++*nextIndex_;  // the end marker is taken by every worker
            // Queued, so that no worker waits for the window while it holds the mutex.
            window.Queue([this, alive = alive_] {
                std::lock_guard teardown(ProgressTeardownMutex());
                if (alive->load() && progressBar_)
                    progressBar_->SetPosition(std::atomic_ref<std::int64_t>(currentIndex_).load());
            });
        }
        if (endMarker) return;

        // Anything but a regular file (a folder, a FIFO, a socket, a link to a
        // device) is no copy of the entry at all: it is replaced like a missing
        // file, whatever the check kind, and is never opened here.
        if (probe.Kind(ToUtf8(entry->path)) != platform::FileKind::Regular) continue;  // fetched

        bool upToDate;
        if (entry->once) {
            upToDate = true;
        } else if (entry->critical || quickCheck_ == 0) {
            const std::int64_t position = std::atomic_ref<std::int64_t>(currentIndex_).load();
            window.Synchronize([this, position] {
                if (progressBar_) progressBar_->SetPosition(position);
            });
            Digest digest{};
            const bool hashed = HashFile(entry->path, digest);
            upToDate = hashed && digest == entry->hash;
            // The digest tells, too, whether a patch can turn the file into the entry.
            if (hashed && !upToDate) entry->localBase = LocalBaseOf(*entry, digest);
        } else {
            upToDate = entry->timestamp <= savedTimestamp_;
        }
        if (upToDate) entry->size = 0;
    }
}

}  // namespace

std::int64_t UpdatePass::CheckFiles(std::vector<File>& files, int quickCheck, double savedTimestamp) {
    if (Terminated()) return 0;

    PutCriticalFirst(files);

    display_.SetTotalMax(static_cast<std::int64_t>(files.size())).SetTotalPosition(0);
    display_.ReportStatus(text::CheckingFiles);  // applies the bar's new range with the status text

    auto mutex = std::make_unique<std::mutex>();
    std::int32_t nextIndex = 0;
    // From here until every worker has ended the list keeps its size, so the
    // entry addresses that the workers hold stay valid.
    files.emplace_back();

    const unsigned workerCount = WorkerCount();
    std::vector<std::unique_ptr<CheckWorker>> workers;
    workers.reserve(workerCount);
    for (unsigned w = 0; w < workerCount; ++w)
        workers.push_back(std::make_unique<CheckWorker>(settings_.controls.totalBar, mutex.get(), &nextIndex, &files,
                                                        quickCheck, savedTimestamp));
    while (!workers.empty()) {  // joined in reverse creation order
        workers.back()->WaitFor();
        workers.pop_back();
    }

    std::int64_t total = 0;
    for (auto it = files.rbegin(); it != files.rend(); ++it) total = AddSizes(total, it->size);
    // Dropping the entries of size 0 keeps the others in their order, as erasing
    // them one by one in the walk above would, in linear time.
    std::erase_if(files, [](const File& f) { return f.size == 0; });
    if (!files.empty()) files.emplace_back();

    display_.SetStatusText(u"");
    display_.Apply();
    return total;
}

}  // namespace vorn
