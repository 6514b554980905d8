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

constexpr std::size_t kOutputBufferSize = 65536;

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

std::string ErrnoText() { return std::to_string(errno); }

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
// bzip2 stream

BzDecompressor::BzDecompressor() = default;

BzDecompressor::~BzDecompressor() { End(); }

void BzDecompressor::Init() {
    End();
    char* nextIn = strm_.next_in;
    unsigned int availIn = strm_.avail_in;
    strm_ = bz_stream{};
    if (BZ2_bzDecompressInit(&strm_, 0, 0) != BZ_OK) throw VORN_INTERNAL_ERROR("BZ2_bzDecompressInit");
    strm_.next_in = nextIn;  // a stream that starts in the middle of a chunk goes on with its rest
    strm_.avail_in = availIn;
    active_ = true;
}

void BzDecompressor::End() {
    if (active_) BZ2_bzDecompressEnd(&strm_);
    active_ = false;
}

std::uint64_t BzDecompressor::ConsumedSinceInit() const {
    return (static_cast<std::uint64_t>(strm_.total_in_hi32) << 32) | strm_.total_in_lo32;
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
}

void TDownloaderThread::CloseOutputFile() { file.Reset(); }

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

bool TDownloaderThread::StartFirstOutputFile() {
    if (!sequence || current == sequence->end() || current->path.empty()) return false;
    std::u16string name = current->path;
    if (name == exeName_) name += u".new";  // never write over the running launcher
    const std::string utf8 = ToUtf8(name);
    const std::string unsafe = platform::UnsafePathReason(utf8);
    if (!unsafe.empty()) {
        platform::dialogs().MessageBox("Refusing \"" + utf8 + "\": " + unsafe + ".", "Unable to download...",
                                       platform::Icon::Error);
        return false;
    }
    file = platform::CreateForWriting(platform::NativePath(utf8));
    if (!file) {
        platform::dialogs().MessageBox(ToUtf8(Text(16)), ErrnoText(), platform::Icon::Error);
        return false;
    }
    c.Restart();
    strm.Init();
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
    const std::string utf8 = ToUtf8(current->path);
    const std::string unsafe = platform::UnsafePathReason(utf8);
    if (unsafe.empty()) file = platform::CreateForWriting(platform::NativePath(utf8));
    if (!unsafe.empty() || !file) {
        platform::dialogs().MessageBox(utf8, unsafe.empty() ? ErrnoText() : unsafe, platform::Icon::None);
        return false;
    }
    c.Restart();
    strm.Init();
    display.SetStatusText(ComposeStatus(Text(4), current->path)).SetFilePosition(0).SetFileMax(current->size);
    return true;
}

size_t TDownloaderThread::TakeFileData(const char* data, size_t k) {
    if (received == 0 && !StartFirstOutputFile()) return 0;

    char buffer[kOutputBufferSize];
    bz_stream& s = strm.Stream();
    s.next_in = const_cast<char*>(data);
    s.avail_in = static_cast<unsigned int>(k);
    bool streamEnded = false;
    // Go on while input is left, and also while the output buffer came back
    // full: bzip2 holds a whole block, so the output of a stream's last bytes
    // can outlast them.
    bool outputPending = false;
    while (s.avail_in > 0 || outputPending) {
        const unsigned int inBefore = s.avail_in;
        s.next_out = buffer;
        s.avail_out = kOutputBufferSize;
        bzStatus = strm.Active() ? BZ2_bzDecompress(&s) : BZ_SEQUENCE_ERROR;
        const std::size_t m = kOutputBufferSize - s.avail_out;
        outputPending = false;

        if (bzStatus == BZ_OK || bzStatus == BZ_STREAM_END) {
            if (!c.Update(buffer, m)) throw VORN_INTERNAL_ERROR("MD5_Update");
            const std::size_t written = m ? platform::WriteAll(file.Get(), buffer, m) : 0;
            if (written != m) {
                platform::dialogs().MessageBox("n = " + std::to_string(written) +
                                                   ", sizeof(buffer) - strm.avail_out = " + std::to_string(m),
                                               ErrnoText(), platform::Icon::Error);
                return 0;
            }
            if (bzStatus == BZ_OK) {
                outputPending = s.avail_out == 0;
                if (s.avail_in == inBefore && m == 0) break;  // nothing more to do with this chunk
                continue;
            }
            // The current entry is complete.
            streamEnded = true;
            Digest md{};
            if (!c.Final(md)) throw VORN_INTERNAL_ERROR("MD5_Final");
            const bool closed = file.Reset();
            char* restIn = s.next_in;
            const unsigned int restAvail = s.avail_in;
            strm.End();
            if (!closed) {
                platform::dialogs().MessageBox("n = 0, sizeof(buffer) - strm.avail_out = 0", ErrnoText(),
                                               platform::Icon::Error);
                return 0;
            }
            const std::string finishedPath = ToUtf8(current->path);
            if (md != current->hash) {
                hashMismatch = true;
                platform::dialogs().MessageBox("Hashes mismatch!", finishedPath, platform::Icon::Error);
            } else if (current->path != exeName_) {
                platform::MarkExecutableIfProgram(platform::NativePath(finishedPath));
            }
            ++current;
            while (current != sequence->end() && current->size == 0 && !current->path.empty()) ++current;
            s.next_in = restIn;
            s.avail_in = restAvail;
            if (current == sequence->end() || current->size == 0) continue;  // end marker: nothing more to open
            if (!StartNextOutputFile()) return 0;
            continue;
        }
        if (bzStatus == BZ_DATA_ERROR_MAGIC) {
            // Not a bzip2 stream where one should start: keep the reply for
            // the caller, and stand ready to receive this entry again.
            const std::size_t consumedEarlier = k - inBefore;
            strm.End();
            // What the server sent where the stream should start (objects
            // before it in the same chunk are already on disk).
            serverReply = platform::FromSystemCodePage(std::string(data + consumedEarlier, k - consumedEarlier));
            s.next_in = nullptr;
            s.avail_in = 0;
            strm.Init();
            received += static_cast<std::int64_t>(consumedEarlier);
            return 0;
        }
        // Any other decompression error.
        const int status = bzStatus;
        file.Reset();
        strm.End();
        platform::dialogs().MessageBox(ToUtf8(platform::FromSystemCodePage(std::string(data, k))),
                                       "BZ_Error: " + std::to_string(status), platform::Icon::None);
        return 0;
    }

    received += static_cast<std::int64_t>(k);
    display.SetTotalPosition(received).SetFilePosition(static_cast<std::int64_t>(strm.ConsumedSinceInit()));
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
