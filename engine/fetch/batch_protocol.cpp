// The launcher's side of the batch protocol (see batch_protocol.h).
#include "engine/fetch/batch_protocol.h"

#include <algorithm>

#include "core/failure.h"
#include "platform/bzip2.h"
#include "platform/codepage.h"

namespace vorn {

std::string UrlEscape(CURL* handle, const std::string& text) {
    // The length is passed explicitly because packed bzip2 data may contain zero bytes, which
    // would otherwise end the text early.
    char* escaped = curl_easy_escape(handle, text.data(), static_cast<int>(text.size()));
    if (!escaped) throw VORN_INTERNAL_ERROR("curl_easy_escape");
    std::string result(escaped);
    curl_free(escaped);
    return result;
}

std::string Bz2Compress(const char* source, unsigned sourceLen, int blockSize100k, int /*verbosity*/, int workFactor) {
    std::string out;
    if (platform::Bzip2CompressBuffer({source, sourceLen}, out, blockSize100k, workFactor) != BZ_OK)
        throw VORN_INTERNAL_ERROR("BZ2_bzBuffToBuffCompress");
    return out;
}

// Picks the largest batch whose transfer, at an equal share of the cap, takes at most half the
// time BatchTimeBase and BatchTimePerMiB allow it. At 1 MiB/s over 4 transfers, the share is 256
// KiB/s.
std::int64_t BatchSizeForCap(std::int64_t limit, std::int64_t bytesPerSecond, unsigned transfers) {
    if (bytesPerSecond <= 0) return limit;
    constexpr double MiB = 1024.0 * 1024.0;
    const double share = static_cast<double>(bytesPerSecond) / std::max(1u, transfers);
    // bytes / share <= (BatchTimeBase + BatchTimePerMiB * bytes / MiB) / 2
    const double perByte = 1.0 / share - static_cast<double>(BatchTimePerMiB) / (2.0 * MiB);
    // Any size fits here, and the division below needs a positive divisor.
    if (perByte <= 0) return limit;  // the share is well above the server's pace
    const double fits = static_cast<double>(BatchTimeBase) / 2.0 / perByte;
    constexpr std::int64_t Least = 4096;
    // The floor is applied last, so it wins even over a smaller `limit`.
    return std::max(Least, std::min(limit, static_cast<std::int64_t>(fits)));
}

// Returns one past the batch's last entry. The entry that crosses the limit is still included:
// sizes 40, 50, 30 with limit 100 give `first` + 3. The list's final entry is never taken, so
// `first` must lie before it.
std::size_t BatchEnd(const std::vector<File>& files, std::size_t first, std::int64_t limit) {
    std::uint64_t sum = 0;
    std::size_t i = first;
    for (;; ++i) {
        sum += static_cast<std::uint64_t>(files[i].size);
        if (sum > static_cast<std::uint64_t>(limit) || i + 2 == files.size()) break;
    }
    return i + 1;
}

std::string BatchRequestBody(CURL* handle, const std::vector<File>& files, std::size_t first, std::size_t end) {
    std::string list;
    for (std::size_t i = first; i < end; ++i) {
        if (i != first) list += BatchSeparator;
        list += WideToUtf8(files[i].path);
        list += ObjectSuffixOf(files[i].form);
    }
    const std::string packed = Bz2Compress(list.data(), static_cast<unsigned>(list.size()), 9, 0, 0);
    return std::string(BatchFormField) + "=" + UrlEscape(handle, packed);
}

std::optional<std::u16string> MissingObjectPath(const std::u16string& reply) {
    // The prefix is matched without its space, as the launcher always has.
    if (reply.rfind(MissingReplyPrefix.substr(0, MissingReplyPrefix.size() - 1), 0) != 0) return std::nullopt;
    const std::size_t around = MissingReplyPrefix.size() + ObjectSuffix.size();
    // Without this check the unsigned subtraction below could wrap. An empty result still reports
    // a missing object, only without its path.
    if (reply.size() <= around) return std::u16string();
    return reply.substr(MissingReplyPrefix.size(), reply.size() - around);
}

}  // namespace vorn
