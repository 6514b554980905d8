// The check phase: which manifest entries must be fetched.
//
// The check's workers (VORN_WORKERS, one per logical processor by default)
// take entries from a shared counter; a missing file is fetched, a "once" file is kept, and the others
// are compared by MD5 digest or, in a quick check, by timestamp. The same
// workers digest the files with patch offers after a quick check
// (engine/download/patch_choice.cpp).
#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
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

// What the check's workers share: the next item, taken under one mutex, and
// the first failure of a step (after it no worker takes another item).
struct SharedItems {
    std::mutex mutex;
    std::size_t next = 0;
    std::size_t count = 0;
    std::exception_ptr failure;
};

// One worker of the check's pool: takes items until none is left and runs
// its step on each.
class CheckWorker {
public:
    CheckWorker(ProgressBarControl* progressBar, SharedItems* items, UpdatePass::CheckStep step);
    ~CheckWorker();  // waits for the worker; drops its queued progress updates
    CheckWorker(const CheckWorker&) = delete;
    CheckWorker& operator=(const CheckWorker&) = delete;
    void WaitFor();

private:
    void Execute();
    // Takes the next item (none when all are taken or a step failed) and
    // queues the bar's move to it.
    std::optional<std::size_t> Take();
    void ShowTaken();

    const UpdatePass::CheckStep step_;
    SharedItems* const items_;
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

    std::optional<Digest> made;
    try {
        bool whole = true;  // a read error ends the digest there: the digest then covers what was read
        made = DigestToEnd(fd.Get(), whole);
    } catch (const platform::LibraryError&) {
        return false;
    }
    if (made) digest = *made;
    return made.has_value();
}

std::optional<Digest> DigestToEnd(int fd, bool& whole) {
    platform::AdviseSequentialReading(fd);
    Md5 md5;
    std::vector<char> block(HashBlockSize);
    whole = true;
    for (;;) {
        const long n = platform::ReadSome(fd, block.data(), block.size());
        if (n == 0) break;
        if (n < 0) {
            whole = false;
            break;
        }
        if (!md5.Update(block.data(), static_cast<std::size_t>(n))) return std::nullopt;
    }
    Digest digest{};
    if (!md5.Final(digest)) return std::nullopt;
    return digest;
}

namespace {

CheckWorker::CheckWorker(ProgressBarControl* progressBar, SharedItems* items, UpdatePass::CheckStep step)
    : step_(std::move(step)), items_(items), progressBar_(progressBar) {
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

std::optional<std::size_t> CheckWorker::Take() {
    std::lock_guard lock(items_->mutex);
    const std::size_t index = items_->next;
    std::atomic_ref<std::int64_t>(currentIndex_).store(static_cast<std::int64_t>(index));
    const bool left = index < items_->count && !items_->failure;
    if (left) ++items_->next;  // past the last item, every worker finds the end
    // Queued, so that no worker waits for the window while it holds the mutex.
    platform::windowThread().Queue([this, alive = alive_] {
        std::lock_guard teardown(ProgressTeardownMutex());
        if (alive->load() && progressBar_) progressBar_->SetPosition(std::atomic_ref<std::int64_t>(currentIndex_).load());
    });
    if (!left) return std::nullopt;
    return index;
}

void CheckWorker::ShowTaken() {
    const std::int64_t position = std::atomic_ref<std::int64_t>(currentIndex_).load();
    platform::windowThread().Synchronize([this, position] {
        if (progressBar_) progressBar_->SetPosition(position);
    });
}

void CheckWorker::Execute() {
    const std::function<void()> showTaken = [this] { ShowTaken(); };
    while (const std::optional<std::size_t> item = Take()) {
        try {
            step_(*item, showTaken);
        } catch (...) {
            std::lock_guard lock(items_->mutex);
            if (!items_->failure) items_->failure = std::current_exception();
            return;
        }
    }
}

// The check's step for one entry: whether it is up to date (then its size
// becomes 0), and what its digest tells about its patch offers.
void CheckEntry(File& entry, platform::ExistenceProbe& probe, int quickCheck, double savedTimestamp,
                const std::function<void()>& showTaken) {
    // Anything but a regular file (a folder, a FIFO, a socket, a link to a
    // device) is no copy of the entry at all: it is replaced like a missing
    // file, whatever the check kind, and is never opened here.
    if (probe.Kind(ToUtf8(entry.path)) != platform::FileKind::Regular) return;  // fetched

    bool upToDate;
    if (entry.once) {
        upToDate = true;
    } else if (entry.critical || quickCheck == 0) {
        showTaken();
        Digest digest{};
        const bool hashed = HashFile(entry.path, digest);
        upToDate = hashed && digest == entry.hash;
        // The digest tells, too, whether a patch can turn the file into the entry.
        if (hashed && !upToDate) entry.localBase = LocalBaseOf(entry, digest);
    } else {
        upToDate = entry.timestamp <= savedTimestamp;
    }
    if (upToDate) entry.size = 0;
}

}  // namespace

void UpdatePass::CheckOnWorkers(std::size_t count, const std::function<CheckStep()>& stepOfWorker) {
    display_.SetTotalMax(static_cast<std::int64_t>(count)).SetTotalPosition(0);
    display_.ReportStatus(text::CheckingFiles);  // applies the bar's new range with the status text

    SharedItems items;
    items.count = count;
    {
        const unsigned workerCount = WorkerCount();
        std::vector<std::unique_ptr<CheckWorker>> workers;
        workers.reserve(workerCount);
        for (unsigned w = 0; w < workerCount; ++w)
            workers.push_back(std::make_unique<CheckWorker>(settings_.controls.totalBar, &items, stepOfWorker()));
        while (!workers.empty()) {  // joined in reverse creation order
            workers.back()->WaitFor();
            workers.pop_back();
        }
    }

    display_.SetStatusText(u"");
    display_.Apply();
    if (items.failure) std::rethrow_exception(items.failure);
}

std::int64_t UpdatePass::CheckFiles(std::vector<File>& files, int quickCheck, double savedTimestamp) {
    if (Terminated()) return 0;

    PutCriticalFirst(files);
    // The list keeps its size until every worker has ended, so the entries
    // that the workers hold stay where they are.
    CheckOnWorkers(files.size(), [&] {
        return [&, probe = std::make_shared<platform::ExistenceProbe>()](std::size_t item,
                                                                         const std::function<void()>& showTaken) {
            CheckEntry(files[item], *probe, quickCheck, savedTimestamp, showTaken);
        };
    });

    std::int64_t total = 0;
    for (auto it = files.rbegin(); it != files.rend(); ++it) total = AddSizes(total, it->size);
    // Dropping the entries of size 0 keeps the others in their order, as erasing
    // them one by one in the walk above would, in linear time.
    std::erase_if(files, [](const File& f) { return f.size == 0; });
    if (!files.empty()) files.emplace_back();
    return total;
}

}  // namespace vorn
