// libcurl set-up and the write callbacks: the manifest into memory, file
// objects unpacked, digested and written while they stream in.
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Units/DownloaderThread.h"
#include "platform/codepage.h"
#include "platform/dialogs.h"

namespace vorn {
namespace {

// Fixed-point text independent of the process's locale (the GUI switches
// the C locale to the user's, which could turn "2.5" into "2,5").
std::string Fixed(double value, int decimals) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    return std::string(buf, r.ptr);
}

}  // namespace

std::u16string SpeedText(double bytesPerSecond) {
    if (bytesPerSecond < 1000) return FromUtf8(Fixed(bytesPerSecond, 0) + " B/s");
    if (bytesPerSecond < 1000000) return FromUtf8(Fixed(bytesPerSecond * 0.001, 0) + " KB/s");
    return FromUtf8(Fixed(bytesPerSecond * 1e-6, 1) + " MB/s");
}

namespace {

// Whole megabytes, or gigabytes with one decimal, rounded down or up.
std::string AmountText(std::int64_t bytes, bool roundUp = false) {
    const bool gigabytes = bytes > 1000000000;
    const std::int64_t unit = gigabytes ? 100000000 : 1000000;
    const std::int64_t n = (std::max<std::int64_t>(bytes, 0) + (roundUp ? unit - 1 : 0)) / unit;
    return gigabytes ? std::to_string(n / 10) + "." + std::to_string(n % 10) + " GB" : std::to_string(n) + " MB";
}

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
    return std::to_string(roundUp ? (bytes + MB - 1) / MB : bytes / MB);
}

}  // namespace

std::u16string TransferText(std::int64_t received, std::int64_t total) {
    if (total <= 0) return FromUtf8(AmountText(received));  // no known total (a self entry without a size)
    const auto percent = static_cast<unsigned long long>(received < 0 ? 0 : received) * 100 /
                         static_cast<unsigned long long>(total);
    // What has arrived is rounded down and the total up, so the two amounts
    // read the same only once the percentage is 100.
    const std::string of = AmountText(total, true);
    return FromUtf8((received >= total ? of : AmountText(received)) + " of " + of + " (" + std::to_string(percent) +
                    "%)");
}

std::u16string ManifestTransferText(std::int64_t received, std::int64_t total) {
    return FromUtf8(Fixed(static_cast<double>(received) * 1e-6, 1) + " MB of " +
                    Fixed(static_cast<double>(total) * 1e-6, 1) + " MB");
}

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

void TDownloaderThread::ApplyConnectionOptions(CURL* handle) const {
    if (const char* bundle = CaBundleFromEnvironment()) curl_easy_setopt(handle, CURLOPT_CAINFO, bundle);
    if (settings.skipPeerCheck) curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
    if (settings.skipHostCheck) curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
    if (settings.stallSeconds > 0) {
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, settings.stallSeconds);
    }
}

void TDownloaderThread::SetupFileTransfer(CURL* handle) {
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &TDownloaderThread::FileWriteCallback);
    ApplyConnectionOptions(handle);
}

void TDownloaderThread::StartFetchSequence(std::vector<File>& list, std::int64_t totalBytes) {
    sequence = &list;
    current = list.begin();
    received = 0;
    total = totalBytes;
    sampleCount = PerformanceCounter();
    gameFolder = platform::Folder::Working();
}

void TDownloaderThread::CloseOutputFile() { object.Abandon(); }

bool TDownloaderThread::EnoughSpaceFor(const std::vector<File>& files) {
    std::int64_t needed = 0;
    for (const File& entry : files)
        if (!entry.path.empty() && entry.unpacked > 0) needed += entry.unpacked;
    if (needed == 0) return true;
    needed += FreeSpaceReserve;
    const std::int64_t free = platform::Folder::Working().FreeBytes();
    if (free < 0 || needed <= free) return true;
    platform::dialogs().MessageBox("Not enough disk space: " + Megabytes(needed, true) + " MB needed, " +
                                       Megabytes(free, false) + " MB free.",
                                   "Unable to download...", platform::Icon::Error);
    return false;
}

// ---------------------------------------------------------------------------
// Manifest

size_t TDownloaderThread::HeaderCallback(char* data, size_t size, size_t count, void* userdata) {
    auto* self = static_cast<TDownloaderThread*>(userdata);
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
            self->display.SetFilePosition(0).SetFileMax(length).SetTotalPosition(0).SetTotalMax(length);
            self->ApplyDisplay();
        }
    }
    return size * count;
}

size_t TDownloaderThread::ManifestWriteCallback(char* data, size_t size, size_t count, void* userdata) {
    return static_cast<TDownloaderThread*>(userdata)->TakeManifestData(data, size * count);
}

size_t TDownloaderThread::TakeManifestData(const char* data, size_t k) {
    if (static_cast<std::int64_t>(manifestData.size() + k) > ManifestSizeLimit) {
        manifestTooLong_ = true;
        return 0;
    }
    manifestData.append(data, k);
    const auto n = static_cast<std::int64_t>(manifestData.size());
    display.SetFilePosition(n).SetTotalPosition(n).SetTransferText(ManifestTransferText(n, manifestTotal_));
    nowCount = PerformanceCounter();
    const double seconds = static_cast<double>(nowCount - sampleCount) / static_cast<double>(countFrequency);
    if (seconds > 0) display.SetSpeedText(SpeedText(static_cast<double>(n) / seconds));
    ApplyDisplayThrottled();
    return k;
}

// ---------------------------------------------------------------------------
// Files

size_t TDownloaderThread::FileWriteCallback(char* data, size_t size, size_t count, void* userdata) {
    return static_cast<TDownloaderThread*>(userdata)->TakeFileData(data, size * count);
}

int TDownloaderThread::OpenObject(const File& entry, const std::u16string& outputName) {
    // The running launcher's own file gets its execute bits from the update script.
    return object.Open(gameFolder, ObjectTarget{ToUtf8(outputName), entry.hash, entry.unpacked, entry.path != exeName_});
}

bool TDownloaderThread::StartFirstOutputFile() {
    if (!sequence || current == sequence->end() || current->path.empty()) return false;
    std::u16string name = current->path;
    if (name == exeName_) name += u".new";  // never write over the running launcher
    if (const int error = OpenObject(*current, name); error != 0) {
        platform::dialogs().MessageBox(ToUtf8(Text(16)), std::to_string(error), platform::Icon::Error);
        return false;
    }
    SetStatusTag(-4);
    ShowTransferLabels(true);
    display.SetStatusText(ComposeStatus(Text(4), current->path))
        .SetFilePosition(0)
        .SetFileMax(current->size)
        .SetSpeedText(u"");
    ApplyDisplay();
    sampleReceived = 0;
    return true;
}

bool TDownloaderThread::StartNextOutputFile() {
    if (const int error = OpenObject(*current, current->path); error != 0) {
        platform::dialogs().MessageBox(ToUtf8(current->path), std::to_string(error), platform::Icon::None);
        return false;
    }
    display.SetStatusText(ComposeStatus(Text(4), current->path)).SetFilePosition(0).SetFileMax(current->size);
    return true;
}

// Settles the object whose stream has ended and opens the next entry's.
bool TDownloaderThread::FinishObject() {
    int error = 0;
    const ObjectPipeline::Verdict verdict = object.Finish(error);
    const std::string finishedPath = ToUtf8(current->path);
    if (verdict == ObjectPipeline::Verdict::Mismatch) {
        // The file at the path stays as it was; the pass will fail.
        hashMismatch = true;
        platform::dialogs().MessageBox("Hashes mismatch!", finishedPath, platform::Icon::Error);
    } else if (verdict == ObjectPipeline::Verdict::NotCommitted) {
        platform::dialogs().MessageBox(finishedPath, std::to_string(error), platform::Icon::None);
        return false;
    }
    ++current;
    while (current != sequence->end() && current->size == 0 && !current->path.empty()) ++current;
    if (current == sequence->end() || current->size == 0) return true;  // end marker: nothing more to open
    return StartNextOutputFile();
}

size_t TDownloaderThread::TakeFileData(const char* data, size_t k) {
    if (received == 0 && !StartFirstOutputFile()) return 0;

    const auto chunkText = [&] { return ToUtf8(platform::FromSystemCodePage(std::string(data, k))); };
    bool streamEnded = false;
    std::size_t offset = 0;  // bytes of this chunk that earlier objects took
    while (offset < k) {
        if (!object.IsOpen()) {
            // Past the end marker: no more data may follow.
            bzStatus = BZ_SEQUENCE_ERROR;
            platform::dialogs().MessageBox(chunkText(), "BZ_Error: " + std::to_string(bzStatus), platform::Icon::None);
            return 0;
        }
        const ObjectPipeline::Result r = object.Feed(data + offset, k - offset);
        bzStatus = r.bzStatus;
        const std::string path = object.Target().path;
        switch (r.step) {
            case ObjectPipeline::Step::NeedMore:
                offset = k;
                break;
            case ObjectPipeline::Step::Ended:
                offset += r.consumed;
                streamEnded = true;
                if (!FinishObject()) return 0;
                break;
            case ObjectPipeline::Step::NotBzip2:
                // Keep what the server sent where the stream should start (objects
                // before it in the same chunk are in place) and stand ready to
                // receive this entry again.
                serverReply = platform::FromSystemCodePage(std::string(data + offset, k - offset));
                received += static_cast<std::int64_t>(offset);
                return 0;
            case ObjectPipeline::Step::Corrupt:
                object.Abandon();
                platform::dialogs().MessageBox(chunkText(), "BZ_Error: " + std::to_string(r.bzStatus),
                                               platform::Icon::None);
                return 0;
            case ObjectPipeline::Step::TooLarge:
                object.Abandon();
                platform::dialogs().MessageBox("\"" + path + "\" unpacks to more than the " +
                                                   std::to_string(current->unpacked) +
                                                   " bytes that the update list gives for it.",
                                               "Unable to download...", platform::Icon::Error);
                return 0;
            case ObjectPipeline::Step::NoSpace: {
                object.Abandon();  // gives the space back before it is counted
                const std::int64_t free = gameFolder.FreeBytes();
                platform::dialogs().MessageBox("Not enough disk space to write \"" + path + "\" (" +
                                                   Megabytes(free < 0 ? 0 : free, false) + " MB free).",
                                               "Unable to download...", platform::Icon::Error);
                return 0;
            }
            case ObjectPipeline::Step::WriteFailed:
                object.Abandon();
                platform::dialogs().MessageBox("n = " + std::to_string(r.written) +
                                                   ", sizeof(buffer) - strm.avail_out = " + std::to_string(r.produced),
                                               std::to_string(r.error), platform::Icon::Error);
                return 0;
        }
    }

    received += static_cast<std::int64_t>(k);
    display.SetTotalPosition(received).SetFilePosition(static_cast<std::int64_t>(object.CompressedIn()));
    UpdateTransferTexts();
    if (streamEnded) ApplyDisplay();
    else ApplyDisplayThrottled();
    return k;
}

void TDownloaderThread::UpdateTransferTexts() {
    display.SetTransferText(TransferText(received, total));

    nowCount = PerformanceCounter();
    if (nowCount - sampleCount > countFrequency) {
        const double seconds = static_cast<double>(nowCount - sampleCount) / static_cast<double>(countFrequency);
        display.SetSpeedText(SpeedText(static_cast<double>(received - sampleReceived) / seconds));
        sampleCount = nowCount;
        sampleReceived = received;
    }
}

}  // namespace vorn
