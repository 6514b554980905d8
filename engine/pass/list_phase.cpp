// files.xml as the pass reads it: fetched whole (and bounded), the document
// through the manifest unit, a refused list as a failure, and the entries put
// in path order.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/display/player_words.h"
#include "engine/pass/update_pass.h"
#include "manifest/manifest.h"
#include "platform/codepage.h"
#include "platform/window_thread.h"

namespace vorn {
namespace {

bool HeaderNameIs(std::string_view line, std::string_view name) {
    if (line.size() < name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) != std::tolower(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

// The list failed to arrive.
Failure ListTransferFailed(const std::string& reason) {
    return Failure(FailureReach::Pass, Message{reason, DownloadErrorCaption, platform::Icon::Error});
}

// The list while it arrives: held in memory up to ManifestSizeLimit, its
// progress shown on both bars.
class ListTransfer {
public:
    ListTransfer(PassDisplay& display, std::int64_t expected) : display_(display), expected_(expected) {}

    void Attach(CURL* handle) {
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &ListTransfer::Write);
        curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &ListTransfer::Header);
        curl_easy_setopt(handle, CURLOPT_HEADERDATA, this);
    }
    bool TooLong() const { return tooLong_; }
    std::string Take() { return std::exchange(data_, {}); }

private:
    static size_t Header(char* data, size_t size, size_t count, void* userdata) {
        return static_cast<ListTransfer*>(userdata)->TakeHeader({data, size * count}) ? size * count : 0;
    }
    static size_t Write(char* data, size_t size, size_t count, void* userdata) {
        return static_cast<ListTransfer*>(userdata)->TakeData(data, size * count);
    }

    // False ends the transfer.
    bool TakeHeader(std::string_view line) {
        // Header names are case-blind in HTTP (HTTP/2 sends them in lower case).
        static constexpr std::string_view kName = "Content-Length:";
        if (!HeaderNameIs(line, kName)) return true;
        std::size_t pos = kName.size();
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
        std::int64_t length = 0;
        auto r = std::from_chars(line.data() + pos, line.data() + line.size(), length);
        if (r.ec != std::errc() || r.ptr == line.data() + pos) return true;
        if (length > ManifestSizeLimit) {
            tooLong_ = true;  // refused before a byte of it is held
            return false;
        }
        expected_ = length;
        // Held whole before it is parsed: one allocation instead of a copy per doubling.
        data_.reserve(static_cast<std::size_t>(length));
        display_.SetFilePosition(0).SetFileMax(length).SetTotalPosition(0).SetTotalMax(length);
        display_.Apply();
        return true;
    }

    size_t TakeData(const char* data, size_t k) {
        if (tooLong_ || static_cast<std::int64_t>(data_.size() + k) > ManifestSizeLimit) {
            tooLong_ = true;
            return 0;
        }
        data_.append(data, k);
        const auto n = static_cast<std::int64_t>(data_.size());
        display_.SetFilePosition(n).SetTotalPosition(n).SetTransferText(ManifestTransferText(n, expected_));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
        if (seconds > 0) display_.SetSpeedText(SpeedText(static_cast<double>(n) / seconds));
        display_.ApplyThrottled();
        return k;
    }

    PassDisplay& display_;
    std::int64_t expected_;  // the total bar's maximum while the list arrives
    std::string data_;
    bool tooLong_ = false;   // the list passed ManifestSizeLimit and was cut off
    const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace

std::string UpdatePass::FetchList() {
    display_.ReportStatus(text::DownloadingList);
    std::vector<std::u16string> addresses{settings_.address};
    addresses.insert(addresses.end(), settings_.mirrors.begin(), settings_.mirrors.end());
    // What each address that did not answer said: the box names them all.
    std::vector<Message> unanswered;
    for (std::size_t i = 0;; ++i) {
        bool answered = true;
        try {
            std::u16string servedFrom = addresses[i];
            std::string data = FetchListFrom(addresses[i], servedFrom, answered);
            // A keyed launcher's signature comes from where the list came from.
            if (settings_.manifestKey) signature_ = FetchSignatureFrom(servedFrom, answered);
            // The rest of the pass (signature, objects, the launcher's own)
            // starts at the address that answered; the others stay in order.
            settings_.address = servedFrom;
            settings_.mirrors.clear();
            for (std::size_t k = 1; k < addresses.size(); ++k)
                settings_.mirrors.push_back(addresses[(i + k) % addresses.size()]);
            return data;
        } catch (const Failure& failure) {
            if (answered) throw;
            for (const Message& m : failure.Messages()) unanswered.push_back(m);
            if (i + 1 < addresses.size()) continue;
            if (unanswered.size() == 1) throw;
            std::string text;
            for (const Message& m : unanswered) text += (text.empty() ? "" : "\n") + m.text;
            throw ListTransferFailed(text);
        }
    }
}

namespace {

// Statuses that bring the list itself.
bool IsListStatus(long status) { return status == 200 || status == 203; }

// The folder of `effective` when it names files.xml there, for the rest of
// the pass; none when the list came from where it was asked for, or from an
// address that names no folder of files.xml.
std::optional<std::u16string> RedirectedFolder(const std::string& asked, const std::string& effective) {
    static constexpr std::string_view kList = "/files.xml";
    if (effective.empty() || effective == asked || !effective.ends_with(kList)) return std::nullopt;
    return platform::FromSystemCodePage(effective.substr(0, effective.size() - kList.size() + 1));
}

}  // namespace

std::string UpdatePass::FetchListFrom(const std::u16string& base, std::u16string& servedFrom, bool& answered) {
    const std::string url = platform::ToSystemCodePage(base + u"files.xml");
    std::int64_t expected = 0;
    platform::windowThread().Synchronize([&] {
        expected = settings_.controls.totalBar ? settings_.controls.totalBar->Max() : 0;
    });
    ListTransfer list(display_, expected);
    CURL* h = Connection();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    list.Attach(h);
    // An error page is no update list: a status of 400 or above fails the
    // transfer before its body arrives.
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    ApplyConnectionOptions(h, settings_.connection);
    ApplyListTransferOptions(h, settings_.connection, url);

    display_.ShowTransferLabels(true);
    display_.SetSpeedText(u"");
    display_.Apply();
    const CURLcode result = curl_easy_perform(h);
    long httpStatus = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &httpStatus);
    std::string effective;
    if (const char* where = nullptr; curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &where) == CURLE_OK && where)
        effective = where;
    curl_easy_reset(h);
    std::string address = AddressForDisplay(ToUtf8(base + u"files.xml"));
    if (!effective.empty() && effective != url) address += " (sent on to " + AddressForDisplay(effective) + ")";
    answered = false;
    if (list.TooLong()) {
        answered = true;
        throw ListTransferFailed("The update list (files.xml) is longer than " +
                                 std::to_string(ManifestSizeLimit / (1024 * 1024)) + " MiB; it is refused.");
    }
    const TextList* texts = settings_.controls.texts;
    // A redirect the transfer would not follow (to another scheme, one too
    // many) leaves its own status as the last answer.
    const bool redirectRefused = httpStatus >= 300 && httpStatus < 400;
    if (result != CURLE_OK && redirectRefused)
        throw ListTransferFailed(
            InPlayersWords(texts, text::RedirectNotFollowed, ManifestTransferFailure(result, httpStatus, address)));
    if (result != CURLE_OK)
        throw ListTransferFailed(
            InPlayersWords(texts, result, ManifestTransferFailure(result, httpStatus, address), httpStatus));
    // A redirect that could not be followed (none named), or any other
    // answer without the list, is this address's failure, never a list.
    if (!IsListStatus(httpStatus)) {
        const std::string status = "HTTP " + std::to_string(httpStatus) + ": " + address;
        throw ListTransferFailed(redirectRefused
                                     ? InPlayersWords(texts, text::RedirectNotFollowed, status)
                                     : InPlayersWords(texts, text::PartialAnswer, status));
    }
    std::string data = list.Take();
    if (LooksLikeWebPage(data)) throw ListTransferFailed("The server sent a web page, not the update list: " + address);
    answered = true;
    if (const auto folder = RedirectedFolder(url, effective)) servedFrom = *folder;
    return data;
}

void ParseManifest(std::string_view manifestData, EntrySet& entries, File& selfEntry, double* listPublished) {
    Manifest manifest;
    ReadDocument(manifestData, manifest, listPublished != nullptr);
    if (listPublished) *listPublished = manifest.published;
    selfEntry = manifest.self.value_or(File{});
    entries = EntrySet(std::move(manifest.entries));
}

void ReadDocument(std::string_view manifestData, Manifest& manifest, bool readPublished) {
    if (const auto rejection = ReadManifest(manifestData, manifest, readPublished))
        throw Failure(FailureReach::Pass, Message{*rejection, ManifestErrorCaption, platform::Icon::Error});
}

}  // namespace vorn
