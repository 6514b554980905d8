// A fetch sequence: replies cut into objects by their sizes while they
// arrive, objects unpacked by the pool, and the pool's reports acted on in
// list order.
#include "engine/fetch/fetch_sequence.h"

#include <algorithm>
#include <chrono>
#include <curl/curl.h>
#include <string_view>
#include <utility>

#include "engine/display/file_words.h"
#include "engine/display/player_words.h"
#include "engine/display/progress_text.h"
#include "engine/unpack/worker_count.h"
#include "settings/texts.h"
#include "platform/codepage.h"
#include "platform/dialogs.h"
#include "platform/process.h"
#include "platform/system_error.h"
#include "platform/zstd.h"

namespace vorn {
namespace {

std::int64_t NowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
constexpr std::int64_t NanosecondsPerSecond = 1'000'000'000;

// The list's end marker (or the list's end when it has none).
std::vector<File>::iterator EndMarker(std::vector<File>& list) {
    return std::find_if(list.begin(), list.end(), [](const File& f) { return f.path.empty(); });
}

}  // namespace

FetchSequence::FetchSequence(PassDisplay& display, std::vector<File>& list, std::int64_t totalBytes)
    : display_(display),
      list_(list),
      total_(totalBytes),
      exeName_(FromUtf8(platform::process().ExePath().filename().string())),
      gameFolder_(platform::Folder::Working()),
      receivedOf_(list.size()),
      sampleTime_(NowNanoseconds()) {
    const unsigned workers = UnpackWorkerCount();
    // Compressed bytes waiting for a worker: enough to keep every worker fed
    // past a large object in a batch, and no more (more than 24 MiB made an
    // install no faster).
    constexpr std::size_t PerWorker = 8 * 1024 * 1024, Cap = 24 * 1024 * 1024;
    pool_ = std::make_unique<UnpackPool>(gameFolder_, workers, std::min<std::size_t>(PerWorker * workers, Cap));
    // Until the end marker: the requests of the sequence name their own ranges.
    Aim(reply_, list.begin(), EndMarker(list));
}

FetchSequence::~FetchSequence() = default;  // the pool abandons what is unfinished

namespace {

// Whole decimal megabytes, rounded down (what is free).
std::string MegabytesFree(std::int64_t bytes) { return std::to_string(bytes / 1000000); }

// Whether `head` can be the start of a bzip2 stream ("BZh" and a block size).
bool CouldStartBzip2(std::string_view head) {
    static constexpr std::string_view Magic = "BZh";
    for (std::size_t i = 0; i < head.size() && i < 4; ++i) {
        const char ch = head[i];
        if (i < 3 ? ch != Magic[i] : (ch < '1' || ch > '9')) return false;
    }
    return true;
}

// Whether `head` can be the start of an object of `form`.
bool CouldStartObject(ObjectForm form, std::string_view head) {
    return IsZstdForm(form) ? platform::CouldStartZstdFrame(head) : CouldStartBzip2(head);
}

// Outcomes that blame the bytes the server sent, not this computer.
bool BadBytes(UnpackPool::Outcome outcome) {
    using O = UnpackPool::Outcome;
    return outcome == O::Mismatch || outcome == O::Corrupt || outcome == O::TooLarge || outcome == O::Damaged;
}

}  // namespace

void FetchSequence::Aim(ReplyCursor& cursor, std::vector<File>::iterator first, std::vector<File>::iterator last) {
    if (cursor.job) pool_->Abandon(cursor.job);
    cursor = ReplyCursor{};
    cursor.sequence = this;
    cursor.next = first;
    cursor.end = last;
}

size_t FetchSequence::WriteCallback(char* data, size_t size, size_t count, void* userdata) {
    auto* cursor = static_cast<ReplyCursor*>(userdata);
    if (cursor->sequence->Throttled(size * count)) return CURL_WRITEFUNC_PAUSE;
    return cursor->sequence->Take(*cursor, data, size * count);
}

bool FetchSequence::Throttled(std::size_t bytes) {
    if (!cap_ || bytes == 0) return false;
    if (cap_->Wait().count() > 0) {
        paused_ = true;
        return true;
    }
    cap_->Take(bytes);
    return false;
}

void FetchSequence::Abandon() {
    if (reply_.job) pool_->Abandon(reply_.job);
    reply_.job.reset();
    pool_->AbandonOpen();
    SettleObjects(true);
}

void FetchSequence::ShowSequenceStart(const File& entry) {
    display_.SetStatusTag(-text::Downloading);
    arrivingTag_ = -text::Downloading;
    display_.ShowTransferLabels(true);
    // The figures start from this sequence, not from the list's transfer before it.
    display_.SetStatusText(ComposeStatus(display_.Text(text::Downloading), entry.path))
        .SetFilePosition(0)
        .SetFileMax(entry.size)
        .SetTransferText(TransferText(received_, total_))
        .SetSpeedText(u"");
    display_.Apply();
    sampleReceived_ = 0;
}

void FetchSequence::BeginObject(ReplyCursor& cursor) {
    const File& entry = *cursor.next;
    std::u16string name = entry.path;
    // Never write over the running launcher; it gets its execute bits from the update script.
    if (name == exeName_) name += u".new";
    const std::size_t index = static_cast<std::size_t>(cursor.next - list_.begin());
    ObjectTarget target{ToUtf8(name), entry.hash, entry.unpacked, entry.path != exeName_, entry.form};
    // A patch starts from what the entry's own name holds now.
    if (entry.form == ObjectForm::Patch) target.reference = ToUtf8(entry.path);
    cursor.job = pool_->Begin(index, std::move(target));
    cursor.left = entry.size > 0 ? entry.size : -1;
    display_.SetFilePosition(0).SetFileMax(entry.size);
    ShowArriving(cursor, &entry.path);
}

void FetchSequence::ShowArriving(const ReplyCursor& cursor, const std::u16string* path) {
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

std::size_t FetchSequence::Take(ReplyCursor& cursor, const char* data, std::size_t k) {
    if (!sequenceShown_ && cursor.next != cursor.end) {
        sequenceShown_ = true;
        sequenceStart_ = static_cast<std::size_t>(cursor.next - list_.begin());
        nextReportTag_ = sequenceStart_;
        ShowSequenceStart(*cursor.next);
    }
    if (!SettleObjects(false)) return 0;  // a worker failed: no more bytes

    // What of these bytes went to which object, for the figures.
    auto countFor = [this, &cursor](std::size_t bytes) {
        receivedOf_[static_cast<std::size_t>(cursor.next - list_.begin())] += static_cast<std::int64_t>(bytes);
    };
    std::size_t offset = 0;
    while (offset < k) {
        if (cursor.next == cursor.end) {
            cursor.overrun = true;  // more than the request's objects
            received_ += static_cast<std::int64_t>(offset);  // what went to its objects before
            return 0;
        }
        if (!cursor.job) {
            // The first bytes of an object must start a stream of its form;
            // anything else is the server's text in its place.
            const std::size_t objectStart = offset;
            const std::int64_t size = cursor.next->size;
            const std::size_t headSize = size > 0 ? std::min<std::size_t>(4, static_cast<std::size_t>(size)) : 4;
            const std::size_t take = std::min(headSize - cursor.head.size(), k - offset);
            cursor.head.append(data + offset, take);
            offset += take;
            countFor(take);
            if (!CouldStartObject(cursor.next->form, cursor.head)) {
                cursor.notObject = true;
                cursor.inPlace = platform::FromSystemCodePage(cursor.head + std::string(data + offset, k - offset));
                serverText_ = cursor.inPlace;
                receivedOf_[static_cast<std::size_t>(cursor.next - list_.begin())] -= static_cast<std::int64_t>(take);
                received_ += static_cast<std::int64_t>(objectStart);
                return 0;
            }
            if (cursor.head.size() < headSize) continue;  // the rest of the head comes with the next bytes
            BeginObject(cursor);
            pool_->Deliver(cursor.job, cursor.head.data(), cursor.head.size());
            if (cursor.left >= 0) cursor.left -= static_cast<std::int64_t>(cursor.head.size());
            cursor.head.clear();
        } else {
            const std::size_t n = cursor.left < 0 ? k - offset : std::min<std::size_t>(cursor.left, k - offset);
            pool_->Deliver(cursor.job, data + offset, n);
            offset += n;
            countFor(n);
            if (cursor.left >= 0) cursor.left -= static_cast<std::int64_t>(n);
        }
        if (cursor.left == 0) {
            pool_->Close(cursor.job);
            cursor.job.reset();
            ++cursor.next;
        }
    }

    received_ += static_cast<std::int64_t>(k);
    display_.SetTotalPosition(received_);
    if (cursor.job && cursor.next != cursor.end && cursor.left >= 0)
        display_.SetFilePosition(cursor.next->size - cursor.left);
    UpdateTransferTexts();
    display_.ApplyThrottled();
    return k;
}

void FetchSequence::AskedAgain(std::size_t index) {
    if (index >= receivedOf_.size() || receivedOf_[index] == 0) return;
    GrowTotal(std::exchange(receivedOf_[index], 0));
    UpdateTransferTexts();
}

void FetchSequence::ShowHeld(std::int64_t bytes) {
    received_ += bytes;
    display_.SetTotalPosition(received_);
    UpdateTransferTexts();
    display_.ApplyThrottled();
}

void FetchSequence::EndHeld(std::int64_t bytes) {
    received_ = std::max<std::int64_t>(0, received_ - bytes);
    sampleReceived_ -= bytes;
    display_.SetTotalPosition(received_);
}

bool FetchSequence::EndReply(ReplyCursor& cursor, bool transferred) {
    if (cursor.job) {
        if (transferred && cursor.left < 0) {
            // An object of unknown size ends with the reply.
            pool_->Close(cursor.job);
            ++cursor.next;
        } else if (transferred) {
            // The reply ended inside the object: its worker still tells a
            // stream that ended early (the sizes lie) from one cut short.
            pool_->Close(cursor.job, true);
        } else {
            pool_->Abandon(cursor.job);
        }
        cursor.job.reset();
    }
    ShowArriving(cursor, nullptr);
    if (cursor.overrun && cursor.next != std::vector<File>::iterator{}) {
        // More bytes than the request's objects: the last one's size lies.
        UnpackPool::Report damage;
        damage.tag = static_cast<std::size_t>(cursor.end - 1 - list_.begin());
        damage.target.path = ToUtf8(cursor.end[-1].path);
        damage.outcome = UnpackPool::Outcome::Damaged;
        if (!objectFailure_ || damage.tag < objectFailure_->tag) objectFailure_ = damage;
    }
    cursor.head.clear();
    cursor.left = 0;
    return transferred && cursor.Complete() && !cursor.overrun && !cursor.notObject;
}

std::string FetchSequence::EntryPath(const UnpackPool::Report& report) const {
    if (report.tag < list_.size()) return ToUtf8(list_[report.tag].path);
    return report.target.path;
}

bool FetchSequence::SettleObjects(bool wait) {
    // Objects of transfers that still run are not waited for: their bytes
    // come only when this thread goes on receiving.
    if (wait) pool_->WaitClosed();
    for (UnpackPool::Report& report : pool_->TakeReports()) {
        if (report.outcome == UnpackPool::Outcome::Internal) throw EngineError(report.message);
        // The entry was asked for again as another object (a patch gave way
        // to the whole object): what became of the first no longer counts.
        if (report.tag < list_.size() && report.target.form != list_[report.tag].form) continue;
        if (refetch_ && BadBytes(report.outcome) && refetch_(report.tag)) continue;
        // A damaged reply names the object that shows it first.
        if (report.Failed() && report.outcome != UnpackPool::Outcome::Abandoned &&
            (!objectFailure_ || report.tag < objectFailure_->tag))
            objectFailure_ = report;
        SettlePart(report);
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
            hashMismatch_ = true;
            Show({"Hashes mismatch!", EntryPath(report), platform::Icon::Error});
        }
    }
    heldReports_.erase(heldReports_.begin(), heldReports_.begin() + static_cast<std::ptrdiff_t>(shown));
    return !objectFailure_;
}

PartFile& FetchSequence::Part(std::size_t index) {
    auto& part = parts_[index];
    if (!part) part = std::make_unique<PartFile>(gameFolder_, list_.at(index));
    return *part;
}

void FetchSequence::ForgetPart(std::size_t index) {
    const auto it = parts_.find(index);
    if (it == parts_.end()) return;
    it->second->Remove();
    // A transfer of the object before may still hold it (and writes no more to it).
    retiredParts_.push_back(std::move(it->second));
    parts_.erase(it);
}

void FetchSequence::GrowTotal(std::int64_t bytes) {
    total_ = std::max<std::int64_t>(0, AddSizes(total_, bytes));
    display_.SetTotalMax(total_);
}

void FetchSequence::SettlePart(const UnpackPool::Report& report) {
    const auto it = parts_.find(report.tag);
    if (it == parts_.end()) return;
    using O = UnpackPool::Outcome;
    switch (report.outcome) {
        // The bytes kept are sound; only the transfer or the file beside them failed.
        case O::Abandoned:
        case O::OpenFailed:
        case O::NoSpace:
        case O::WriteFailed: it->second->Close(); break;
        // In place, or the bytes are not the object the list names.
        default: it->second->Remove(); break;
    }
}

std::optional<Message> FetchSequence::ObjectFailureMessage() const {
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
            return FileFailure(FileStep::Write, path, r.error);
        case O::NotCommitted: return FileFailure(FileStep::Write, path, r.error);
        case O::Corrupt:
            // What happened first; the library's code after it, for whoever helps the player.
            if (IsZstdForm(r.target.form))
                return Message{InPlayersWords(display_.Texts(), text::DamagedDownload,
                                              "The zstd object of \"" + path + "\" is damaged: " +
                                                  platform::ZstdErrorText(r.zstdError) + "."),
                               DownloadErrorCaption, Icon::Error};
            return Message{InPlayersWords(display_.Texts(), text::DamagedDownload,
                                          path + " (BZ_Error: " + std::to_string(r.bzStatus) + ")"),
                           DownloadErrorCaption, Icon::Error};
        case O::TooLarge:
            return Message{"\"" + path + "\" unpacks to more than the " + std::to_string(r.target.unpacked) +
                               " bytes that the update list gives for it.",
                           DownloadErrorCaption, Icon::Error};
        case O::NoSpace: {
            const std::int64_t free = gameFolder_.FreeBytes();
            return Message{"Not enough disk space to write \"" + path + "\" (" + MegabytesFree(free < 0 ? 0 : free) +
                               " MB free).",
                           DownloadErrorCaption, Icon::Error};
        }
        case O::WriteFailed: {
            Message message = FileFailure(FileStep::Write, path, r.error);
            message.text += "; " + std::to_string(r.written) + " of " + std::to_string(r.produced) + " bytes written";
            return message;
        }
        default: return std::nullopt;
    }
}

std::vector<Message> FetchSequence::FetchFailureMessages(Message general) const {
    std::vector<Message> messages;
    if (auto own = ObjectFailureMessage()) messages.push_back(std::move(*own));
    // A damaged reply's or object's box says all there is to say.
    const bool saysAll = objectFailure_ && (objectFailure_->outcome == UnpackPool::Outcome::Damaged ||
                                            objectFailure_->outcome == UnpackPool::Outcome::Corrupt);
    if (!saysAll) messages.push_back(std::move(general));
    return messages;
}

void FetchSequence::UpdateTransferTexts() {
    display_.SetTransferText(TransferText(received_, total_));

    const std::int64_t now = NowNanoseconds();
    if (now - sampleTime_ > NanosecondsPerSecond) {
        const double seconds = static_cast<double>(now - sampleTime_) / static_cast<double>(NanosecondsPerSecond);
        display_.SetSpeedText(SpeedText(static_cast<double>(received_ - sampleReceived_) / seconds));
        sampleTime_ = now;
        sampleReceived_ = received_;
    }
}

}  // namespace vorn
