// libcurl set-up and the write callbacks: the manifest into memory, file
// objects unpacked, digested and written while they stream in.
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/pass/update_pass.h"
#include "engine/pass/worker_count.h"
#include "settings/texts.h"
#include "platform/codepage.h"
#include "platform/system_error.h"

namespace vorn {
namespace {

bool HeaderNameIs(std::string_view line, std::string_view name) {
    if (line.size() < name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) != std::tolower(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

// Whole decimal megabytes, rounded up for what is needed and down for what is free.
std::string Megabytes(std::int64_t bytes, bool roundUp) {
    constexpr std::int64_t MB = 1000000;
    return std::to_string(bytes / MB + (roundUp && bytes % MB > 0 ? 1 : 0));
}

}  // namespace

// ---------------------------------------------------------------------------
// Set-up

namespace {

// The certificate bundle that the environment names, looked up as the curl
// tool does: CURL_CA_BUNDLE first, then SSL_CERT_FILE. It replaces the
// system's bundle (an operator's or tester's private authority); the
// verification itself stays on.
const char* CaBundleFromEnvironment() {
    for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
        const char* value = std::getenv(name);
        if (value && *value) return value;
    }
    return nullptr;
}

}  // namespace

void UpdatePass::ApplyConnectionOptions(CURL* handle) const {
    if (const char* bundle = CaBundleFromEnvironment()) curl_easy_setopt(handle, CURLOPT_CAINFO, bundle);
    if (settings.skipPeerCheck) curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
    if (settings.skipHostCheck) curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
    if (settings.stallSeconds > 0) {
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, settings.stallSeconds);
    }
}

void UpdatePass::SetupFileTransfer(CURL* handle) {
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &UpdatePass::FileWriteCallback);
    ApplyConnectionOptions(handle);
}

void UpdatePass::StartFetchSequence(std::vector<File>& list, std::int64_t totalBytes) {
    pool.reset();  // it works in the previous folder
    sequence_ = &list;
    current = list.begin();
    received = 0;
    total = totalBytes;
    sampleCount_ = PerformanceCounter();
    gameFolder = platform::Folder::Working();
    const unsigned workers = WorkerCount();
    // Compressed bytes waiting for a worker: enough to keep every worker fed
    // past a large object in a batch, and no more.
    constexpr std::size_t PerWorker = 8 * 1024 * 1024, Cap = 32 * 1024 * 1024;
    pool = std::make_unique<UnpackPool>(gameFolder, workers, std::min<std::size_t>(PerWorker * workers, Cap));
    // Until the end marker: the requests of the sequence name their own ranges.
    reply.Reset(this, list.begin(), std::find_if(list.begin(), list.end(), [](const File& f) { return f.path.empty(); }));
    sequenceShown_ = false;
    sequenceStart_ = 0;
    nextReportTag_ = 0;
    heldReports_.clear();
    objectFailure_.reset();
}

void UpdatePass::CloseOutputFile() {
    if (!pool) return;
    if (reply.job) pool->Abandon(reply.job);
    reply.job.reset();
    pool->AbandonOpen();
    SettleObjects(true);
}

void UpdatePass::EnsureSpaceFor(const std::vector<File>& files) {
    std::int64_t needed = 0;
    for (const File& entry : files)
        if (!entry.path.empty() && entry.unpacked > 0) needed = AddSizes(needed, entry.unpacked);
    if (needed == 0) return;
    needed = AddSizes(needed, FreeSpaceReserve);
    const std::int64_t free = platform::Folder::Working().FreeBytes();
    if (free < 0 || needed <= free) return;
    throw Failure(FailureReach::Pass, Message{"Not enough disk space: " + Megabytes(needed, true) + " MB needed, " +
                                                  Megabytes(free, false) + " MB free.",
                                              DownloadErrorCaption, platform::Icon::Error});
}

// ---------------------------------------------------------------------------
// Manifest

size_t UpdatePass::HeaderCallback(char* data, size_t size, size_t count, void* userdata) {
    auto* self = static_cast<UpdatePass*>(userdata);
    const std::string_view line(data, size * count);
    // Header names are case-blind in HTTP (HTTP/2 sends them in lower case).
    static constexpr std::string_view kName = "Content-Length:";
    if (HeaderNameIs(line, kName)) {
        std::size_t pos = kName.size();
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
        std::int64_t length = 0;
        auto r = std::from_chars(line.data() + pos, line.data() + line.size(), length);
        if (r.ec == std::errc() && r.ptr != line.data() + pos) {
            if (length > ManifestSizeLimit) {
                self->manifestTooLong_ = true;
                return 0;  // refused before a byte of it is held
            }
            self->manifestTotal_ = length;
            // Held whole before it is parsed: one allocation instead of a copy per doubling.
            self->manifestData.reserve(static_cast<std::size_t>(length));
            self->display_.SetFilePosition(0).SetFileMax(length).SetTotalPosition(0).SetTotalMax(length);
            self->display_.Apply();
        }
    }
    return size * count;
}

size_t UpdatePass::ManifestWriteCallback(char* data, size_t size, size_t count, void* userdata) {
    return static_cast<UpdatePass*>(userdata)->TakeManifestData(data, size * count);
}

size_t UpdatePass::TakeManifestData(const char* data, size_t k) {
    if (static_cast<std::int64_t>(manifestData.size() + k) > ManifestSizeLimit) {
        manifestTooLong_ = true;
        return 0;
    }
    manifestData.append(data, k);
    const auto n = static_cast<std::int64_t>(manifestData.size());
    display_.SetFilePosition(n).SetTotalPosition(n).SetTransferText(ManifestTransferText(n, manifestTotal_));
    const std::int64_t nowCount = PerformanceCounter();
    const double seconds = static_cast<double>(nowCount - sampleCount_) / static_cast<double>(CountFrequency);
    if (seconds > 0) display_.SetSpeedText(SpeedText(static_cast<double>(n) / seconds));
    display_.ApplyThrottled();
    return k;
}

// ---------------------------------------------------------------------------
// Files: replies cut into objects by their sizes, objects unpacked by the pool

namespace {

// Whether `head` can be the start of a bzip2 stream ("BZh" and a block size).
bool CouldStartBzip2(std::string_view head) {
    static constexpr std::string_view Magic = "BZh";
    for (std::size_t i = 0; i < head.size() && i < 4; ++i) {
        const char ch = head[i];
        if (i < 3 ? ch != Magic[i] : (ch < '1' || ch > '9')) return false;
    }
    return true;
}

}  // namespace

void ReplyCursor::Reset(UpdatePass* owner, std::vector<File>::iterator first,
                        std::vector<File>::iterator last) {
    pass = owner;
    next = first;
    end = last;
    left = 0;
    head.clear();
    job.reset();
    notBzip2 = false;
    overrun = false;
}

size_t UpdatePass::FileWriteCallback(char* data, size_t size, size_t count, void* userdata) {
    auto* self = static_cast<UpdatePass*>(userdata);
    return self->TakeFileData(self->reply, data, size * count);
}

size_t UpdatePass::ReplyWriteCallback(char* data, size_t size, size_t count, void* userdata) {
    auto* cursor = static_cast<ReplyCursor*>(userdata);
    return cursor->pass->TakeFileData(*cursor, data, size * count);
}

void UpdatePass::ShowSequenceStart(const File& entry) {
    display_.SetStatusTag(-text::Downloading);
    arrivingTag_ = -text::Downloading;
    display_.ShowTransferLabels(true);
    // The figures start from this sequence, not from the list's transfer before it.
    display_.SetStatusText(ComposeStatus(display_.Text(text::Downloading), entry.path))
        .SetFilePosition(0)
        .SetFileMax(entry.size)
        .SetTransferText(TransferText(received, total))
        .SetSpeedText(u"");
    display_.Apply();
    sampleReceived_ = 0;
}

void UpdatePass::BeginObject(ReplyCursor& cursor) {
    const File& entry = *cursor.next;
    std::u16string name = entry.path;
    // Never write over the running launcher; it gets its execute bits from the update script.
    if (name == exeName_) name += u".new";
    const std::size_t index = sequence_ ? static_cast<std::size_t>(cursor.next - sequence_->begin()) : 0;
    cursor.job = pool->Begin(index, ObjectTarget{ToUtf8(name), entry.hash, entry.unpacked, entry.path != exeName_});
    cursor.left = entry.size > 0 ? entry.size : -1;
    display_.SetFilePosition(0).SetFileMax(entry.size);
    ShowArriving(cursor, &entry.path);
}

void UpdatePass::ShowArriving(const ReplyCursor& cursor, const std::u16string* path) {
    if (path) arriving_[&cursor] = *path;
    else if (arriving_.erase(&cursor) == 0 || arriving_.empty()) return;  // the last one's name stays until the next
    const bool several = arriving_.size() > 1;
    const int tag = several ? -text::DownloadingSeveral : -text::Downloading;
    if (tag != arrivingTag_) {
        arrivingTag_ = tag;
        display_.SetStatusTag(tag);
    }
    display_.SetStatusText(several ? ComposeStatus(display_.Text(text::DownloadingSeveral), FromUtf8(std::to_string(arriving_.size())))
                                  : ComposeStatus(display_.Text(text::Downloading), arriving_.begin()->second));
}

size_t UpdatePass::TakeFileData(ReplyCursor& cursor, const char* data, size_t k) {
    if (!sequenceShown_ && cursor.next != cursor.end) {
        sequenceShown_ = true;
        if (sequence_) sequenceStart_ = static_cast<std::size_t>(cursor.next - sequence_->begin());
        nextReportTag_ = sequenceStart_;
        ShowSequenceStart(*cursor.next);
    }
    if (!SettleObjects(false)) return 0;  // a worker failed: no more bytes

    std::size_t offset = 0;
    while (offset < k) {
        if (cursor.next == cursor.end) {
            cursor.overrun = true;  // more than the request's objects
            return 0;
        }
        if (!cursor.job) {
            // The first bytes of an object must start a bzip2 stream; anything
            // else is the server's text in its place.
            const std::size_t objectStart = offset;
            const std::int64_t size = cursor.next->size;
            const std::size_t headSize = size > 0 ? std::min<std::size_t>(4, static_cast<std::size_t>(size)) : 4;
            const std::size_t take = std::min(headSize - cursor.head.size(), k - offset);
            cursor.head.append(data + offset, take);
            offset += take;
            if (!CouldStartBzip2(cursor.head)) {
                cursor.notBzip2 = true;
                bzStatus = BZ_DATA_ERROR_MAGIC;
                serverReply = platform::FromSystemCodePage(cursor.head + std::string(data + offset, k - offset));
                received += static_cast<std::int64_t>(objectStart);
                return 0;
            }
            if (cursor.head.size() < headSize) continue;  // the rest of the head comes with the next bytes
            BeginObject(cursor);
            pool->Deliver(cursor.job, cursor.head.data(), cursor.head.size());
            if (cursor.left >= 0) cursor.left -= static_cast<std::int64_t>(cursor.head.size());
            cursor.head.clear();
        } else {
            const std::size_t n = cursor.left < 0 ? k - offset : std::min<std::size_t>(cursor.left, k - offset);
            pool->Deliver(cursor.job, data + offset, n);
            offset += n;
            if (cursor.left >= 0) cursor.left -= static_cast<std::int64_t>(n);
        }
        if (cursor.left == 0) {
            pool->Close(cursor.job);
            cursor.job.reset();
            ++cursor.next;
        }
    }

    received += static_cast<std::int64_t>(k);
    display_.SetTotalPosition(received);
    if (cursor.job && cursor.next != cursor.end && cursor.left >= 0)
        display_.SetFilePosition(cursor.next->size - cursor.left);
    UpdateTransferTexts();
    display_.ApplyThrottled();
    return k;
}

bool UpdatePass::EndReply(ReplyCursor& cursor, bool transferred) {
    if (cursor.job) {
        if (transferred && cursor.left < 0) {
            // An object of unknown size ends with the reply.
            pool->Close(cursor.job);
            ++cursor.next;
        } else if (transferred) {
            // The reply ended inside the object: its worker still tells a
            // stream that ended early (the sizes lie) from one cut short.
            pool->Close(cursor.job, true);
        } else {
            pool->Abandon(cursor.job);
        }
        cursor.job.reset();
    }
    ShowArriving(cursor, nullptr);
    if (cursor.overrun && cursor.next != std::vector<File>::iterator{} && sequence_) {
        // More bytes than the request's objects: the last one's size lies.
        UnpackPool::Report damage;
        damage.tag = static_cast<std::size_t>(cursor.end - 1 - sequence_->begin());
        damage.target.path = ToUtf8(cursor.end[-1].path);
        damage.outcome = UnpackPool::Outcome::Damaged;
        if (!objectFailure_ || damage.tag < objectFailure_->tag) objectFailure_ = damage;
    }
    cursor.head.clear();
    cursor.left = 0;
    return transferred && cursor.Complete() && !cursor.overrun && !cursor.notBzip2;
}

std::string UpdatePass::EntryPath(const UnpackPool::Report& report) const {
    if (sequence_ && report.tag < sequence_->size()) return ToUtf8((*sequence_)[report.tag].path);
    return report.target.path;
}

bool UpdatePass::SettleObjects(bool wait) {
    if (!pool) return !objectFailure_;
    // Objects of transfers that still run are not waited for: their bytes
    // come only when this thread goes on receiving.
    if (wait) pool->WaitClosed();
    for (UnpackPool::Report& report : pool->TakeReports()) {
        if (report.outcome == UnpackPool::Outcome::Internal) throw EngineError(report.message);
        // A damaged reply names the object that shows it first.
        if (report.Failed() && report.outcome != UnpackPool::Outcome::Abandoned &&
            (!objectFailure_ || report.tag < objectFailure_->tag))
            objectFailure_ = report;
        heldReports_.push_back(std::move(report));
    }
    // Workers finish out of order; their boxes come in list order.
    std::sort(heldReports_.begin(), heldReports_.end(), [](const auto& a, const auto& b) { return a.tag < b.tag; });
    std::size_t shown = 0;
    for (; shown < heldReports_.size(); ++shown) {
        const UnpackPool::Report& report = heldReports_[shown];
        if (!wait && report.tag > nextReportTag_) break;  // an earlier object is still at work
        nextReportTag_ = report.tag + 1;
        if (report.outcome == UnpackPool::Outcome::Mismatch) {
            // Nothing was renamed; the pass will fail, and the next one fetches it again.
            hashMismatch = true;
            Show({"Hashes mismatch!", EntryPath(report), platform::Icon::Error});
        }
    }
    heldReports_.erase(heldReports_.begin(), heldReports_.begin() + static_cast<std::ptrdiff_t>(shown));
    return !objectFailure_;
}

std::optional<Message> UpdatePass::ObjectFailureMessage() const {
    if (!objectFailure_) return std::nullopt;
    const UnpackPool::Report& r = *objectFailure_;
    const std::string path = EntryPath(r);
    using O = UnpackPool::Outcome;
    using platform::Icon;
    switch (r.outcome) {
        case O::Damaged:
            return Message{"The reply for \"" + path +
                               "\" is damaged: its data does not match the size that the update list gives for it.",
                           DownloadErrorCaption, Icon::Error};
        case O::OpenFailed:
            // Not a file in use: a folder cannot be replaced by a file, nor removed by the launcher.
            if (platform::SystemError(r.error).IsFolder())
                return Message{"Cannot write \"" + path + "\": a folder of that name is in the way.",
                               DownloadErrorCaption, Icon::Error};
            if (r.tag == sequenceStart_)
                return Message{ToUtf8(display_.Text(text::FileInUse)), std::to_string(r.error), Icon::Error};
            return Message{path, std::to_string(r.error), Icon::None};
        case O::NotCommitted: return Message{path, std::to_string(r.error), Icon::None};
        case O::Corrupt: return Message{path, "BZ_Error: " + std::to_string(r.bzStatus), Icon::None};
        case O::TooLarge:
            return Message{"\"" + path + "\" unpacks to more than the " + std::to_string(r.target.unpacked) +
                               " bytes that the update list gives for it.",
                           DownloadErrorCaption, Icon::Error};
        case O::NoSpace: {
            const std::int64_t free = gameFolder.FreeBytes();
            return Message{"Not enough disk space to write \"" + path + "\" (" + Megabytes(free < 0 ? 0 : free, false) +
                               " MB free).",
                           DownloadErrorCaption, Icon::Error};
        }
        case O::WriteFailed:
            return Message{"n = " + std::to_string(r.written) +
                               ", sizeof(buffer) - strm.avail_out = " + std::to_string(r.produced),
                           std::to_string(r.error), Icon::Error};
        default: return std::nullopt;
    }
}

std::vector<Message> UpdatePass::FetchFailureMessages(Message general) const {
    std::vector<Message> messages;
    if (auto own = ObjectFailureMessage()) messages.push_back(std::move(*own));
    // The damaged reply's box says all there is to say.
    if (!objectFailure_ || objectFailure_->outcome != UnpackPool::Outcome::Damaged)
        messages.push_back(std::move(general));
    return messages;
}

void UpdatePass::UpdateTransferTexts() {
    display_.SetTransferText(TransferText(received, total));

    const std::int64_t nowCount = PerformanceCounter();
    if (nowCount - sampleCount_ > CountFrequency) {
        const double seconds = static_cast<double>(nowCount - sampleCount_) / static_cast<double>(CountFrequency);
        display_.SetSpeedText(SpeedText(static_cast<double>(received - sampleReceived_) / seconds));
        sampleCount_ = nowCount;
        sampleReceived_ = received;
    }
}

}  // namespace vorn
